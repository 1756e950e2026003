#include "core/app_settings.h"
#include "core/detached.h"
#include "core/poller.h"
#include "layout_check.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/bounded_text_view.h"
#include "ui/infra/component_log_state.h"
#include "ui/infra/component_log_view.h"
#include "ui/infra/infra_screen.h"
#include "ui/infra/infra_screen_state.h"

#include "fake_platform.h"
#include "queued_run.h"
#include "round_trip.h"
#include "screenshots.h"
#include "shown_widgets.h"
#include "test_env.h"
#include "ui_stall.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

#include <memory>

namespace {

using namespace std::chrono_literals;

Json parsedJson(const char *text) { return Json::parse(text); }
QString jsonText(const Json &value) { return QString::fromUtf8(json::dump(value)); }

const QString cardsBase = QStringLiteral("/api/projects/p2");
QString route(const char *path) { return cardsBase + QString::fromUtf8(path); }

const char *const secretPassword = "Xq9-s3cret";

const char *const threeServices = R"({"items": [
    {"name": "db", "kind": "postgres", "size_gb": 5, "backup": true, "ready": true, "phase": "", "instances": 1, "host": "db",
     "port": 5432, "database": "shop", "user": "app", "url": "postgres:\/\/app:Xq9-s3cret@db.dev:5432/shop"},
    {"name": "db2", "kind": "postgres", "size_gb": 10, "backup": false, "phase": "Provisioning", "url": "postgres:\/\/db2.dev:5432/x"},
    {"name": "cache", "kind": "redis", "memory_mb": 256, "persist": false, "ready": true, "url": "redis:\/\/:Xq9-s3cret@cache.dev:6379"}]})";

QPushButton *visibleButton(QWidget *root, const QString &text, int index = 0)
{
    int seen = 0;
    for (QPushButton *button : root->findChildren<QPushButton *>())
        if (button->text() == text && button->isVisibleTo(root) && seen++ == index)
            return button;
    return nullptr;
}

// Every message the program logs during a test, to look for secrets in.
QStringList &loggedLines()
{
    static QStringList lines;
    return lines;
}

QtMessageHandler previousHandler = nullptr;

void keepLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    loggedLines() << message;
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

// The infrastructure tab's builds, server errors and services cards, driven through the state against the
// fake platform, the pollers on a test clock, and the cards under the layout check.
class TestInfraCards : public QObject {
    Q_OBJECT

    FakePlatform platform;
    AppSettings *settings = nullptr;
    Project project{.id = QStringLiteral("p2"), .slug = QStringLiteral("cards")};
    bool confirmYes = true;
    QStringList confirmed;

    InfraScreenState::Ui ui()
    {
        InfraScreenState::Ui out;
        out.confirm = [this](QString title, QString) -> QCoro::Task<bool> {
            confirmed << title;
            co_return confirmYes;
        };
        return out;
    }

    std::unique_ptr<InfraScreenState> loadedState(const Json &membership = Json{{"permission", "admin"}})
    {
        auto state = std::make_unique<InfraScreenState>(project, membership, ui(), InfraScreenState::Services{settings, nullptr});
        testenv::awaitVoid(state->load());
        return state;
    }

    void replies()
    {
        platform.clearReplies();
        platform.replyJson("GET", route("/deploy"), 200, parsedJson(R"({"exists": true})"));
        for (const char *path : {"/components", "/domains", "/jobs", "/repo", "/errors", "/builds"})
            platform.replyJson("GET", route(path), 200, Json::object());
        platform.replyJson("GET", route("/services"), 200, parsedJson(threeServices));
        platform.replyJson("GET", route("/files"), 200, parsedJson(R"({"available": false})"));
    }

    void setSection(const QString &value) { QVERIFY(testenv::awaitVoid(settings->setInfraSection(value))); }

    static Json errorsRecord()
    {
        Json items = Json::array();
        for (int at = 0; at < 100; ++at) {
            const char *env = at < 45 ? "dev" : at < 90 ? "prod" : "platform";
            items.push_back(Json{{"env", env}, {"occurred_at", "2026-12-17T10:0" + std::to_string(at % 10) + ":00Z"}, {"status", 502},
                                 {"path", "/api/orders/" + std::to_string(at)}, {"message", "upstream timed out"},
                                 {"component", at == 90 ? "web" : (at % 2 ? "api" : "")}, {"reached_app", at % 3 == 0},
                                 {"source", at % 4 == 0 ? "nginx" : "app"}, {"seen", at % 5 == 0}});
        }
        return Json{{"items", items},
                    {"counts", {{"dev", {{"total", 312}, {"unseen", 3}}}, {"prod", {{"total", 45}, {"unseen", 0}}}, {"platform", {{"total", 10}}}}}};
    }

private Q_SLOTS:
    void initTestCase()
    {
        applyTrelkTheme(false);
        settings = testenv::signedInTo(platform);
        QVERIFY(settings);
        previousHandler = qInstallMessageHandler(keepLine);
    }

    void cleanupTestCase()
    {
        qInstallMessageHandler(previousHandler);
        // No password reached the log or telemetry in any of these tests.
        QVERIFY(!loggedLines().join(QLatin1Char('\n')).contains(QLatin1String(secretPassword)));
        QVERIFY(!jsonText(Telemetry::queued()).contains(QLatin1String(secretPassword)));
    }

    void init()
    {
        replies();
        platform.clearRequests();
        confirmYes = true;
        confirmed.clear();
        setSection(QStringLiteral("dev"));
    }

    void deployedVersion_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QString>("text");
        QTest::newRow("ahead 1") << QByteArray(R"({"label": "1.4", "ahead": 1})") << "версия 1.4 и 1 коммит сверху";
        QTest::newRow("ahead 3") << QByteArray(R"({"label": "1.4", "ahead": 3})") << "версия 1.4 и 3 коммита сверху";
        QTest::newRow("ahead 11") << QByteArray(R"({"label": "1.4", "ahead": 11})") << "версия 1.4 и 11 коммитов сверху";
        QTest::newRow("ahead 21") << QByteArray(R"({"label": "1.4", "ahead": 21})") << "версия 1.4 и 21 коммит сверху";
        QTest::newRow("ahead 25") << QByteArray(R"({"label": "1.4", "ahead": 25})") << "версия 1.4 и 25 коммитов сверху";
        QTest::newRow("switched wins") << QByteArray(R"({"label": "1.4", "ahead": 3, "switched": true})") << "версия 1.4 (dev переключён на неё)";
        QTest::newRow("label alone") << QByteArray(R"({"label": "1.4"})") << "версия 1.4";
        QTest::newRow("commit without label") << QByteArray(R"({"commit": "0123456789abcdef0123456789abcdef01234567"})") << "коммит 01234567 (без версии)";
        QTest::newRow("nothing") << QByteArray("{}") << "";
    }

    void deployedVersion()
    {
        QFETCH(QByteArray, version);
        QFETCH(QString, text);
        QCOMPARE(deployedVersionText(Json::parse(version.toStdString())), text);
    }

    void phase_data()
    {
        QTest::addColumn<QByteArray>("builds");
        QTest::addColumn<QString>("phase");
        QTest::newRow("running 42.7") << QByteArray(R"({"builds": {"dev": {"web": {"outcome": "success"}, "api": {"outcome": "running", "percent": 42.7}}}})")
                                      << "собирается 42%";
        QTest::newRow("running, no number") << QByteArray(R"({"builds": {"dev": {"api": {"outcome": "running", "percent": "x"}}}})") << "собирается";
        QTest::newRow("queued") << QByteArray(R"({"builds": {"dev": {"api": {"outcome": "queued"}, "web": "junk"}}})") << "в очереди";
        QTest::newRow("other environment") << QByteArray(R"({"builds": {"prod": {"api": {"outcome": "running"}}}})") << "";
    }

    void phase()
    {
        QFETCH(QByteArray, builds);
        QFETCH(QString, phase);
        QCOMPARE(buildPhaseOf(Json::parse(builds.toStdString()), QStringLiteral("dev")), phase);
    }

    void buildsPollWhileActive()
    {
        Poller::TestClock clock;
        setSection(QStringLiteral("local"));
        const auto active = [](int n) { return Json{{"active", {{"dev", true}}}, {"n", n}}; };
        const auto shown = [](const InfraScreenState &state) { return json::integer(state.builds().record(), "n"); };
        platform.replyJson("GET", route("/builds"), 200, active(1));
        auto state = loadedState();
        QVERIFY(state->builds().polling());
        QCOMPARE(platform.requestCount("GET", route("/builds")), 1);
        platform.replyJson("GET", route("/builds"), 200, active(2));
        clock.advance(5s);
        QTRY_COMPARE(shown(*state), 2);
        // A reply slower than the poll: the next tick does not ask again while it is out.
        platform.reply("GET", route("/builds"), FakeReply::json(200, active(3)).withDelay(300));
        clock.advance(5s);
        QVERIFY(platform.waitForRequests("GET", route("/builds"), 3));
        clock.advance(5s);
        QTRY_COMPARE(shown(*state), 3);
        platform.replyJson("GET", route("/builds"), 200, parsedJson(R"({"active": {"dev": false}, "n": 4})"));
        clock.advance(5s);
        QTRY_COMPARE(shown(*state), 4);
        // The next tick's poll went out after the one skipped: by its reply, a poll the skipped tick sent has come.
        QVERIFY(testenv::roundTrip(platform));
        QCOMPARE(platform.requestCount("GET", route("/builds")), 4);
        QVERIFY(!state->builds().polling());
        clock.advance(20s);
        QVERIFY(testenv::roundTrip(platform));
        QCOMPARE(platform.requestCount("GET", route("/builds")), 4);
    }

    void pollEndsWithTheScreen()
    {
        Poller::TestClock clock;
        platform.replyJson("GET", route("/builds"), 200, parsedJson(R"({"active": {"prod": true}})"));
        auto state = loadedState();
        QVERIFY(state->builds().polling());
        state.reset();
        clock.advance(10s);
        QVERIFY(testenv::roundTrip(platform));
        QCOMPARE(platform.requestCount("GET", route("/builds")), 1);
    }

    void buildButton_data()
    {
        QTest::addColumn<QString>("env");
        QTest::addColumn<QString>("permission");
        QTest::addColumn<QByteArray>("canRun");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("prod, admin, no can_run") << "prod" << "admin" << QByteArray("{}") << true;
        QTest::newRow("prod, editor, no can_run") << "prod" << "edit" << QByteArray("{}") << false;
        QTest::newRow("dev, editor, no can_run") << "dev" << "edit" << QByteArray("{}") << true;
        QTest::newRow("prod, admin, refused") << "prod" << "admin" << QByteArray(R"({"prod": false})") << false;
    }

    void buildButton()
    {
        QFETCH(QString, env);
        QFETCH(QString, permission);
        QFETCH(QByteArray, canRun);
        QFETCH(bool, enabled);
        setSection(env);
        Json builds = parsedJson(R"({"enabled": true, "builds": {"dev": {"web": {"outcome": "success", "number": 7}}}})");
        builds["can_run"] = Json::parse(canRun.toStdString());
        platform.replyJson("GET", route("/builds"), 200, builds);
        InfraScreen screen(project, Json{{"permission", json::str(permission)}}, nullptr);
        QTRY_VERIFY(screen.state()->loaded());
        QPushButton *run = nullptr;
        QTRY_VERIFY((run = screen.findChild<QPushButton *>(QStringLiteral("infraBuildRun"))));
        QCOMPARE(run->text(), env == QLatin1String("prod") ? QStringLiteral("Выложить prod") : QStringLiteral("Собрать dev"));
        QCOMPARE(run->isEnabled(), enabled);
        QCOMPARE(run->toolTip(), enabled ? QString() : QStringLiteral("Выкладку в prod запускает админ проекта"));
    }

    void runningBuildShowsItsPercent()
    {
        platform.replyJson("GET", route("/builds"), 200,
                           parsedJson(R"({"enabled": true, "builds": {"dev": {"api": {"outcome": "running", "percent": 42.7, "stage": "tests"}}},
                                          "versions": {"dev": {"label": "2.0", "ahead": 2}}})"));
        InfraScreen screen(project, Json{{"permission", "edit"}}, nullptr);
        QTRY_VERIFY(screen.state()->loaded());
        QPushButton *run = nullptr;
        QTRY_VERIFY((run = screen.findChild<QPushButton *>(QStringLiteral("infraBuildRun"))));
        QCOMPARE(run->text(), QStringLiteral("Собирается 42%…"));
        QVERIFY(!run->isEnabled());
        const QStringList texts = testui::shownTexts<QLabel, QPushButton>(&screen);
        QVERIFY(texts.contains(QStringLiteral("идёт 42%")));
        QVERIFY(texts.contains(QStringLiteral("Последняя сборка каждого компонента в выбранном окружении. Выложено: версия 2.0 и 2 коммита сверху.")));
    }

    void ciNotSetUp()
    {
        platform.replyJson("GET", route("/builds"), 200, parsedJson(R"({"enabled": false, "builds": {"dev": {"api": {"outcome": "success"}}}})"));
        InfraScreen screen(project, Json{{"permission", "admin"}}, nullptr);
        QTRY_VERIFY(screen.state()->loaded());
        QTRY_VERIFY((testui::shownTexts<QLabel, QPushButton>(&screen)).contains(QStringLiteral("CI не настроен на платформе — собирать нечем.")));
        QVERIFY(!screen.findChild<QPushButton *>(QStringLiteral("infraBuildRun")));
    }

    void startingABuild()
    {
        Poller::TestClock clock;
        platform.replyJson("GET", route("/builds"), 200, parsedJson(R"({"enabled": true, "versions": {"dev": {"label": "1"}}})"));
        auto state = loadedState();
        QVERIFY(!state->builds().polling());
        platform.replyJson("POST", route("/builds/dev"), 200, parsedJson(R"({"builds": {"dev": {"api": {"outcome": "queued"}}}})"));
        QVERIFY(testenv::awaitVoid(state->builds().runBuild()));
        QCOMPARE(jsonText(platform.lastRequest("POST", route("/builds/dev")).json()), jsonText(Json::object()));
        QCOMPARE(jsonText(state->builds().record()),
                 jsonText(parsedJson(R"({"enabled": true, "versions": {"dev": {"label": "1"}}, "builds": {"dev": {"api": {"outcome": "queued"}}},
                                        "active": {"dev": true}})")));
        QCOMPARE(state->note(), QStringLiteral("Сборка dev взята в работу — статус обновляется сам"));
        QVERIFY(state->builds().polling());
    }

    void aFailedStart()
    {
        platform.replyJson("GET", route("/builds"), 200, parsedJson(R"({"enabled": true})"));
        platform.replyJson("POST", route("/builds/dev"), 409, parsedJson(R"({"detail": "Сборка уже идёт"})"));
        InfraScreen screen(project, Json{{"permission", "edit"}}, nullptr);
        QTRY_VERIFY(screen.state()->loaded());
        QVERIFY(testenv::awaitVoid(screen.state()->builds().runBuild()));
        QCOMPARE(screen.state()->error(), QStringLiteral("Сборка уже идёт"));
        QCOMPARE(jsonText(screen.state()->builds().record()), jsonText(parsedJson(R"({"enabled": true})")));
        QTRY_VERIFY(screen.findChild<QPushButton *>(QStringLiteral("infraBuildRun")) && screen.findChild<QPushButton *>(QStringLiteral("infraBuildRun"))->isEnabled());
    }

    void errorGroups()
    {
        platform.replyJson("GET", route("/errors"), 200, errorsRecord());
        InfraScreen screen(project, Json{{"permission", "view"}}, nullptr);
        InfraScreenState *state = screen.state();
        QTRY_VERIFY(state->loaded());
        QCOMPARE(state->errors().errorsFor(QStringLiteral("dev")).size(), 45);
        QCOMPARE(state->errors().errorTotal(QStringLiteral("dev")), 312);
        QCOMPARE(state->errors().errorTotal(QStringLiteral("platform")), 10);
        platform.clearRequests();
        QVERIFY(testenv::awaitVoid(state->errors().toggleErrors(QStringLiteral("prod"))));
        QVERIFY(testenv::roundTrip(platform));
        QCOMPARE(platform.requests().size(), 0);
        QVERIFY(testenv::awaitVoid(state->errors().toggleErrors(QStringLiteral("dev"))));
        QCOMPARE(state->errors().openErrors(), QStringLiteral("dev"));
        QCOMPARE(platform.lastRequest("POST", route("/errors/seen")).query().queryItemValue(QStringLiteral("env")), QStringLiteral("dev"));
        QCOMPARE(platform.requestCount("GET", route("/errors")), 1);
        QTRY_COMPARE(screen.findChildren<QFrame *>(QStringLiteral("infraErrorRow")).size(), 30);
        QVERIFY((testui::shownTexts<QLabel, QPushButton>(&screen)).contains(QStringLiteral("ошибок: 312")));
        QVERIFY((testui::shownTexts<QLabel, QPushButton>(&screen)).contains(QStringLiteral("+3")));
        // Dev rows with a component have their console; those without have none.
        int consoles = 0;
        for (QPushButton *button : screen.findChildren<QPushButton *>())
            consoles += button->text() == QStringLiteral("консоль");
        QCOMPARE(consoles, 15);
        platform.clearRequests();
        QVERIFY(testenv::awaitVoid(state->errors().toggleErrors(QStringLiteral("dev"))));
        QVERIFY(state->errors().openErrors().isEmpty());
        QVERIFY(testenv::roundTrip(platform));
        QCOMPARE(platform.requests().size(), 0);
        // The platform group's one error with a component offers no console.
        QVERIFY(testenv::awaitVoid(state->errors().toggleErrors(QStringLiteral("platform"))));
        QTRY_COMPARE(screen.findChildren<QFrame *>(QStringLiteral("infraErrorRow")).size(), 10);
        consoles = 0;
        for (QPushButton *button : screen.findChildren<QPushButton *>())
            consoles += button->text() == QStringLiteral("консоль") && button->isVisibleTo(&screen);
        QCOMPARE(consoles, 0);
    }

    void aFailedSeenMarkStillRereads()
    {
        platform.replyJson("GET", route("/errors"), 200, errorsRecord());
        platform.replyJson("POST", route("/errors/seen"), 500, Json::object());
        auto state = loadedState();
        QVERIFY(testenv::awaitVoid(state->errors().toggleErrors(QStringLiteral("dev"))));
        QCOMPARE(platform.requestCount("POST", route("/errors/seen")), 1);
        QCOMPARE(platform.requestCount("GET", route("/errors")), 2);
        QVERIFY(state->error().isEmpty());
    }

    void componentLog_data()
    {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("title");
        QTest::newRow("lines") << FakeReply::json(200, parsedJson(R"({"pod": "api-7d9", "log": "line 1\nline 2"})")) << "line 1\nline 2" << "api · dev · api-7d9";
        QTest::newRow("empty log") << FakeReply::json(200, parsedJson(R"({"pod": "api-7d9", "log": ""})")) << "(пусто)" << "api · dev · api-7d9";
        QTest::newRow("no pod") << FakeReply::json(200, parsedJson(R"({"log": "x"})")) << "x" << "api · dev · —";
        QTest::newRow("refused") << FakeReply::json(503, parsedJson(R"({"detail": "Под не найден"})")) << "Под не найден" << "api · dev · —";
    }

    void componentLog()
    {
        QFETCH(FakeReply, reply);
        QFETCH(QString, log);
        QFETCH(QString, title);
        platform.reply("GET", route("/errors/log"), reply);
        ComponentLogState console(project.id, QStringLiteral("dev"), QStringLiteral("api"));
        QVERIFY(testenv::awaitVoid(console.load()));
        QCOMPARE(*console.log(), log);
        QCOMPARE(console.title(), title);
        const QUrlQuery query = platform.lastRequest("GET", route("/errors/log")).query();
        QCOMPARE(query.queryItemValue(QStringLiteral("component")), QStringLiteral("api"));
        QCOMPARE(query.queryItemValue(QStringLiteral("lines")), QStringLiteral("300"));
    }

    // The dialog shows a log with one very long line a piece at a time, its line in parts, without
    // stalling the window; "Скопировать" still gives the whole log.
    void aLongLineInTheComponentLog_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("a 256 KB line") << 256 * 1024;
        QTest::newRow("a 1 MB line") << 1024 * 1024;
    }
    void aLongLineInTheComponentLog()
    {
        QFETCH(int, length);
        const std::string line = "start " + std::string(std::size_t(length), 'x') + "\nlast line";
        platform.reply("GET", route("/errors/log"), FakeReply::json(200, Json{{"pod", "api-7d9"}, {"log", line}}));
        UiStallMeter meter;
        const std::unique_ptr<QDialog> dialog(componentLogDialog(project.id, QStringLiteral("dev"), QStringLiteral("api")));
        dialog->show();
        auto *view = dialog->findChild<BoundedTextView *>(QStringLiteral("componentLogText"));
        QTRY_VERIFY_WITH_TIMEOUT(view->isVisible() && !view->text().isEmpty(), 20000);
        QVERIFY(testenv::queuedRun());
        qInfo().noquote() << QStringLiteral("%1: the longest stall %2 ms").arg(QString::fromLatin1(QTest::currentDataTag())).arg(meter.longest());
        QVERIFY2(meter.longest() < stallBound(150), qPrintable(QStringLiteral("the UI thread stood still for %1 ms").arg(meter.longest())));
        QVERIFY(view->shownText().startsWith(QStringLiteral("start xxx")));
        QVERIFY(view->shownLength() <= BoundedTextView::pieceChars);
        QTextDocument *document = view->editor()->document();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            QVERIFY(block.length() - 1 <= BoundedTextView::partChars);
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("Скопировать"))
                button->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromStdString(line));
    }

    void defaultNames()
    {
        auto state = loadedState();
        state->services().askService(QStringLiteral("postgres"));
        QCOMPARE(jsonText(*state->services().newService()), jsonText(parsedJson(R"({"name": "db3", "kind": "postgres", "size_gb": 5, "backup": true})")));
        platform.replyJson("GET", route("/services"), 200, parsedJson(R"({"items": []})"));
        auto empty = loadedState();
        empty->services().askService(QStringLiteral("redis"));
        QCOMPARE(jsonText(*empty->services().newService()), jsonText(parsedJson(R"({"name": "cache", "kind": "redis", "memory_mb": 256, "persist": false})")));
        // A size that is no number keeps the one before.
        empty->services().askService(QStringLiteral("postgres"));
        empty->services().setNewServiceSize(QStringLiteral("x"));
        QCOMPARE(jsonText((*empty->services().newService())["size_gb"]), QStringLiteral("5"));
        empty->services().setNewServiceSize(QStringLiteral(" 12 "));
        QCOMPARE(jsonText((*empty->services().newService())["size_gb"]), QStringLiteral("12"));
    }

    void masking()
    {
        auto state = loadedState();
        const QList<Json> list = state->services().list();
        QCOMPARE(state->services().shownUrl(list[0]), QStringLiteral("postgres://app:••••••@db.dev:5432/shop"));
        QCOMPARE(state->services().shownUrl(list[1]), QStringLiteral("postgres://db2.dev:5432/x"));
        QCOMPARE(state->services().shownUrl(list[2]), QStringLiteral("redis://:••••••@cache.dev:6379"));
        state->services().toggleShownService(QStringLiteral("db"));
        QCOMPARE(state->services().shownUrl(list[0]), QStringLiteral("postgres://app:Xq9-s3cret@db.dev:5432/shop"));
        state->services().toggleShownService(QStringLiteral("cache"));
        QCOMPARE(state->services().shownUrl(list[0]), QStringLiteral("postgres://app:••••••@db.dev:5432/shop"));
        QCOMPARE(state->services().shownUrl(list[2]), QStringLiteral("redis://:Xq9-s3cret@cache.dev:6379"));
        state->services().toggleShownService(QStringLiteral("cache"));
        QCOMPARE(state->services().shownUrl(list[2]), QStringLiteral("redis://:••••••@cache.dev:6379"));
    }

    void copyWhileMasked()
    {
        InfraScreen screen(project, Json{{"permission", "view"}}, nullptr);
        QTRY_VERIFY(screen.state()->loaded());
        QTRY_VERIFY(visibleButton(&screen, QStringLiteral("Скопировать")));
        QVERIFY(!(testui::shownTexts<QLabel, QPushButton>(&screen)).join(QLatin1Char('\n')).contains(QLatin1String(secretPassword)));
        visibleButton(&screen, QStringLiteral("Скопировать"))->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("postgres://app:Xq9-s3cret@db.dev:5432/shop"));
        QCOMPARE(screen.state()->note(), QStringLiteral("Строка подключения скопирована"));
        // A viewer shows and copies, and changes nothing.
        const QStringList texts = testui::shownTexts<QLabel, QPushButton>(&screen);
        QVERIFY(texts.contains(QStringLiteral("Показать пароль")));
        for (const char *absent : {"PostgreSQL", "Redis", "Сменить пароль", "Снять дамп", "Убрать"})
            QVERIFY2(!visibleButton(&screen, QString::fromUtf8(absent)), absent);
        QGuiApplication::clipboard()->clear();
    }

    void creatingAService_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("sent");
        QTest::newRow("capitals and blanks") << "  DB4 " << true;
        QTest::newRow("blanks only") << "   " << false;
    }

    void creatingAService()
    {
        QFETCH(QString, typed);
        QFETCH(bool, sent);
        platform.replyJson("PUT", route("/services"), 200, parsedJson(R"({"applying": true})"));
        auto state = loadedState();
        state->services().askService(QStringLiteral("postgres"));
        state->services().setNewServiceName(typed);
        QVERIFY(testenv::awaitVoid(state->services().createService()));
        QVERIFY(testenv::roundTrip(platform));
        QCOMPARE(platform.requestCount("PUT", route("/services")), sent ? 1 : 0);
        QCOMPARE(bool(state->services().newService()), !sent);
        if (!sent)
            return;
        const Json body = platform.lastRequest("PUT", route("/services")).json();
        QCOMPARE(jsonText(body), jsonText(parsedJson(R"({"services": [
            {"name": "db", "kind": "postgres", "size_gb": 5, "backup": true},
            {"name": "db2", "kind": "postgres", "size_gb": 10, "backup": false},
            {"name": "cache", "kind": "redis", "memory_mb": 256, "persist": false},
            {"name": "db4", "kind": "postgres", "size_gb": 5, "backup": true}]})")));
        QCOMPARE(state->note(), QStringLiteral("Применяю: база поднимется в кластере через минуту"));
        QCOMPARE(platform.requestCount("GET", route("/services")), 2);
    }

    void removingOneOfThree()
    {
        platform.replyJson("PUT", route("/services"), 200, Json::object());
        auto state = loadedState();
        QVERIFY(testenv::awaitVoid(state->services().removeService(state->services().list()[1])));
        QCOMPARE(confirmed, QStringList{QStringLiteral("Убрать сервис «db2»?")});
        QCOMPARE(jsonText(platform.lastRequest("PUT", route("/services")).json()), jsonText(parsedJson(R"({"services": [
            {"name": "db", "kind": "postgres", "size_gb": 5, "backup": true},
            {"name": "cache", "kind": "redis", "memory_mb": 256, "persist": false}]})")));
        QCOMPARE(state->note(), QStringLiteral("Сохранено — базы поднимутся при создании инфраструктуры"));
    }

    void dumpAndPassword()
    {
        platform.replyJson("POST", route("/services/db/dump"), 200, parsedJson(R"({"path": "/data/dumps/db.sql.gz"})"));
        platform.replyJson("POST", route("/services/db/rotate"), 200, Json::object());
        auto state = loadedState();
        QVERIFY(testenv::awaitVoid(state->services().dumpService(state->services().list()[0])));
        QCOMPARE(state->note(), QStringLiteral("Дамп снимается: /data/dumps/db.sql.gz — появится в файлах тома"));
        QCOMPARE(platform.lastRequest("POST", route("/services/db/dump")).query().queryItemValue(QStringLiteral("env")), QStringLiteral("dev"));
        QVERIFY(testenv::awaitVoid(state->services().rotateService(state->services().list()[0])));
        QCOMPARE(confirmed, QStringList{QStringLiteral("Сменить пароль «db»?")});
        QCOMPARE(state->note(), QStringLiteral("Пароль сменён — перезапустите компоненты"));
        QCOMPARE(platform.requestCount("GET", route("/services")), 2);
    }

    void aFailedSaveKeepsTheForm()
    {
        platform.replyJson("PUT", route("/services"), 422, parsedJson(R"({"detail": "Имя занято"})"));
        InfraScreen screen(project, Json{{"permission", "edit"}}, nullptr);
        InfraScreenState *state = screen.state();
        QTRY_VERIFY(state->loaded());
        state->services().askService(QStringLiteral("redis"));
        QLineEdit *name = nullptr;
        QTRY_VERIFY((name = screen.findChild<QLineEdit *>(QStringLiteral("serviceName"))));
        name->setText(QStringLiteral("Sessions"));
        screen.findChild<QLineEdit *>(QStringLiteral("serviceSize"))->setText(QStringLiteral("512"));
        QVERIFY(testenv::awaitVoid(state->services().createService()));
        QVERIFY(state->services().newService());
        QCOMPARE(json::string(*state->services().newService(), "name"), QStringLiteral("Sessions"));
        QCOMPARE(state->services().newServiceError(), QStringLiteral("Имя занято"));
        QVERIFY(state->error().isEmpty());
        QTRY_VERIFY(screen.findChild<QLabel *>(QStringLiteral("serviceFormError")));
        QCOMPARE(screen.findChild<QLineEdit *>(QStringLiteral("serviceName"))->text(), QStringLiteral("Sessions"));
        QCOMPARE(screen.findChild<QLineEdit *>(QStringLiteral("serviceSize"))->text(), QStringLiteral("512"));
    }

    void typingIsNotRebuilt()
    {
        Poller::TestClock clock;
        platform.replyJson("GET", route("/builds"), 200, parsedJson(R"({"active": {"dev": true}})"));
        InfraScreen screen(project, Json{{"permission", "edit"}}, nullptr);
        QTRY_VERIFY(screen.state()->loaded());
        screen.state()->services().askService(QStringLiteral("postgres"));
        QPointer<QLineEdit> name;
        QTRY_VERIFY((name = screen.findChild<QLineEdit *>(QStringLiteral("serviceName"))));
        name->setText(QStringLiteral("orders"));
        clock.advance(5s);
        QVERIFY(platform.waitForRequests("GET", route("/builds"), 2));
        QVERIFY(testenv::roundTrip(platform));
        testenv::queuedRun();
        QVERIFY(name);
        QCOMPARE(name->text(), QStringLiteral("orders"));
    }

    void cardsLayout()
    {
        platform.replyJson("GET", route("/errors"), 200, errorsRecord());
        platform.replyJson("GET", route("/builds"), 200,
                           parsedJson(R"({"enabled": true, "builds": {"dev": {"api": {"outcome": "running", "percent": 12, "stage": "a very long stage name that goes on and on past the width of the row"},
                                          "web": {"outcome": "failure", "number": 41, "status_text": "tests failed", "url": "https:\/\/ci.example/41"}}},
                                          "versions": {"dev": {"label": "2.1", "ahead": 5}}})"));
        InfraScreen screen(project, Json{{"permission", "admin"}}, nullptr);
        QTRY_VERIFY(screen.state()->loaded());
        QVERIFY(testenv::awaitVoid(screen.state()->errors().toggleErrors(QStringLiteral("dev"))));
        screen.state()->services().askService(QStringLiteral("postgres"));
        screen.state()->services().toggleShownService(QStringLiteral("db"));
        QTRY_VERIFY(screen.findChild<QLineEdit *>(QStringLiteral("serviceName")));
        LAYOUT_CHECK(&screen, layoutcheck::windowSize, QStringLiteral("infrastructure cards"));
        screen.resize(layoutcheck::windowSize);
        testshots::shoot(&screen, QStringLiteral("infra-cards"));
    }
};

TRELK_TEST_MAIN(TestInfraCards)
#include "test_infra_cards.moc"
