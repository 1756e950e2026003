// The flow bar's epic commands: the menu, running a command, pulling main and the merge request.
#include "ui/coding_chats/coding_flow_bar.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "services/platform_client/telemetry.h"
#include "core/json.h"
#include "ui/coding_chats/coding_screen_state.h"
#include "ui/common/plain_text.h"

#include <QHash>
#include <QMenu>
#include <QPointer>
#include <QToolButton>


// Builds the button and its menu for one epic. Each entry holds its own copy of the epic, so a
// command acts on the record as it stood when the menu was built. The menu is a child of the
// button and the button a child of the bar, so deleting the button takes its entries along.
QWidget *CodingFlowBar::commandsMenu(const Json &epic, const std::optional<Json> &review, bool enabled)
{
    auto *button = new QToolButton(this);
    button->setObjectName(QStringLiteral("coding.commands"));
    setPlainToolTip(button, QStringLiteral("Команды"));
    button->setText(QStringLiteral("⋯"));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setEnabled(enabled);
    auto *menu = new QMenu(button);
    const CodingService &service = _state.svc();
    // A null chat greys out "continue" and makes the first entry read as a first start, not a
    // restart.
    const bool hasChat = service.codingFlow().chatFor(json::text(epic, "id")) != nullptr;
    const auto add = [this, menu, epic](const QString &value, const QString &text, bool on) {
        QAction *action = menu->addAction(text);
        action->setData(value);
        action->setEnabled(on);
        const auto chosen = Telemetry::onValue<QString>(QStringLiteral("coding.command"),
                                                         std::function<void(QString)>([this, epic](QString picked) { choose(picked, epic); }));
        // The bar is the connection's context, so no click reaches the captured pointer once the
        // bar is destroyed.
        connect(action, &QAction::triggered, this, [chosen, value] { chosen(value); });
    };
    add(QStringLiteral("start"), hasChat ? QStringLiteral("Начать эпик заново") : QStringLiteral("Начать эпик"), true);
    add(QStringLiteral("continue"), QStringLiteral("Продолжить эпик"), hasChat);
    add(QStringLiteral("review"), QStringLiteral("Ревью эпика"), true);
    // Opens only for a review whose verdict is exactly "rework"; with no review the pointer-like
    // test fails first and the record is not read.
    add(QStringLiteral("rework"), QStringLiteral("На доработку по замечаниям"), review && json::text(*review, "verdict") == QStringLiteral("rework"));
    menu->addSeparator();
    // Both entries work on the user's own branch. Without one they are left out of the menu, not
    // just greyed.
    if (!service.codingFlow().myBranch().isEmpty()) {
        add(QStringLiteral("pull-main"), QStringLiteral("Забрать main в свою ветку"), true);
        add(QStringLiteral("merge"), QStringLiteral("Отправить на слияние"), true);
        menu->addSeparator();
    }
    add(QStringLiteral("workplace"), QStringLiteral("Рабочее место и окружение"), true);
    add(QStringLiteral("reload"), QStringLiteral("Обновить эпики"), true);
    button->setMenu(menu);
    return button;
}

// The strings here must match the values given to add(). A value not named here falls through to
// run(), which is how start, continue, review and rework get there. The tasks are detached, so
// nothing here waits for their result.
void CodingFlowBar::choose(const QString &command, const Json &epic)
{
    if (command == QStringLiteral("reload"))
        runDetached(_state.svc().codingFlow().loadFlow(), "coding flow");
    else if (command == QStringLiteral("pull-main"))
        runDetached(pullMain(), "pull main");
    else if (command == QStringLiteral("workplace")) {
        if (_actions.openWorkplace)
            _actions.openWorkplace();
    } else if (command == QStringLiteral("merge"))
        runDetached(requestMerge(epic), "merge request");
    else
        runDetached(run(command, epic), "epic command");
}

// The command and the epic are taken by value: the coroutine's frame then owns them across the
// wait, when the caller's references may be gone.
QCoro::Task<void> CodingFlowBar::run(QString command, Json epic)
{
    static const QHash<QString, QString> names{{QStringLiteral("start"), QStringLiteral("Начать эпик")},
                                               {QStringLiteral("continue"), QStringLiteral("Продолжить эпик")},
                                               {QStringLiteral("review"), QStringLiteral("Ревью эпика")},
                                               {QStringLiteral("rework"), QStringLiteral("На доработку")}};
    // Command "start" with id "E7" and title "Вход" gives "Начать эпик: E7 «Вход»". A command
    // missing from the table would give an empty name before the colon.
    const QString label = names.value(command) + QStringLiteral(": ") + json::text(epic, "id") + QStringLiteral(" «") + json::text(epic, "title")
                          + QStringLiteral("»");
    // The bar may be destroyed while the command runs. The guarded pointer then turns null, and it
    // has to be tested before the member _actions is read.
    const QPointer<CodingFlowBar> self(this);
    auto running = _state.svc().reviews().runCommand(command, epic, label);
    co_await std::move(running);
    if (self && _actions.toBottom)
        _actions.toBottom();
}

QCoro::Task<void> CodingFlowBar::pullMain()
{
    const QPointer<CodingFlowBar> self(this);
    QString text;
    try {
        auto pulling = _state.svc().docsImpact().pullMain();
        // The reply lists the files in conflict; an empty list means main was merged in.
        const QStringList conflicts = co_await std::move(pulling);
        // The text below reads _state, a member, so a destroyed bar must leave here first.
        if (!self)
            co_return;
        text = conflicts.isEmpty() ? QStringLiteral("Свежий main — в вашей ветке ") + _state.svc().codingFlow().myBranch() + QStringLiteral(".")
                                   : QStringLiteral("Main спорит с вашей веткой в файлах: ") + conflicts.join(QStringLiteral(", "))
                                         + QStringLiteral(". Папка осталась как была — попросите агента свести изменения.");
    } catch (const std::exception &) {
        text = failureText();
    }
    // Tested again because an exception out of the wait jumps past the check inside the try block.
    if (self && _actions.snack)
        _actions.snack(text);
}

QCoro::Task<void> CodingFlowBar::requestMerge(Json epic)
{
    const QPointer<CodingFlowBar> self(this);
    const QString title = json::text(epic, "id") + QStringLiteral(" «") + json::text(epic, "title") + QStringLiteral("»");
    QString text;
    try {
        auto requesting = _state.svc().docsImpact().requestMerge(title);
        const Json reply = co_await std::move(requesting);
        const QString number = json::text(reply, "number");
        // Only an explicit false gives the conflict text. A field that is absent, null or of
        // another type reads as a request opened normally. The type is tested before get<bool>(),
        // which throws on a value that is not a boolean.
        const Json *mergeable = json::field(reply, "mergeable");
        text = mergeable && mergeable->is_boolean() && !mergeable->get<bool>()
                   ? QStringLiteral("Слияние !") + number + QStringLiteral(" открыто, но ветка конфликтует с main — заберите main и синхронизируйтесь.")
                   : QStringLiteral("Слияние !") + number + QStringLiteral(" открыто — его одобрит ведущий разработчик.");
    } catch (const std::exception &) {
        // A failure ends in the same snack as a success, only with other words, so the detached
        // task does not pass it on.
        text = failureText();
    }
    if (self && _actions.snack)
        _actions.snack(text);
}
