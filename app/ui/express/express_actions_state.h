#pragma once

#include "core/hook.h"
#include "core/json.h"
#include "core/notifier.h"
#include "models.h"
#include "ui/common/navigator.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class ExpressBuild;
class ExpressScreenState;
class Poller;

// The "Требует действия" panel of the express tab: what waits for a person on the current version,
// from the platform's express state, the interview's open questions, the build agent's task
// questions, the platform's rows of every computer of the project and this computer's journal; and
// what each row's button does. One state per tab, kept across the tab's rebuilds.
class ExpressActionsPanelState : public Notifier {
    Q_OBJECT
public:
    // Calls into work that lands later (the interview's answer dialog, the brief critic's summary).
    // Not installed: nothing happens, and the rows that need them stay out.
    struct Hooks {
        // True once the answer went to the platform.
        Hook<QCoro::Task<bool>(Navigator *navigator, QString projectId, QString questionId, QString text)> showInterviewAnswer;
        // The critic's summary has a review with pending findings or a failure record.
        Hook<bool(const Json &critic)> criticNeedsAction;
    };
    static Hooks &hooks();

    // What "Сохранить результат сборки" answered.
    enum class SaveChoice { cancel, files, send };
    // The questions the actions ask; the panel's view installs the real dialogs, tests their doubles.
    struct Dialogs {
        std::function<QCoro::Task<std::optional<QString>>(QString question)> ask;
        std::function<QCoro::Task<SaveChoice>(QString text)> confirmSave;
        // True when the user goes on to pick a file.
        std::function<QCoro::Task<bool>(QString text, bool replace)> confirmPilot;
        // True when a decision was saved.
        std::function<QCoro::Task<bool>(ExpressBuild *build, Json change, Json version)> decideChange;
        std::function<void(QString text, int ms)> message;
    };

    // The limit of each fetch of a load and the poll's period; tests shorten them and put them back
    // with `limits() = {}`.
    struct Limits {
        std::chrono::milliseconds fetchLimit{15000};
        std::chrono::milliseconds pollPeriod{30000};
    };
    static Limits &limits();
    static constexpr int shownRows = 3;
    static inline const QString pilotHandOver =
        QStringLiteral("Протокол управляющего приложен в docs/express/evidence/pilot.json. Проверьте его по docs/express/pilot.md и продолжите приёмку.");

    explicit ExpressActionsPanelState(ExpressScreenState *screen, QObject *parent = nullptr);
    ~ExpressActionsPanelState() override;

    void setDialogs(Dialogs dialogs) { _dialogs = std::move(dialogs); }
    void setNavigator(Navigator *navigator) { _navigator = navigator; }
    // The screen's latest state; a different one empties the question rows that no longer fit and loads.
    void handOver(const Json &express);
    // The tab is shown: load now and every 30 s; hidden: no poll.
    void setActive(bool active);
    bool active() const { return _active; }
    bool loading() const { return _loading; }
    bool pollArmed() const;
    const QString &actionError() const { return _actionError; }
    const QString &loadError() const { return _loadError; }
    bool expanded() const { return _expanded; }
    void toggleExpanded();
    bool busy(const Json &row) const { return _busyKeys.contains(_key(row)); }
    const QList<Json> &serverRows() const { return _serverRows; }
    const QList<Json> &questionRows() const { return _questionRows; }
    const QList<Json> &taskRows() const { return _taskRows; }

    // Derived values.
    Json _version() const;
    Json _interview() const;
    int _number() const;
    QString _attempt() const;
    QString _interviewId() const;
    int _openQuestions() const;
    bool _blocked() const;
    bool _needsTaskQuestions() const;
    bool _localPlan() const;
    bool _planChange() const;
    static QString _key(const Json &row);
    bool _belongsToOther(const Json &row) const;
    bool _applies(const Json &row) const;
    bool _canSaveResult(const Json &row) const;
    QList<Json> _stepRows() const;
    QList<Json> _visibleRows() const;
    // The button of a row: its label and whether it can be pressed.
    QString _label(const Json &row) const;
    bool _enabled(const Json &row) const;
    // Why the row's button cannot work in this program yet; empty when it can.
    QString _unavailable(const Json &row) const;

    QCoro::Task<void> _load();
    QCoro::Task<void> _execute(Json row);
    QCoro::Task<std::optional<QString>> _ask(QString question);
    QCoro::Task<void> _saveResult(Project project);
    QCoro::Task<void> _submitPilot(Project project, Json row);

private:
    struct Fetched;
    QCoro::Task<void> _loadOnce();
    QCoro::Task<void> _run(Json row);
    QCoro::Task<void> _reloadScreen();
    // The screen loads again, then, while the panel is still in use, its own rows.
    QCoro::Task<void> _reloadAll();
    QCoro::Task<void> _answerTask(Json row);
    void _dropQuestionRows(const QString &key);
    ExpressBuild &_build() const;
    bool _current() const { return !_disposed; }

    QPointer<ExpressScreenState> _screen;
    Project _project;
    Dialogs _dialogs;
    QPointer<Navigator> _navigator;
    std::optional<Json> _express;
    QList<Json> _serverRows;
    QList<Json> _questionRows;
    QList<Json> _taskRows;
    QSet<QString> _busyKeys;
    QString _actionError;
    QString _loadError;
    bool _active = false;
    bool _loading = false;
    bool _loadAgain = false;
    bool _expanded = false;
    bool _disposed = false;
    Poller *_poll = nullptr;
};
