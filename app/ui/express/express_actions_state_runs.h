#pragma once

#include "core/json.h"
#include "models.h"

#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ExpressActionsPanelState;
class ExpressBuild;

// What each row's button does, one run per row at a time, and the questions those runs ask.
class ExpressActionsRuns {
public:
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
    static inline const QString pilotHandOver =
        QStringLiteral("Протокол управляющего приложен в docs/express/evidence/pilot.json. Проверьте его по docs/express/pilot.md и продолжите приёмку.");

    explicit ExpressActionsRuns(ExpressActionsPanelState &panel) : _panel(panel) {}

    void setDialogs(Dialogs dialogs) { _dialogs = std::move(dialogs); }
    const QString &actionError() const { return _actionError; }
    bool busy(const Json &row) const;

    QCoro::Task<void> _execute(Json row);
    QCoro::Task<std::optional<QString>> _ask(QString question);
    QCoro::Task<void> _saveResult(Project project);
    QCoro::Task<void> _submitPilot(Project project, Json row);

private:
    QCoro::Task<void> _run(Json row);
    QCoro::Task<void> _reloadScreen();
    // The screen loads again, then, while the panel is still in use, its own rows.
    QCoro::Task<void> _reloadAll();
    QCoro::Task<void> _answerTask(Json row);

    ExpressActionsPanelState &_panel;
    Dialogs _dialogs;
    QSet<QString> _busyKeys;
    QString _actionError;
};
