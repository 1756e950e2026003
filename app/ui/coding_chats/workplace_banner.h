#pragma once

#include "ui/coding_chats/coding_widgets.h"
#include "core/notifier.h"
#include "models.h"
#include "services/coding_chats/workplace.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class CodingService;
class QLabel;

// The workplace check of one coding screen: run when the screen starts, at most once a day per
// project across all screens of the program, kept with the folder it was made for.
class WorkplaceBannerState : public Notifier {
    Q_OBJECT
public:
    static constexpr std::chrono::hours recheckAfter{24};
    using ServiceOf = std::function<CodingService *()>;

    WorkplaceBannerState(Project project, ServiceOf service, QObject *parent = nullptr);

    // The throttled check; the time is taken before it runs, so a failed check waits its day too.
    QCoro::Task<void> checkOnce();
    // A full check of the dialog: the list replaces the stored one, made for today's folder.
    void take(const QList<WorkplaceCheck> &checks);

    const std::optional<QList<WorkplaceCheck>> &stored() const { return _checks; }
    // The stored list with its folder row brought up to date with the service's folder.
    QList<WorkplaceCheck> current() const;
    QStringList missingLabels() const;

    // Forgets when each project was checked (tests start afresh).
    static void forgetChecks() { checkedAt().clear(); }

private:
    static QHash<QString, QDateTime> &checkedAt();

    Project _project;
    ServiceOf _service;
    std::optional<QList<WorkplaceCheck>> _checks;
    QString _checkedDir;
};

// "🧰 Рабочее место: не хватает — …" over the messages while a check misses something, with the way
// to the workplace dialog.
class WorkplaceBanner : public TintBox {
    Q_OBJECT
public:
    WorkplaceBanner(WorkplaceBannerState *state, std::function<void()> openWorkplace, QWidget *parent = nullptr);
    void refresh();

private:
    WorkplaceBannerState *_state;
    QLabel *_text = nullptr;
};

// The workplace dialog for the screen's project and folder; its new checks go back to `state`.
void openWorkplaceDialog(WorkplaceBannerState *state, const Project &project, const QString &folder);
