#pragma once

#include "services/agent_setup/connection_checks.h"
#include "core/json.h"
#include "core/notifier.h"

#include <QMap>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The working data of one AI settings window: the section it opened at, the highlighted connection
// card, the last verdict of each card and the tests that run, the bench model probe and whether the
// signed-in user is a platform administrator. Forgotten when the window closes.
class AiSettingsState : public Notifier {
    Q_OBJECT
public:
    enum class Tab { roles, connections, tuning, running };

    // What the state asks of the screen.
    struct Ui {
        // Whether the user lets the sign-in token go to this platform-model address.
        std::function<QCoro::Task<bool>(QString address)> confirmToken;
    };

    explicit AiSettingsState(std::optional<QString> section, Ui ui = {}, QObject *parent = nullptr);

    static QString tabId(Tab tab);
    static QString tabTitle(Tab tab);
    // The tab a section opens at: "tuning", "running", "connections" or a connection's name, else roles.
    static Tab tabOf(const std::optional<QString> &section);

    const std::optional<QString> &section() const { return _section; }
    Tab initialTab() const { return _initialTab; }
    std::optional<AiLink> focus() const { return _focus; }
    void setFocus(AiLink link);

    const QMap<AiLink, AiCheck> &checks() const { return _checks; }
    std::optional<AiCheck> check(AiLink link) const;
    bool testing(AiLink link) const { return _testing.contains(link); }
    // Runs the card's test and keeps its verdict (an escaping failure becomes a red verdict).
    QCoro::Task<void> test(AiLink link);
    // Writes the address of the card (trimmed) and forgets its verdict.
    QCoro::Task<void> saveAddress(AiLink link, QString text);

    bool probing() const { return _probing; }
    const std::optional<Json> &probe() const { return _probe; }
    const QString &probeError() const { return _probeError; }
    QCoro::Task<void> runProbe();

    bool admin() const { return _admin; }
    // Asks the platform for the account record when a token is stored; any failure leaves admin off.
    QCoro::Task<void> loadAdmin();

    // The probe's lines.
    static QString probeLine(const Json &answer);
    static QString modelAbout(const Json &answer);

private:
    std::optional<QString> _section;
    Tab _initialTab;
    Ui _ui;
    std::optional<AiLink> _focus;
    QMap<AiLink, AiCheck> _checks;
    QSet<AiLink> _testing;
    bool _probing = false;
    std::optional<Json> _probe;
    QString _probeError;
    bool _admin = false;
};
