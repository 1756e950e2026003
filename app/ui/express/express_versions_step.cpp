/*
 * Builds the versions block of the express tab from the state's JSON: lines for the versions,
 * progress and errors of the final test, an optional review panel, and a row of buttons. The
 * current version's state and the operation in progress decide which buttons appear and whether
 * they can be pressed. Both are read once during the build, so the block has to be built again to
 * follow a change. Clicks return to the screen state through a guarded pointer, and the long
 * operations run there as detached tasks.
 */
#include "ui/express/express_versions_step.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/account.h"
#include "ui/common/app_style.h"
#include "ui/common/flow_layout.h"
#include "ui/common/message_banner.h"
#include "ui/express/express_design_parts.h"
#include "ui/express/express_screen_state.h"
#include "ui/local_run/run_panel_parts.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace expressversions {

// A state without a translation is shown as it came, so number 3 with an unknown state "paused"
// gives "v3: paused". The tag in brackets is added for a fixed version alone, and just when it is
// not empty.
QString line(const Json &version)
{
    const QString state = json::asText(json::field(version, "state"));
    QString label = state;
    if (state == QLatin1String("interview"))
        label = QStringLiteral("интервью и макет");
    else if (state == QLatin1String("building"))
        label = QStringLiteral("собирается");
    else if (state == QLatin1String("ready"))
        label = QStringLiteral("собрана, показываем");
    else if (state == QLatin1String("fixed")) {
        label = QStringLiteral("зафиксирована");
        const QString tag = json::string(version, "git_tag");
        if (!tag.isEmpty())
            label += QStringLiteral(" (") + tag + QLatin1Char(')');
    }
    return QStringLiteral("v") + json::asText(json::field(version, "number")) + QStringLiteral(": ") + label;
}

// Forwards to the shared button of the express steps, so that version buttons and the change
// list's retry look and behave alike. An empty `onClick` is how callers ask for a disabled button.
QPushButton *operationButton(const QString &title, const QString &action, TrelkIcon icon, std::function<void()> onClick,
                             QWidget *parent, const char *variant, bool spinning)
{
    return expresssteps::lookButton(title, action, icon, std::move(onClick), parent, variant, spinning);
}

// The order of the steps is the order on screen. The block belongs to `parent`; the caller places
// it.
QWidget *build(ExpressScreenState *state, QWidget *parent, const std::function<QWidget *(QWidget *parent)> &reviewPanel)
{
    auto *block = new QWidget(parent);
    block->setObjectName(QStringLiteral("express.versions"));
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // With no state loaded an empty object stands in, so the block is still built, just without
    // version lines.
    const Json express = state->state().value_or(Json::object());
    const Json current = state->_version();
    const QString versionState = json::asText(json::field(current, "state"));
    // The lambda runs at once, so holding `express` by reference is fine. Filtering here lets the
    // three loops below treat each entry as an object.
    const QList<Json> versions = [&express] {
        QList<Json> out;
        for (const Json &version : json::array(express, "versions"))
            if (version.is_object())
                out << version;
        return out;
    }();
    for (const Json &version : versions) {
        QLabel *shown = runparts::label(line(version), block, 13);
        shown->setObjectName(QStringLiteral("express.versions.line"));
        column->addWidget(shown);
    }
    column->addSpacing(8);
    if (!state->finalTest().fixProgress().isEmpty()) {
        QLabel *progress = runparts::note(state->finalTest().fixProgress(), block);
        progress->setObjectName(QStringLiteral("express.versions.progress"));
        column->addWidget(progress);
    }
    // The lambdas below outlive this function and may outlive the screen state, so they keep this
    // guarded pointer and test it on each click instead of holding `state`.
    const QPointer<ExpressScreenState> guard(state);
    // The error of the final test is shown just while the version is still "ready"; once it is
    // fixed, a leftover error no longer appears. The two links under it lead to where the cause
    // can be looked up.
    if (versionState == QLatin1String("ready") && !state->finalTest().finalTestError().isEmpty()) {
        QLabel *failed = messageBanner(state->finalTest().finalTestError(), TrelkTokens::danger(), block, "express.versions.error");
        column->addWidget(failed);
        QPushButton *files = operationButton(QStringLiteral("Открыть файлы проекта"), QStringLiteral("express.versions.files"),
                                             TrelkIcon::Folder, [guard] {
                                                 // The navigation callback may be unset, and calling
                                                 // an empty std::function throws, hence the second
                                                 // check.
                                                 if (guard && guard->links().navigation().openFiles)
                                                     guard->links().navigation().openFiles();
                                             }, block, "text");
        QPushButton *chat = operationButton(QStringLiteral("Открыть чат сборки"), QStringLiteral("express.versions.chat"), TrelkIcon::Chat,
                                            [guard] {
                                                if (guard)
                                                    guard->_openAgentChat(QString());
                                            }, block, "text");
        column->addWidget(flowRow({files, chat}, block));
    }
    // A missing or non-string mode counts as "off", so the review panel has to be switched on
    // explicitly.
    const Json *mode = json::field(express, "code_review_mode");
    const QString reviewMode = mode && mode->is_string() ? json::toQString(*mode) : QStringLiteral("off");
    if ((versionState == QLatin1String("ready") || versionState == QLatin1String("fixed")) && reviewMode != QLatin1String("off")
        && reviewPanel) {
        // The factory itself may be empty, which the condition above checks, and it may also
        // return null, in which case nothing is added. The object name carries the version number
        // and the mode, so panels of different versions or modes can be told apart.
        if (QWidget *panel = reviewPanel(block)) {
            panel->setObjectName(QStringLiteral("release-critic-") + QString::number(state->_number()) + QLatin1Char('-') + reviewMode);
            column->addWidget(panel);
        }
    }

    QList<QPushButton *> buttons;
    for (const Json &version : versions) {
        // A version whose `revision` is absent or null gets no journal button.
        if (!json::field(version, "revision") || json::field(version, "revision")->is_null())
            continue;
        const int number = int(json::integer(version, "number"));
        // Journals do not go through `own` below, so they stay available while an operation is
        // running. The number is captured by value, which ties each button to its own version.
        QPushButton *journal = operationButton(QStringLiteral("Журнал ходов v") + json::asText(json::field(version, "number")),
                                               QStringLiteral("express.versions.journal"), TrelkIcon::History, [guard, number] {
                                                   if (guard)
                                                       runDetached(guard->openJournal(number), "express journal");
                                               }, block, "text");
        journal->setObjectName(QStringLiteral("express.versions.journal.") + QString::number(number));
        buttons << journal;
    }
    // Taken at build time: a block built during an operation has its operation buttons disabled
    // for as long as that block lives.
    const bool idle = state->operations().busy().isEmpty();
    // The operations of this tab itself.
    const auto own = [guard, idle](std::function<QCoro::Task<void>(ExpressScreenState &)> run) -> std::function<void()> {
        // An empty function is returned on purpose, because operationButton turns it into a
        // disabled button.
        if (!idle)
            return {};
        // `run` is copied into the callback, so it is still there when the click comes. It merely
        // calls a method of the tab and returns its task, which runDetached then drives.
        return [guard, run] {
            if (guard)
                runDetached(run(*guard), "express version operation");
        };
    };
    const QString busy = state->operations().busy();
    // Fixing and repeating the final test are the same action, fix(); just the title changes after
    // an error. For version 3 without an error it names v3.
    if (versionState == QLatin1String("ready"))
        buttons << operationButton(state->finalTest().finalTestError().isEmpty() ? QStringLiteral("Зафиксировать v") + QString::number(state->_number())
                                                                     : QStringLiteral("Повторить финальный тест"),
                                   QStringLiteral("express.versions.fix"), TrelkIcon::Check, own([](ExpressScreenState &tab) { return tab.finalTest().fix(); }), block,
                                   "filled", busy == QLatin1String("fix"));
    if (versionState == QLatin1String("fixed"))
        buttons << operationButton(QStringLiteral("Новая итерация"), QStringLiteral("express.versions.iterate"), TrelkIcon::Restore,
                                   own([](ExpressScreenState &tab) { return tab.versions().newIteration(); }), block, "filled", busy == QLatin1String("iterate"));
    if (versionState == QLatin1String("ready") || versionState == QLatin1String("fixed"))
        buttons << operationButton(QStringLiteral("Выложить в dev"), QStringLiteral("express.versions.deploy"), TrelkIcon::Upload,
                                   own([](ExpressScreenState &tab) { return tab.versions().deploy(); }), block, nullptr, busy == QLatin1String("deploy"));
    // Moving to the main process needs some fixed version, not necessarily the current one: with
    // v1 fixed and v2 still building, this button appears although fixing, iterating and deploying
    // do not. Accounts whose express() is true do not get it.
    bool anyFixed = false;
    for (const Json &version : versions)
        anyFixed = anyFixed || json::asText(json::field(version, "state")) == QLatin1String("fixed");
    if (anyFixed && !Account::instance().express())
        buttons << operationButton(QStringLiteral("В основной процесс"), QStringLiteral("express.versions.to-classic"), TrelkIcon::Hub,
                                   own([](ExpressScreenState &tab) { return tab.versions().toClassic(); }), block, nullptr, busy == QLatin1String("classic"));
    // An empty row would still take up the column's spacing, so it is not added.
    if (!buttons.isEmpty())
        column->addWidget(flowRow(buttons, block, 4));
    return block;
}

} // namespace expressversions
