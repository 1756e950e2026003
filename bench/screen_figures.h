/*
 * Takes each figure by loading the fake platform with replies sized by an argument, driving the
 * screen or sync through them, and checking that the expected end state was reached before a
 * number counts. Stall figures read a UiStallMeter once the content has arrived; the calendar
 * times its repaints with a clock of its own. Replies are registered before the screen or sync
 * that asks for them starts. Viewer, review page and sync go through leastOf, so their setup runs
 * once and only the measured part repeats, while the two log figures are single takes.
 */
#pragma once

// Figures of the refresh benchmark beside its table, each at a small and a large size of data built as
// the screens' own tests build it: how long the UI thread stands still while a screen opens, a sync
// runs or a long line streams in (the UI stall meter, whole milliseconds), and what one paint costs.
#include "core/app_settings.h"
#include "core/detached.h"
#include "services/code_docs/code_docs_run.h"
#include "services/code_docs/code_docs_runs.h"
#include "services/code_docs/docs_channel.h"
#include "ui/code_docs/code_docs_wizard.h"
#include "ui/code_docs/code_docs_wizard_state.h"
#include "ui/common/bounded_text_view.h"
#include "ui/common/navigator.h"
#include "ui/files/document_viewer.h"
#include "ui/infra/component_log_view.h"
#include "ui/infra/job_console.h"
#include "ui/infra/job_console_state.h"
#include "ui/standups/standup_calendar.h"
#include "ui/standups/standup_calendar_state.h"

#include "fake_agent_scenario.h"
#include "fake_platform.h"
#include "queued_run.h"
#include "shown_widgets.h"
#include "test_env.h"
#include "test_files.h"
#include "ui_stall.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QStackedWidget>

#include <algorithm>
#include <memory>
#include <vector>

namespace figures {

// A figure that could not be taken.
constexpr double failed = -1;

// The least of three takes of a figure: the machine is shared, and the first take also pays for what
// the program loads once (fonts, styles, caches).
template<typename Take>
double leastOf(Take take)
{
    double least = failed;
    for (int round = 0; round < 3; ++round) {
        const double figure = take();
        // One failed take fails the whole figure at once: takes of 40 and -1 give -1, and the
        // third never runs.
        if (figure < 0)
            return failed;
        // Round 0 replaces the starting -1, which std::min would otherwise keep: 40, 25 and 31
        // give 25.
        least = round == 0 ? figure : std::min(least, figure);
    }
    return least;
}

// The longest stall of one opening of the document the platform serves, until its body shows.
inline double documentViewerOpen(Navigator *navigator)
{
    UiStallMeter meter;
    meter.restart();
    // The task is started without awaiting it, so this function goes on to look for the dialog and
    // closes it itself.
    runDetached(showDocumentViewer(navigator, QStringLiteral("p1"), QStringLiteral("d1"), {}), "viewer in the benchmark");
    DocumentViewerDialog *dialog = nullptr;
    const bool shown = testenv::waitFor(
        [&] {
            // Looked up afresh on each poll. After a timeout the dialog may be there without its
            // document or body, which is why the closing below tests dialog and not shown.
            dialog = qobject_cast<DocumentViewerDialog *>(testui::shownDialog(QStringLiteral("document")));
            return dialog && dialog->state()->document().has_value() && dialog->body();
        },
        30000);
    const bool settled = shown && testenv::queuedRun(30000);
    // Read before the dialog is closed, so that closing is no part of the figure.
    const double longest = settled ? double(meter.longest()) : failed;
    if (dialog)
        dialog->done(QDialog::Rejected);
    // leastOf opens the viewer again right away, and the next take must not find this dialog still
    // shown. The result is not used: a slow close does not fail this take.
    testenv::waitFor([] { return !testui::shownDialog(QStringLiteral("document")); }, 5000);
    return longest;
}

// The longest stall while the document viewer opens a document of `sections` sections.
inline double documentViewerOpen(FakePlatform &platform, Navigator *navigator, int sections)
{
    const QString path = QStringLiteral("/api/projects/p1/documents/d1");
    QString text;
    // Both %1 in the pattern take the same number, so two sections are headed 0 and 1.
    for (int i = 0; i < sections; ++i)
        text += QStringLiteral("# Раздел %1\nТекст раздела %1: требования, роли и сроки, описанные подробно, чтобы набрать объём.\n").arg(i);
    platform.replyJson("GET", path, 200,
                       Json{{"id", "d1"}, {"title", "Требования к системе"}, {"type", "brd"}, {"status", "draft"}, {"version", 4},
                            {"content_md", text.toStdString()}});
    // With this list and the next one empty, only the document's text grows with `sections`.
    platform.replyJson("GET", path + QStringLiteral("/contradictions"), 200, Json{{"items", Json::array()}});
    platform.replyJson("GET", QStringLiteral("/api/projects/p1/critic"), 200, Json{{"items", Json::array()}});
    return leastOf([navigator] { return documentViewerOpen(navigator); });
}

// The code documentation's wizard on its review page: the analysis run by the fake agent, then the
// stall of opening the page with `questions` questions.
class ReviewPage {
public:
    ReviewPage(FakePlatform &platform, AppSettings &settings) : _platform(platform), _settings(settings)
    {
        testfiles::writeFile(_tmp.filePath(QStringLiteral("code/web/app.js")), "shop()\n");
        // The limits are shared by all runs and stay changed until the destructor puts the
        // defaults back, so the lifetimes of two ReviewPage objects should not overlap. An hour is
        // far beyond the two minutes that open waits for a run.
        CodeDocsRun::limits().outputCheck = std::chrono::hours(1);
    }
    ~ReviewPage() { CodeDocsRun::limits() = {}; }

    // Has to succeed before open is called, since the run there relies on the fake agent.
    bool prepare() { return _tmp.isValid() && testenv::fakeAgentAsClaude(_settings); }

    double open(int questions)
    {
        // Every call takes a new project, w1, then w2, so that the folder, the replies and the run
        // looked up by project are not those of an earlier size.
        const QString project = QStringLiteral("w%1").arg(++_projects);
        QDir().mkpath(_tmp.filePath(project));
        if (!testenv::awaitVoid(_settings.setSyncDir(project, _tmp.filePath(project))))
            return failed;
        _platform.replyJson("GET", QStringLiteral("/api/projects/%1/code-docs/task").arg(project), 200,
                            jsonOf("{'prompt':'Опиши.','existing':['brd','frs','brd','nonsense'],'zero_missing':true,'ui_kinds':['web'],"
                                   "'prototype':{'prompt':'Собери.'}}"));
        _platform.replyJson("GET", QStringLiteral("/api/projects/%1/skip-coding").arg(project), 200, Json{{"available", false}});
        QString list;
        // The comma goes before each question but the first, so no questions leave a valid empty
        // array.
        for (int i = 0; i < questions; ++i)
            list += QStringLiteral("%1{'question':'Вопрос %2?','why':'в коде не видно'}").arg(i ? "," : "").arg(i);
        // Only questions.json depends on the size. Its single quotes become double ones after the
        // list is joined in, so that the whole line turns into JSON at once.
        const QStringList steps{
            testenv::jsonLine("write trelk-out/tokens.json {'color':{'primary':'#1B56CA'}}"),
            "write trelk-out/idea.md Магазин для фермеров: заказы, доставка и оплата картой при получении.",
            "write trelk-out/brd.md Бизнес-требования",
            "write trelk-out/srs.md Коротко",
            "write trelk-out/screens.md # Экраны\\n\\n- Главная\\n- Корзина",
            QString(QStringLiteral("write trelk-out/questions.json [") + list + QStringLiteral("]")).replace('\'', '"'),
            testenv::jsonLine("write trelk-out/components.json [{'name':'Витрина','kind':'web','path':'web','stack':'React',"
                              "'platforms':['web','mobile']},{'name':'API','kind':'service','path':'api'}]"),
            testenv::jsonLine("write trelk-out/prototype/0.json {'screens':[{'title':'Главная'},{'id':'cart'},{}]}"),
            testenv::jsonLine("out {'type':'result','is_error':false}"),
            "exit 0"};
        // The scenario has to be written before the run starts the agent that plays it.
        testenv::fakeAgentScenario(_tmp.path(), steps);
        CodeDocsRun &run = CodeDocsRuns::of(project);
        // The exact number of questions is checked, since a page with fewer would give a figure
        // for another size. The result is tested for null before it is read.
        if (!testenv::awaitVoid(run.start(_tmp.filePath(QStringLiteral("code")), QString()), 120000) || run.stage() != CodeDocsStage::review
            || !run.result() || run.result()->questions.size() != questions)
            return failed;
        // The analysis above ran once; each take builds a new wizard over it and destroys it on
        // return. Building, sizing and showing all happen after the meter's restart, so they
        // count.
        return leastOf([project] {
            UiStallMeter meter;
            meter.restart();
            CodeDocsWizard wizard(new CodeDocsWizardState(project, QString()));
            wizard.resize(wizard.sizeHint());
            wizard.show();
            if (!wizard.page() || !testenv::queuedRun(30000))
                return failed;
            return double(meter.longest());
        });
    }

private:
    // Json::parse throws on malformed text, so a slip in a literal does not pass as an empty
    // value.
    static Json jsonOf(const char *text) { return Json::parse(testenv::jsonLine(text).toStdString()); }

    FakePlatform &_platform;
    AppSettings &_settings;
    QTemporaryDir _tmp;
    int _projects = 0;
};

// The longest stall of a documents sync that finds `count` documents already mirrored.
inline double unchangedSync(FakePlatform &platform, int count)
{
    QTemporaryDir tmp;
    const QString folder = tmp.filePath(QStringLiteral("project"));
    const auto sha = [](const QByteArray &bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString(); };
    Json items = Json::array();
    Json stored = Json::array();
    // File 12 holds the text "12", and its hash goes into both the stored and the served list, so
    // disk, local manifest and platform agree on every document.
    for (int i = 0; i < count; ++i) {
        const QString path = QStringLiteral("docs/many/%1.md").arg(i);
        const QByteArray text = QByteArray::number(i);
        testfiles::writeFile(folder + QLatin1Char('/') + path, text);
        items.push_back(Json{{"path", path.toStdString()}, {"hash", sha(text)}, {"doc_id", "id-" + std::to_string(i)}, {"version", 1}});
        stored.push_back(Json{{"path", path.toStdString()}, {"hash", sha(text)}, {"version", 1}});
    }
    // The stored overall hash is "old" and the served one "many", so comparing those two does not
    // show that nothing changed; only the items do.
    testfiles::writeFile(folder + QStringLiteral("/docs/.manifest.json"), json::dump(Json{{"note", "x"}, {"hash", "old"}, {"items", stored}}));
    platform.replyJson("GET", "/api/projects/p1/docs/manifest", 200, Json{{"hash", "many"}, {"items", items}});
    return leastOf([&platform, folder] {
        // Forgets the requests of earlier takes, so that the count of content requests below
        // covers this sync alone.
        platform.clearRequests();
        UiStallMeter meter;
        meter.restart();
        const std::optional<QList<DocChange>> changes = testenv::await(DocsChannel::sync("p1", folder), 120000);
        const double longest = double(meter.longest());
        // A sync that fetched anything did not find them unchanged: its figure is not this one.
        if (!changes || !changes->isEmpty() || platform.requestCount("GET", "/api/projects/p1/docs/content") != 0)
            return failed;
        return longest;
    });
}

// The fastest of five paints of the calendar's body in `view` with `count` items, as its test lays them out.
inline double calendarPaint(FakePlatform &platform, standups::CalView view, int count)
{
    using standups::CalView;
    const QDate today(2026, 3, 5);
    // The month starts on the Monday of the week that holds 1 March and spans six weeks, 23
    // February to 5 April. The week starts on Monday 2 March, and the remaining case runs 28 days
    // from today.
    const QDate first = view == CalView::month ? QDate(2026, 2, 23) : view == CalView::week ? QDate(2026, 3, 2) : today;
    const int days = view == CalView::month ? 42 : view == CalView::week ? 7 : 28;
    Json items = Json::array();
    for (int i = 0; i < count; ++i) {
        // Items are dealt out one per day in turn: in a week, items 0 and 7 both fall on Monday.
        const QDate day = first.addDays(i % days);
        const std::string id = std::to_string(i);
        // Every second item of a month is a task. As 42 is even, a given day gets only tasks or
        // only meetings: items 1 and 43 are both tasks on 24 February.
        if (view == CalView::month && i % 2) {
            items.push_back(Json{{"kind", "task"}, {"id", "t" + id}, {"title", "Задача t" + id}, {"due_date", day.toString(Qt::ISODate).toStdString()},
                                 {"mine", false}, {"status", "open"}, {"assignee", "Аня"}, {"project", "Сайт"}, {"color", "#E53935"}});
            continue;
        }
        const QString at = day.toString(Qt::ISODate) + QLatin1Char('T');
        // Each full round of days starts five minutes later: in a week, items 0 to 6 start at
        // 08:00 and item 7 at 08:05. After 120 rounds the time wraps, so the last start is 17:55
        // and the half-hour meeting ends on the same day.
        const QTime start = QTime(8, 0).addSecs(60 * 5 * ((i / days) % 120));
        items.push_back(Json{{"kind", "meeting"}, {"id", "m" + id}, {"title", "Встреча m" + id},
                             {"start", QString(at + start.toString(QStringLiteral("HH:mm:ss"))).toStdString()},
                             {"end", QString(at + start.addSecs(1800).toString(QStringLiteral("HH:mm:ss"))).toStdString()},
                             {"status", "scheduled"}, {"color", "#1E88E5"}, {"team", {{"name", "Ядро"}}}});
    }
    platform.replyJson("GET", "/api/standups/calendar", 200, Json{{"items", items}});
    StandupCalendarState::Services services = StandupCalendarState::Services::global();
    // Set before the calendar is built, so that its today matches the dates the items were laid
    // on, whatever the real date.
    services.today = [today] { return today; };
    QScrollArea host;
    host.setWidgetResizable(true);
    auto *calendar = new StandupCalendar(QString(), false, services);
    // The scroll area takes ownership, so the calendar is deleted with host.
    host.setWidget(calendar);
    host.resize(1100, 800);
    host.show();
    if (calendar->state()->view() != view)
        calendar->state()->setView(view);
    // A month is asked for at most one area per day cell: 1000 items need 42, and 10 need 10.
    // Other views need one for each item.
    const qsizetype areas = view == CalView::month ? std::min(count, 42) : count;
    // Without this wait the paints could be timed on a body that has no items yet.
    if (!testenv::waitFor([&] { return calendar->state()->items().size() == count && calendar->body()->hits().size() >= areas; }, 30000)
        || !testenv::queuedRun())
        return failed;
    std::vector<double> paints;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer clock;
        clock.start();
        // repaint paints before it returns, while update would only queue the paint and leave the
        // clock with nothing to measure.
        calendar->body()->repaint();
        // Nanoseconds to milliseconds with the fraction kept: 2500000 gives 2.5.
        paints.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    return *std::min_element(paints.begin(), paints.end());
}

// The longest frame while the job console streams one line of `length` bytes to its end.
inline double jobConsoleLine(FakePlatform &platform, int length)
{
    const QByteArray output(length, 'a');
    // A quarter of the line, but at least 1: a length of 1000 gives 250, and 3 gives 1 where the
    // division alone gives 0.
    platform.reply("GET", QStringLiteral("/api/projects/p3/jobs/runs/r10/logs"), FakeReply(200, output).chunked(std::max(length / 4, 1)));
    auto console = std::make_unique<JobConsole>(QStringLiteral("p3"), Json{{"id", "r10"}, {"name", "big"}, {"env", "dev"}});
    console->show();
    // Created after the console is shown, so building the window is not counted.
    UiStallMeter meter;
    // The end of the stream is not enough: the output must also have caught up with the tail the
    // state holds.
    const bool ended = testenv::waitFor([&] { return console->state()->ended() && console->output()->shownText() == console->state()->tail(); }, 120000);
    const double longest = double(meter.longest());
    // A stream that ended short of the full line is a failure, not a fast figure.
    return ended && console->state()->received() == output.size() ? longest : failed;
}

// The longest frame while the component log dialog opens a log with one line of `length` bytes.
inline double componentLogLine(FakePlatform &platform, int length)
{
    // `length` counts only the x's: 1000 makes a first line of 1006 characters.
    const std::string line = "start " + std::string(std::size_t(length), 'x') + "\nlast line";
    platform.reply("GET", QStringLiteral("/api/projects/p2/errors/log"), FakeReply::json(200, Json{{"pod", "api-7d9"}, {"log", line}}));
    // Created before the dialog, so that building it counts too.
    UiStallMeter meter;
    const std::unique_ptr<QDialog> dialog(componentLogDialog(QStringLiteral("p2"), QStringLiteral("dev"), QStringLiteral("api")));
    dialog->show();
    auto *view = dialog->findChild<BoundedTextView *>(QStringLiteral("componentLogText"));
    // The view is tested first because the wait reads through it.
    if (!view || !testenv::waitFor([view] { return view->isVisible() && !view->text().isEmpty(); }, 120000) || !testenv::queuedRun(30000))
        return failed;
    return double(meter.longest());
}

} // namespace figures
