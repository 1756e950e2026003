/*
 * Describes refreshing screens as rows of closures, so that one driver can run them without
 * knowing a screen's type. openRow starts a row: it installs the data at version 0, opens the
 * widget, shows it in the window and reloads until the row reports its data. Calling data again
 * with a higher version and then reload brings a small change, with the other items equal to
 * before. The closures of one refreshRows() call share a click counter, so pressed runs before the
 * click and clicked after it. Two rows keep their data outside the fake platform, in the notices
 * and in the runtime panel's hooks.
 */
#pragma once

// The screens that refresh from polls or events, each as a row: its data from the fake platform at a
// scale, how it opens and reloads, and what the user types in, opens and presses there. The refresh
// test (test_refresh_in_place.cpp) and bench/bench_refresh.cpp run every row; a new screen adds one.
#include "core/notifier.h"
#include "fake_platform.h"
#include "queued_run.h"
#include "test_env.h"
#include "ui/admin/journal_screen.h"
#include "ui/admin/journal_screen_state.h"
#include "ui/admin/project_admin_screen.h"
#include "ui/admin/project_admin_screen_state.h"
#include "ui/admin/promo_brief_dialog.h"
#include "ui/admin/promo_screen.h"
#include "ui/admin/promo_screen_state.h"
#include "ui/admin/tasks_screen.h"
#include "ui/admin/tasks_screen_state.h"
#include "ui/common/navigator.h"
#include "ui/critic/independent_review_panel.h"
#include "ui/critic/independent_review_state.h"
#include "services/coding_chats/coding_service.h"
#include "services/shell/notices.h"
#include "ui/coding_chats/comms_screen.h"
#include "ui/local_run/local_runtime_panel.h"
#include "ui/local_run/local_runtime_panel_state.h"
#include "ui/standups/standups_screen.h"
#include "services/projects/wizard_busy.h"
#include "ui/projects/wizard_memory.h"
#include "ui/wizard/wizard_changes_block.h"
#include "ui/wizard/wizard_changes_state.h"
#include "ui/wizard/wizard_screen_state.h"
#include "ui/repo_sync/repo_history.h"
#include "ui/artifacts/artifacts_screen.h"
#include "ui/artifacts/artifacts_screen_state.h"
#include "ui/files/files_screen.h"
#include "ui/files/files_screen_state.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QTest>

#include <functional>
#include <memory>

namespace refreshrows {


// One screen of the table. `version` counts the changes of one item of its data.
struct RefreshRow {
    // The view's source under app/ that connects its state's changed().
    QString view;
    // The state whose changed() the view follows.
    std::function<Notifier *(QWidget *)> state;
    // Installs the screen's data, `scale` times over, with the changed item at `version`.
    std::function<void(FakePlatform &, int scale, int version)> data;
    // Makes the screen and waits until it shows its data.
    std::function<QWidget *(Navigator *)> open;
    // Reloads as a poll or an event does, and waits until the reply is shown.
    std::function<bool(QWidget *)> reload;
    // A field the user types in, a part the user opens and whether it is open, a control the user
    // presses and whether its click came; each may be missing where the screen has none.
    std::function<QLineEdit *(QWidget *)> field;
    // A std::function left unset is empty, and calling it throws std::bad_function_call, so a
    // caller tests this and the members after it before use.
    std::function<void(QWidget *)> openPart;
    std::function<bool(QWidget *)> partOpen;
    // Gives null when the control is not on the screen. In rows that count clicks it also zeroes
    // the counter and connects to the button, so it has to be called before the press.
    std::function<QWidget *(QWidget *)> pressed;
    // Reads either the shared click counter or the state that the press should have changed,
    // depending on the row. Those that read state prove something only if that state was different
    // before the press.
    std::function<bool(QWidget *)> clicked;
};

// The id has to stay p1: the addresses of the fake replies and the posted notices below are
// written with that id.
inline Project refreshProject()
{
    Project project;
    project.id = QStringLiteral("p1");
    project.slug = QStringLiteral("shop");
    project.name = QStringLiteral("Магазин");
    project.workgroup = QStringLiteral("Цветы");
    return project;
}

// Version 0 leaves the text bare, and a higher one is added after a space: "Эпик 2" at version 3
// becomes "Эпик 2 3". The result is UTF-8 in a std::string, the form the Json values here are
// built from.
inline std::string named(const QString &base, int version) { return (version ? base + QStringLiteral(" ") + QString::number(version) : base).toStdString(); }

// Takes the task over and waits for it, then runs the queued work before it returns. Rows join it
// by && with checks of their own, so those checks read the state only after both steps, and are
// skipped when the wait failed.
inline bool reloaded(QCoro::Task<void> load)
{
    const bool done = testenv::awaitVoid(std::move(load));
    // Runs even after a failed wait; the outcome was stored first, so this step cannot change it.
    testenv::queuedRun();
    return done;
}

// A button's clicks, counted from before the press.
inline std::function<bool(QWidget *)> buttonClicked(std::shared_ptr<int> clicks) { return [clicks](QWidget *) { return *clicks == 1; }; }
// Call it once for each press. Every call adds a connection, so two calls on the same button make
// one click count as 2, and buttonClicked, which wants exactly 1, says no. The button is also the
// connection's context, so the connection ends with it, while the lambda's copy of the pointer
// keeps the counter alive.
inline QWidget *watchedButton(QAbstractButton *button, std::shared_ptr<int> clicks)
{
    *clicks = 0;
    // A null button is allowed: the counter is still zeroed and null goes back to the caller, who
    // must check it before pressing.
    if (button)
        QObject::connect(button, &QAbstractButton::clicked, button, [clicks] { ++*clicks; });
    return button;
}

// Each call builds a new table with its own counters. The closures hold what they need by value or
// by shared pointer, so rows can be copied and used after the list is gone.
inline QList<RefreshRow> refreshRows()
{
    QList<RefreshRow> rows;
    // Shared because the closures outlive this function. One counter serves all the button rows,
    // as watchedButton resets it; finish the press and the check of one row before starting those
    // of another.
    const auto clicks = std::make_shared<int>(0);

    RefreshRow members;
    members.view = QStringLiteral("ui/admin/project_admin_screen.cpp");
    members.data = [](FakePlatform &platform, int scale, int version) {
        Json items = Json::array();
        // Scale 1 gives ten members, u0 to u9. Only u1 carries the version, so at version 2 its
        // name is "Участник 1 2" and the other nine are the same as before.
        for (int i = 0; i < 10 * scale; ++i)
            items.push_back(Json{{"id", QStringLiteral("u%1").arg(i).toStdString()}, {"full_name", named(QStringLiteral("Участник %1").arg(i), i == 1 ? version : 0)},
                                 {"email", QStringLiteral("m%1@x.ru").arg(i).toStdString()}, {"func", "developer"}, {"permission", "edit"}});
        platform.replyJson("GET", "/api/projects/p1/members", 200, Json{{"items", items}});
        platform.replyJson("GET", "/api/projects/p1/invites", 200, Json{{"items", Json::array({Json{{"id", "i1"}, {"email", "new@x.ru"}, {"func", "developer"}}})}});
        platform.replyJson("GET", "/api/projects/p1", 200, Json{{"id", "p1"}, {"workgroup_id", "wg1"}});
        platform.replyJson("GET", "/api/projects/p1/code-review", 200, Json::object());
        platform.replyJson("GET", "/api/me/colors", 200, Json::object());
    };
    // Returns at once, without waiting for data. openRow does the waiting by calling reload until
    // it gives true, so reload must bear being called several times on the same widget.
    members.open = [](Navigator *navigator) -> QWidget * {
        auto *screen = new ProjectAdminScreen(refreshProject(), Json{{"permission", "admin"}, {"func", "admin"}}, {}, navigator);
        return screen;
    };
    // The casts in these closures are unchecked. A row's closures may be given only the widget
    // that the same row's open made; another screen would be undefined behaviour.
    members.state = [](QWidget *screen) -> Notifier * { return static_cast<ProjectAdminScreen *>(screen)->state(); };
    members.reload = [](QWidget *screen) {
        auto *admin = static_cast<ProjectAdminScreen *>(screen);
        // The finished load is not enough: the members must have arrived too, or openRow would
        // hand out a screen without its list.
        return reloaded(admin->state()->_load()) && admin->state()->team().members().has_value();
    };
    members.field = [](QWidget *screen) { return screen->findChild<QLineEdit *>(QStringLiteral("admin.name")); };
    members.pressed = [clicks](QWidget *screen) {
        // The edit buttons share one object name, so they are gathered as a list and the last one
        // is pressed. An empty list becomes null, since last() must not be called on it.
        const QList<QAbstractButton *> edits = screen->findChildren<QAbstractButton *>(QStringLiteral("admin.member.edit"));
        return watchedButton(edits.isEmpty() ? nullptr : edits.last(), clicks);
    };
    members.clicked = buttonClicked(clicks);
    rows << members;

    RefreshRow tasks;
    tasks.view = QStringLiteral("ui/admin/tasks_screen.cpp");
    tasks.data = [](FakePlatform &platform, int scale, int version) {
        Json epics = Json::array();
        for (int i = 0; i < 3 * scale; ++i) {
            // The epic's id is also the start of its tasks' ids, which keeps them unique over the
            // list: E0-T1, E0-T2, E1-T1 and so on.
            const std::string id = QStringLiteral("E%1").arg(i).toStdString();
            // The changed epic is E2, because E0 is the one opened and E1 the one pressed; the
            // change then falls on neither. Scale 1 makes three epics, just enough for the three
            // parts. The counts 1 of 2 agree with the one done and one open task listed.
            epics.push_back(Json{{"id", id}, {"title", named(QStringLiteral("Эпик %1").arg(i), i == 2 ? version : 0)}, {"status", "inprogress"},
                                 {"tasks_done", 1}, {"tasks_total", 2},
                                 {"tasks", Json::array({Json{{"id", id + "-T1"}, {"title", "Первая"}, {"status", "done"}},
                                                        Json{{"id", id + "-T2"}, {"title", "Вторая"}, {"status", "todo"}}})}});
        }
        platform.replyJson("GET", "/api/projects/p1/epics", 200, Json{{"totals", Json{{"epics", 3 * scale}}}, {"epics", epics}});
        platform.replyJson("GET", "/api/projects/p1/releases", 200,
                           Json{{"items", Json::array({Json{{"version", "1.0"}, {"epics", Json::array({"E0"})}, {"notes_md", "- каталог"}}})}});
    };
    tasks.open = [](Navigator *navigator) -> QWidget * { return new TasksScreen(refreshProject(), true, navigator); };
    tasks.state = [](QWidget *screen) -> Notifier * { return static_cast<TasksScreen *>(screen)->state(); };
    tasks.reload = [](QWidget *screen) { return reloaded(static_cast<TasksScreen *>(screen)->state()->load()); };
    // Finds an epic's head by its place among the heads, 0 for E0 and 1 for E1, provided the
    // screen keeps the order of the reply. A place past the end gives null.
    const auto epicHead = [](QWidget *screen, int index) -> QWidget * {
        const QList<QWidget *> heads = screen->findChildren<QWidget *>(QStringLiteral("tasks.epic.head"));
        return index < heads.size() ? heads[index] : nullptr;
    };
    // Opens E0 with a real mouse click on its head, so the screen's own mouse handling is used and
    // not a call on the state. The queue is run afterwards so that partOpen can be asked at once.
    tasks.openPart = [epicHead](QWidget *screen) {
        if (QWidget *head = epicHead(screen, 0))
            QTest::mouseClick(head, Qt::LeftButton);
        testenv::queuedRun();
    };
    // Asks both the state and the widgets. E0 has two tasks, so exactly two lines must be visible;
    // lines shown for another epic as well would break the count, so ask this before E1 is
    // pressed.
    tasks.partOpen = [](QWidget *screen) {
        auto *state = static_cast<TasksScreen *>(screen)->state();
        int lines = 0;
        for (QWidget *line : screen->findChildren<QWidget *>(QStringLiteral("tasks.task")))
            lines += line->isVisibleTo(screen) ? 1 : 0;
        // Checking the state alone would miss a repaint that kept E0 marked as expanded but lost
        // or doubled its task lines.
        return state->expanded().contains(QStringLiteral("E0")) && lines == 2;
    };
    tasks.pressed = [epicHead](QWidget *screen) { return epicHead(screen, 1); };
    // The head is handled as a plain widget, with no clicked signal to count, so the proof of the
    // press is E1 among the expanded epics.
    tasks.clicked = [](QWidget *screen) { return static_cast<TasksScreen *>(screen)->state()->expanded().contains(QStringLiteral("E1")); };
    rows << tasks;

    RefreshRow journal;
    journal.view = QStringLiteral("ui/admin/journal_screen.cpp");
    journal.data = [](FakePlatform &platform, int scale, int version) {
        Json items = Json::array();
        // The ids fall from 100000, so scale 1 gives 100000 down to 99981. The entry that changes
        // is the second one, 99999, and all share one time and one author.
        for (int i = 0; i < 20 * scale; ++i)
            items.push_back(Json{{"id", 100000 - i}, {"created_at", "2026-03-07T09:15:00Z"}, {"actor", "Анна"}, {"action", "doc.updated"},
                                 {"label", named(QStringLiteral("обновила документ"), i == 1 ? version : 0)}});
        platform.replyJson("GET", "/api/projects/p1/activity", 200, Json{{"items", items}});
        platform.replyJson("GET", "/api/projects/p1/members", 200, Json{{"items", Json::array()}});
    };
    journal.open = [](Navigator *navigator) -> QWidget * { return new JournalScreen(refreshProject(), navigator); };
    journal.state = [](QWidget *screen) -> Notifier * { return static_cast<JournalScreen *>(screen)->state(); };
    journal.reload = [](QWidget *screen) {
        auto *state = static_cast<JournalScreen *>(screen)->state();
        // A load that ended without entries does not count as shown; openRow then tries again
        // until its time is up.
        return reloaded(state->load()) && state->entries().has_value();
    };
    journal.pressed = [clicks](QWidget *screen) { return watchedButton(screen->findChild<QAbstractButton *>(QStringLiteral("journal.group.project")), clicks); };
    journal.clicked = buttonClicked(clicks);
    rows << journal;

    RefreshRow promo;
    promo.view = QStringLiteral("ui/admin/promo_screen.cpp");
    promo.data = [](FakePlatform &platform, int scale, int version) {
        Json artifacts = Json::array();
        // Counts from 1, since the number is also the artifact's variant. Scale 1 gives a1 and a2,
        // and the changed note is on a1. The kind comes from the screen's own mapping of "pdf", so
        // the data follows that mapping if it changes.
        for (int i = 1; i <= 2 * scale; ++i)
            artifacts.push_back(Json{{"id", QStringLiteral("a%1").arg(i).toStdString()}, {"kind", PromoScreenState::artifactKind(QStringLiteral("pdf")).toStdString()},
                                     {"variant", i}, {"title", "Презентация"}, {"size", 2048}, {"note", named(QStringLiteral("заметка"), i == 1 ? version : 0)}});
        platform.replyJson("GET", "/api/projects/p1/artifacts", 200,
                           Json{{"versions", Json::array({Json{{"id", "v1"}, {"label", "1.2"}, {"artifacts", artifacts}}})}});
        platform.replyJson("GET", "/api/projects/p1/promo/task", 200, Json{{"prompt", "{{output}}"}, {"material", "# М"}});
    };
    promo.open = [](Navigator *navigator) -> QWidget * {
        auto *screen = new PromoScreen(refreshProject(), navigator);
        PromoScreenState::Dialogs dialogs = promoDialogs(navigator);
        // Only open is replaced, by a function that does nothing, so pressing an open button ends
        // with the click. The other dialogs stay as promoDialogs made them.
        dialogs.open = [](QString) {};
        screen->state()->setDialogs(dialogs);
        return screen;
    };
    promo.state = [](QWidget *screen) -> Notifier * { return static_cast<PromoScreen *>(screen)->state(); };
    promo.reload = [](QWidget *screen) {
        auto *state = static_cast<PromoScreen *>(screen)->state();
        // Besides the load, the tools must be known and the scan over. Until all of these hold the
        // row counts as not yet shown, and openRow calls again.
        return reloaded(state->load()) && !state->loading() && !state->tools().isEmpty() && state->scanned();
    };
    promo.pressed = [clicks](QWidget *screen) {
        // The number in the name differs from button to button, so a pattern finds them:
        // promo.pdf.2.open matches. The anchors and escaped dots keep out longer names that merely
        // contain such a part.
        const QList<QAbstractButton *> opens = screen->findChildren<QAbstractButton *>(QRegularExpression(QStringLiteral("^promo\\.pdf\\.\\d+\\.open$")));
        return watchedButton(opens.isEmpty() ? nullptr : opens.last(), clicks);
    };
    promo.clicked = buttonClicked(clicks);
    rows << promo;

    // The chats tab's pills follow every notice and every turn of the project's agents.
    RefreshRow comms;
    comms.view = QStringLiteral("ui/coding_chats/comms_screen.cpp");
    comms.data = [](FakePlatform &, int scale, int version) {
        // The notices are one object for the whole process. Without the reset, those of an earlier
        // call or another row would add to the count.
        Notices::instance().resetAll();
        // A version adds notices here and changes no text: scale 1 at version 2 posts three,
        // "Сообщение 0" to "Сообщение 2". Scale must be at least 1, because reload wants something
        // unread and version 0 would otherwise post nothing.
        for (int i = 0; i < scale + version; ++i)
            Notices::instance().post(QStringLiteral("p1"), QStringLiteral("Магазин"), NoticeKind::chat, QStringLiteral("Сообщение %1").arg(i));
    };
    // Opens on the ai section, so that the press on the team pill has something to change; clicked
    // then looks for team as the section.
    comms.open = [](Navigator *) -> QWidget * { return new CommsScreen(refreshProject(), {}, {}, ChatsSection::ai, {}); };
    comms.state = [](QWidget *screen) -> Notifier * { return static_cast<CommsScreen *>(screen)->state(); };
    comms.reload = [](QWidget *screen) {
        // There is no reply to wait for in this row. The signal that agents' turns would cause is
        // sent by hand, and running the queue lets the screen follow it.
        Q_EMIT CodingService::activity().changed();
        testenv::queuedRun();
        return static_cast<CommsScreen *>(screen)->unreadOf(ChatsSection::team) > 0;
    };
    comms.pressed = [](QWidget *screen) { return screen->findChild<QWidget *>(QStringLiteral("chats.section.team")); };
    comms.clicked = [](QWidget *screen) { return static_cast<CommsScreen *>(screen)->state()->section() == ChatsSection::team; };
    rows << comms;

    // The runtime card repaints every 2 s while open, listing each agent's build with its stage.
    RefreshRow runtime;
    runtime.view = QStringLiteral("ui/local_run/local_runtime_panel.cpp");
    runtime.data = [](FakePlatform &, int scale, int version) {
        QList<LocalRuntimePanelState::AgentBuild> builds;
        // Scale 1 gives five builds, c0 to c4, and only the stage text of c1 carries the version.
        for (int i = 0; i < 5 * scale; ++i)
            builds << LocalRuntimePanelState::AgentBuild{QStringLiteral("c%1").arg(i), {}, QString::fromStdString(named(QStringLiteral("собираю экраны"), i == 1 ? version : 0)), true};
        // The hooks are reached through a static function and not through a panel, so they can be
        // installed before open makes one, and a later data call reaches a panel that is already
        // open.
        auto &hooks = LocalRuntimePanelState::hooks();
        hooks.mockupViewer.install([] { return LocalRuntimePanelState::Viewer{true, QStringLiteral("p1"), {}, QStringLiteral("127.0.0.1:50111")}; });
        // The list is captured by value, because the hook is called after this function has
        // returned. The project argument is ignored: every project gets the same builds.
        hooks.mockupBuilds.install([builds](QString) { return builds; });
    };
    runtime.open = [](Navigator *) -> QWidget * {
        auto *panel = new LocalRuntimePanel(refreshProject());
        panel->setExpanded(true);
        return panel;
    };
    runtime.state = [](QWidget *screen) -> Notifier * { return static_cast<LocalRuntimePanel *>(screen)->state(); };
    runtime.reload = [](QWidget *screen) {
        LocalRuntimePanelState *state = static_cast<LocalRuntimePanel *>(screen)->state();
        // Sends the state's signal directly, so that the run does not depend on the card's timer.
        Q_EMIT state->changed();
        testenv::queuedRun();
        // Waits for a widget of the build service as well as for the folder, which shows that the
        // list from the hook has reached the panel.
        return !state->chatsDir().isEmpty() && screen->findChild<QWidget *>(QStringLiteral("service:Агент собирает прототип"));
    };
    // Sets the open state and does not toggle it: open has already expanded the panel, and a
    // toggle would close it.
    runtime.openPart = [](QWidget *screen) { static_cast<LocalRuntimePanel *>(screen)->setExpanded(true); };
    runtime.partOpen = [](QWidget *screen) {
        // isVisible() is true only when every parent is shown too, so this check needs the panel
        // to be the current page of a window that is on screen.
        return static_cast<LocalRuntimePanel *>(screen)->state()->isOpen() && screen->findChild<QWidget *>(QStringLiteral("localRuntimeBody"))->isVisible();
    };
    runtime.pressed = [clicks](QWidget *screen) {
        QWidget *viewer = screen->findChild<QWidget *>(QStringLiteral("service:Показ прототипа в браузере"));
        QAbstractButton *copy = nullptr;
        // Both branches give a list by value, which the loop keeps alive. A missing viewer row
        // therefore means an empty list and no turns, and copy stays null for watchedButton to
        // pass on. The button is known by its accessible name, and only inside the viewer's row.
        for (QAbstractButton *button : viewer ? viewer->findChildren<QAbstractButton *>() : QList<QAbstractButton *>())
            if (button->accessibleName() == QStringLiteral("Скопировать адрес"))
                copy = button;
        return watchedButton(copy, clicks);
    };
    runtime.clicked = buttonClicked(clicks);
    rows << runtime;

    // The review panel reloads the critic's latest run on every poll while the critic works.
    RefreshRow review;
    review.view = QStringLiteral("ui/critic/independent_review_panel.cpp");
    review.data = [](FakePlatform &platform, int scale, int version) {
        Json findings = Json::array();
        Json checks = Json::array();
        Json unchecked = Json::array();
        for (int i = 0; i < 4 * scale; ++i) {
            // The version goes into the evidence of finding 1. Finding 0 stays "строка 0" at every
            // version, which the check in clicked relies on.
            findings.push_back(Json{{"title", QStringLiteral("Замечание %1").arg(i).toStdString()},
                                    {"evidence", named(QStringLiteral("строка %1").arg(i), i == 1 ? version : 0)}});
            checks.push_back(Json{{"task", QStringLiteral("TASK-%1").arg(i).toStdString()}, {"exit_code", 0}, {"log", "проверок 2\n"}});
            unchecked.push_back(QStringLiteral("пункт %1").arg(i).toStdString());
        }
        platform.replyJson("GET", "/api/projects/p1/code-review/latest", 200,
                           Json{{"run", Json{{"id", 9}, {"state", "running"}, {"head_sha", "0123456789abcdef"},
                                             {"result", Json{{"summary", "Итог"}, {"findings", findings}, {"checks", checks}, {"not_checked", unchecked}}}}}});
    };
    review.open = [](Navigator *) -> QWidget * {
        return new IndependentReviewPanel(new IndependentReviewPanelState(
            {QStringLiteral("p1"), QStringLiteral("epic"), QStringLiteral("e1"), QStringLiteral("required"), std::nullopt, true, {}}, {}));
    };
    review.state = [](QWidget *screen) -> Notifier * { return static_cast<IndependentReviewPanel *>(screen)->state(); };
    review.reload = [](QWidget *screen) {
        IndependentReviewPanelState *state = static_cast<IndependentReviewPanel *>(screen)->state();
        // The run must be there and the panel idle before the reload counts; a finished load alone
        // does not show that a run was read.
        return reloaded(state->_load()) && !state->busy() && state->run().has_value();
    };
    review.openPart = [](QWidget *screen) { QTest::mouseClick(screen->findChild<QWidget *>(QStringLiteral("critic.review.toggle")), Qt::LeftButton); };
    review.partOpen = [](QWidget *screen) {
        const QList<QWidget *> findings = screen->findChildren<QWidget *>(QStringLiteral("critic.review.finding"));
        // The order matters: first() may be called only once the list is known not to be empty.
        return static_cast<IndependentReviewPanel *>(screen)->expanded() && !findings.isEmpty() && findings.first()->isVisible();
    };
    // The user selecting a finding's text: the label under the press is still the one shown after.
    const auto selecting = std::make_shared<QPointer<QLabel>>();
    // The label is kept in a QPointer, which turns null if a refresh deletes it. Clicked can then
    // answer no, where a plain pointer would be left dangling. The shared pointer around it lets
    // both closures see the same label.
    review.pressed = [selecting](QWidget *screen) -> QWidget * {
        // Expands by call and not by the toggle, so a panel that is already open stays open.
        static_cast<IndependentReviewPanel *>(screen)->setExpanded(true);
        const QList<QWidget *> findings = screen->findChildren<QWidget *>(QStringLiteral("critic.review.finding"));
        // The last label of the first finding is taken; clicked expects it to hold the evidence
        // text, so a label added after it in that widget would break this row.
        const QList<QLabel *> texts = findings.isEmpty() ? QList<QLabel *>() : findings.first()->findChildren<QLabel *>();
        *selecting = texts.isEmpty() ? nullptr : texts.last();
        return selecting->data();
    };
    review.clicked = [selecting](QWidget *screen) {
        const QList<QWidget *> findings = screen->findChildren<QWidget *>(QStringLiteral("critic.review.finding"));
        // The null test comes first, as it guards the uses after it. Then the very label that was
        // pressed must still sit in the first finding with its text unchanged. A rebuilt label
        // with the same words does not pass.
        return *selecting && !findings.isEmpty() && selecting->data()->parentWidget() == findings.first() && (*selecting)->text() == QStringLiteral("строка 0");
    };
    rows << review;

    // The standups' team cards come again with every load (a return from a team board, a meeting made).
    RefreshRow standups;
    standups.view = QStringLiteral("ui/standups/standups_screen.cpp");
    standups.data = [](FakePlatform &platform, int scale, int version) {
        Json teams = Json::array();
        // Scale 1 gives the teams t0, t1 and t2. Only the name of t1 changes with the version.
        for (int i = 0; i < 3 * scale; ++i)
            teams.push_back(Json{{"id", QStringLiteral("t%1").arg(i).toStdString()}, {"name", named(QStringLiteral("Команда %1").arg(i), i == 1 ? version : 0)},
                                 {"open_tasks", 3}, {"draft_tasks", 0}});
        platform.replyJson("GET", "/api/standups", 200, Json{{"teams", teams}});
        platform.replyJson("GET", "/api/standups/calendar", 200, Json::object());
    };
    standups.open = [](Navigator *) -> QWidget * { return new StandupsScreen; };
    standups.state = [](QWidget *screen) -> Notifier * { return static_cast<StandupsScreen *>(screen)->state(); };
    standups.reload = [](QWidget *screen) {
        StandupsState *state = static_cast<StandupsScreen *>(screen)->state();
        // An error text makes the reload fail even when teams() holds a value.
        return reloaded(state->load()) && state->teams().has_value() && state->error().isEmpty();
    };
    standups.pressed = [clicks](QWidget *screen) {
        const QList<QAbstractButton *> meets = screen->findChildren<QAbstractButton *>(QStringLiteral("standups.meet-now"));
        return watchedButton(meets.isEmpty() ? nullptr : meets.first(), clicks);
    };
    standups.clicked = buttonClicked(clicks);
    rows << standups;

    // The wizard's change requests come again with every wizard reload while an agent analyses one.
    RefreshRow changes;
    changes.view = QStringLiteral("ui/wizard/wizard_changes_block.cpp");
    changes.data = [](FakePlatform &platform, int scale, int version) {
        // The phase s1 is both listed and named as the current one, and its blocks contain
        // "changes", the block this row shows. The two mentions of s1 have to agree.
        platform.replyJson("GET", "/api/projects/p1/wizard", 200,
                           Json{{"team", true}, {"actions", Json{{"documents", true}}},
                                {"phases", Json::array({Json{{"key", "s1"}, {"stage", 1}, {"title", "Приёмка"}, {"state", "current"}, {"blocks", Json::array({"changes"})}}})},
                                {"current_phase", "s1"}, {"stage", 1}});
        Json items = Json::array();
        // The ids start at 1 while the texts count from 0, so the item that changes is "Правка 1"
        // with id 2. They are all in the state "failed", which goes with the retry button that
        // pressed looks for.
        for (int i = 0; i < 4 * scale; ++i)
            items.push_back(Json{{"id", i + 1}, {"number", i + 1}, {"text", named(QStringLiteral("Правка %1").arg(i), i == 1 ? version : 0)}, {"state", "failed"}});
        platform.replyJson("GET", "/api/projects/p1/changes", 200, Json{{"items", items}});
    };
    changes.open = [](Navigator *) -> QWidget * {
        // Static because the wizard state is given its address and must not outlive it. The same
        // memory therefore serves every screen this row opens, and what one leaves in it is there
        // for the next.
        static WizardMemory memory;
        auto *screen = new QWidget;
        WizardScreenState::Services services;
        services.busy = &WizardBusy::instance();
        // The clock stands still at zero, so nothing the wizard measures with it depends on how
        // long the run takes.
        services.clock = [] { return std::chrono::microseconds(0); };
        // The screen is passed as the parent. That is how state and reload find the wizard with
        // findChild, and it is deleted together with the screen.
        auto *wizard = new WizardScreenState(Project{.id = QStringLiteral("p1")}, 0, &memory, services, screen);
        // The function given here answers with an empty Json at once, so what goes through it
        // sends nothing to the platform.
        auto *requests = new WizardChangesState(*wizard, [](Json, bool) -> QCoro::Task<Json> { co_return Json(); }, wizard);
        auto *column = new QVBoxLayout(screen);
        column->addWidget(new WizardChangesBlock(wizard, requests, screen));
        // The stretch takes the spare height, so the block keeps its own height at the top and is
        // not pulled over the whole page.
        column->addStretch(1);
        return screen;
    };
    changes.state = [](QWidget *screen) -> Notifier * { return screen->findChild<WizardScreenState *>(); };
    changes.reload = [](QWidget *screen) {
        auto *wizard = screen->findChild<WizardScreenState *>();
        // The load goes through the wizard, not through the requests state; the changes must then
        // have arrived in the wizard's review lists.
        return reloaded(wizard->load()) && !wizard->reviewLists().changes().isEmpty();
    };
    changes.pressed = [clicks](QWidget *screen) {
        const QList<QAbstractButton *> retries = screen->findChildren<QAbstractButton *>(QStringLiteral("wizard.change.retry"));
        return watchedButton(retries.isEmpty() ? nullptr : retries.first(), clicks);
    };
    changes.clicked = buttonClicked(clicks);
    rows << changes;
    // The repository history: its branch chips and commits reload at each poll of the panel.
    RefreshRow history;
    history.view = QStringLiteral("ui/repo_sync/repo_history.cpp");
    history.data = [](FakePlatform &platform, int scale, int version) {
        // main and dev are there at every scale and version: main is the work branch, and dev is
        // the chip that pressed looks for.
        Json branches = Json::array({Json{{"name", "main"}}, Json{{"name", "dev"}}});
        // A version adds branches at the end: scale 1 at version 2 gives feature-0 to feature-4,
        // five where version 0 has three.
        for (int i = 0; i < 3 * scale + version; ++i)
            branches.push_back(Json{{"name", QStringLiteral("feature-%1").arg(i).toStdString()}});
        platform.replyJson("GET", "/api/projects/p1/repo/branches", 200, Json{{"items", branches}, {"work_branch", "main"}});
        Json commits = Json::array();
        // New commits go in front of the old ones, as in a real history. At version 2 the list
        // begins new0, new1, c0, so every old row moves down by two while the user may have
        // scrolled away from the top.
        for (int i = 0; i < version; ++i)
            commits.push_back(Json{{"sha", QStringLiteral("new%1").arg(i).toStdString()}, {"subject", "Новый коммит"}, {"author", "Анна"}});
        // Forty commits at scale 1 make the list long enough to scroll, which openPart needs.
        for (int i = 0; i < 40 * scale; ++i)
            commits.push_back(Json{{"sha", QStringLiteral("c%1").arg(i).toStdString()}, {"short", "abc1234"}, {"subject", QStringLiteral("Коммит %1").arg(i).toStdString()},
                                   {"author", "Мария"}, {"at", "2026-03-05T14:07:00+03:00"}});
        platform.replyJson("GET", "/api/projects/p1/repo/commits", 200, Json{{"items", commits}, {"more", false}});
    };
    history.open = [](Navigator *navigator) -> QWidget * {
        RepoHistoryParams params;
        params.projectId = QStringLiteral("p1");
        params.project = refreshProject();
        return new RepoHistory(std::move(params), navigator);
    };
    history.state = [](QWidget *screen) -> Notifier * { return static_cast<RepoHistory *>(screen)->state(); };
    history.reload = [](QWidget *screen) {
        RepoHistoryState *state = static_cast<RepoHistory *>(screen)->state();
        return reloaded(state->init()) && !state->loading() && !state->commits().isEmpty();
    };
    // The open part of this row is a scroll position. A scroll bar limits the value to its range,
    // so in a list too short to reach 120 it would stop earlier and partOpen would be false.
    history.openPart = [](QWidget *screen) { static_cast<RepoHistory *>(screen)->list()->verticalScrollBar()->setValue(120); };
    history.partOpen = [](QWidget *screen) { return static_cast<RepoHistory *>(screen)->list()->verticalScrollBar()->value() == 120; };
    // The chip is found by its text, since its place may move as branches are added; null means
    // that dev is not shown.
    history.pressed = [](QWidget *screen) -> QWidget * {
        for (QAbstractButton *chip : screen->findChildren<QAbstractButton *>(QStringLiteral("history.branch")))
            if (chip->text() == QStringLiteral("dev"))
                return chip;
        return nullptr;
    };
    history.clicked = [](QWidget *screen) { return static_cast<RepoHistory *>(screen)->state()->selected() == QStringLiteral("dev"); };
    rows << history;

    // The artifacts section reloads its versions after every action and at the platform's events.
    RefreshRow artifacts;
    artifacts.view = QStringLiteral("ui/artifacts/artifacts_screen.cpp");
    artifacts.data = [](FakePlatform &platform, int scale, int version) {
        Json versions = Json::array();
        // Scale 1 gives v0 and v1, labelled 1.0 and 1.1. The version changes the label of v1, so
        // v0, whose operations are opened and pressed below, stays equal.
        for (int i = 0; i < 2 * scale; ++i)
            versions.push_back(Json{{"id", QStringLiteral("v%1").arg(i).toStdString()}, {"label", named(QStringLiteral("1.%1").arg(i), i == 1 ? version : 0)},
                                    {"source", "express"}, {"created_at", "2026-03-07T11:05:00Z"}, {"artifacts", Json::array()}});
        platform.replyJson("GET", "/api/projects/p1/artifacts", 200, Json{{"versions", versions}, {"storage", "s3"}});
    };
    artifacts.open = [](Navigator *navigator) -> QWidget * { return new ArtifactsScreen(refreshProject(), navigator); };
    artifacts.state = [](QWidget *screen) -> Notifier * { return static_cast<ArtifactsScreen *>(screen)->state(); };
    artifacts.reload = [](QWidget *screen) {
        ArtifactsScreenState *state = static_cast<ArtifactsScreen *>(screen)->state();
        return reloaded(state->load()) && !state->loading() && !state->versions().isEmpty();
    };
    const auto operationsOf = [](QWidget *screen, const QString &id) -> QAbstractButton * {
        return screen->findChild<QAbstractButton *>(QStringLiteral("version-operations-") + id);
    };
    artifacts.openPart = [](QWidget *screen) {
        // The key is the same string as the toggle's object name for v0. Opening goes through the
        // state, so it gives the same result however often it is called.
        static_cast<ArtifactsScreen *>(screen)->state()->setSectionOpen(QStringLiteral("version-operations-v0"), true);
        testenv::queuedRun();
    };
    artifacts.partOpen = [operationsOf](QWidget *screen) {
        QAbstractButton *toggle = operationsOf(screen, QStringLiteral("v0"));
        // The button and the state must agree; a toggle made anew by a refresh but left unchecked
        // would fail here.
        return toggle && toggle->isChecked() && static_cast<ArtifactsScreen *>(screen)->state()->sectionOpen(QStringLiteral("version-operations-v0"));
    };
    artifacts.pressed = [operationsOf](QWidget *screen) -> QWidget * { return operationsOf(screen, QStringLiteral("v0")); };
    artifacts.clicked = [](QWidget *screen) {
        // This is the same section that openPart opens, so it proves the press only if the section
        // was closed before.
        return static_cast<ArtifactsScreen *>(screen)->state()->sectionOpen(QStringLiteral("version-operations-v0"));
    };
    rows << artifacts;

    // The documents' page polls the platform while a document is made and follows the folder's sync.
    RefreshRow files;
    files.view = QStringLiteral("ui/files/files_screen.cpp");
    files.data = [](FakePlatform &platform, int scale, int version) {
        Json docs = Json::array();
        // Even numbers go to "Требования" and odd ones to "Бриф", five each at scale 1. The
        // changed document, d1, is therefore in the folder whose chip is pressed.
        for (int i = 0; i < 10 * scale; ++i)
            docs.push_back(Json{{"id", QStringLiteral("d%1").arg(i).toStdString()}, {"title", named(QStringLiteral("Документ %1").arg(i), i == 1 ? version : 0)},
                                {"type", "brd"}, {"status", "draft"}, {"version", 2}, {"folder", i % 2 ? "Бриф" : "Требования"}});
        platform.replyJson("GET", "/api/projects/p1/documents", 200, Json{{"items", docs}});
        platform.replyJson("GET", "/api/projects/p1/materials", 200, Json{{"pending", 0}, {"materials", Json::array()}});
    };
    files.open = [](Navigator *navigator) -> QWidget * { return new FilesScreen(refreshProject(), navigator); };
    files.state = [](QWidget *screen) -> Notifier * { return static_cast<FilesScreen *>(screen)->state(); };
    files.reload = [](QWidget *screen) {
        FilesScreenState *state = static_cast<FilesScreen *>(screen)->state();
        // The materials come after the documents, on a load of their own.
        return reloaded(state->loads().load()) && state->loads().docs().has_value() && state->loads().materials().has_value();
    };
    files.pressed = [](QWidget *screen) -> QWidget * {
        for (QAbstractButton *chip : screen->findChildren<QAbstractButton *>(QStringLiteral("files.folder")))
            if (chip->text().endsWith(QStringLiteral("Бриф")))
                return chip;
        return nullptr;
    };
    // The press is proved by the folder chosen in the state, so it must not be "Бриф" already.
    files.clicked = [](QWidget *screen) { return static_cast<FilesScreen *>(screen)->state()->marks().folder() == QStringLiteral("Бриф"); };
    rows << files;
    return rows;
}

// Opens the row's screen at `scale` in `window` and waits until it shows its data, laid out as the
// user meets it; null when it did not come.
inline QWidget *openRow(const RefreshRow &row, FakePlatform &platform, int scale, QStackedWidget *window, Navigator *navigator)
{
    // The data goes in before the screen is made, since a screen may begin loading as soon as it
    // exists.
    row.data(platform, scale, 0);
    QWidget *screen = row.open(navigator);
    // The stacked widget becomes the screen's parent and owner. A screen that never showed its
    // data is left in the window too and is deleted with it, so callers must not delete it after a
    // null.
    window->addWidget(screen);
    // The page has to be the current one: the other pages of a stack are hidden, and rows that ask
    // isVisible() would fail.
    window->setCurrentWidget(screen);
    // The first reload's reply is the data installed: the screen shows it from then on.
    if (!QTest::qWaitFor([&] { return row.reload(screen); }, 20000))
        return nullptr;
    // The last reload may have left layout requests waiting. Sending them now, for all objects as
    // the receiver is null, settles sizes and scroll ranges before the caller presses or measures
    // anything.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return screen;
}

} // namespace refreshrows
