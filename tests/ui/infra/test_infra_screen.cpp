/*
 * Runs Qt Test slots against a fake HTTP platform and checks which requests the infrastructure
 * state sends, in what order, and what it shows afterwards. Before each row, init() restores the
 * canned replies, the dialog answers and the stored section; a test then overrides what it needs,
 * builds a state with loaded() and awaits one of its coroutines. The state's dialogs are replaced
 * by coroutines that read members of the test object, so a test steers a dialog by setting a
 * member before the call. A few tests build the real screen or the real editor dialog instead and
 * inspect their widgets. Replies that must fail or differ only after the load have to be
 * registered after loaded() returns.
 */
#include "core/app_settings.h"
#include "core/detached.h"
#include "layout_check.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/infra/infra_screen.h"
#include "ui/infra/infra_screen_state.h"

#include "fake_platform.h"
#include "round_trip.h"
#include "screenshots.h"
#include "test_env.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QRegularExpression>
#include <QTest>

#include <memory>

// A column's value of the current row, where a named local would only be read once.
#define FETCHED(Type, name) (*static_cast<Type *>(QTest::qData(#name, ::qMetaTypeId<Type>())))

namespace {

using Draft = InfraComponents::ComponentDraft;
using DomainDraft = InfraDomains::DomainDraft;

Json js(const char *text) { return Json::parse(text); }

const QString base = QStringLiteral("/api/projects/p1");
// Full path of a project resource; readPaths() and manifestSaved() cut the same prefix off again
// to compare short paths.
QString at(const char *path) { return base + QString::fromUtf8(path); }

// The two entries differ on purpose. "api" is a web component built from a path, with a secret
// that has only a digest, a plain variable without a "secret" flag, and one domain per
// environment. "jobs" is a worker run from an image, with no command, env, resources or domain, so
// defaults become visible once it is edited.
const char *const twoComponents = R"({"components": [
    {"name": "api", "kind": "web", "source": {"type": "build", "path": "api"}, "port": 8000,
     "command": ["npm", "start"], "env": [{"name": "TOKEN", "secret": true, "digest": "ab12"}, {"name": "MODE", "value": "fast"}],
     "resources": {"cpu_m": 500, "ram_mb": 256}},
    {"name": "jobs", "kind": "worker", "source": {"type": "image", "image": "reg.example/jobs:1"}, "port": 9000}],
  "primary": "api",
  "domains": [{"component": "api", "env": "prod", "host": "api.example.com"}, {"component": "api", "env": "dev", "host": "api.dev.example.com"}]})";

// Documents are compared as text, so a failed QCOMPARE prints both sides in full.
QString dumped(const Json &value) { return QString::fromUtf8(json::dump(value)); }

// isVisibleTo(root) asks whether a label would show if root were shown, so this also works on a
// screen that the test never shows.
QStringList labelTexts(QWidget *root)
{
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root))
            texts << label->text();
    return texts;
}

bool anyContains(const QStringList &texts, const QString &part)
{
    return std::any_of(texts.begin(), texts.end(), [&](const QString &text) { return text.contains(part); });
}

// The dialog of that name once it is shown.
QDialog *shownDialog(const QString &name)
{
    // Gives null until the dialog is both created and visible, which lets callers poll it with
    // QTRY_VERIFY.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->objectName() == name && top->isVisible())
            return qobject_cast<QDialog *>(top);
    return nullptr;
}

void clickText(QWidget *root, const QString &text)
{
    // Takes the first button with exactly this text, whether visible or not.
    for (QPushButton *button : root->findChildren<QPushButton *>())
        if (button->text() == text) {
            button->click();
            return;
        }
    // QFAIL records the failure but returns only from this helper, so the calling test runs on to
    // its next check.
    QFAIL(qPrintable(QStringLiteral("no button ") + text));
}

// Null means either no such button or a hidden one; rights() uses that to check that a control is
// absent.
QPushButton *buttonByTip(QWidget *root, const QString &tip)
{
    for (QPushButton *button : root->findChildren<QPushButton *>())
        if (button->toolTip() == tip && button->isVisibleTo(root))
            return button;
    return nullptr;
}

} // namespace

// The infrastructure tab's frame, components and domains, driven through its state against the fake
// platform with the dialogs answered by the test, and the screen itself under the layout check.
class TestInfraScreen : public QObject {
    Q_OBJECT

    FakePlatform platform;
    // Filled once by initTestCase() and shared by every test, so init() has to put the stored
    // section back each time.
    AppSettings *settings = nullptr;
    Project project{.id = QStringLiteral("p1"), .slug = QStringLiteral("shop")};

    // The dialogs' answers.
    bool confirmYes = true;
    // Titles of the confirmations asked, in order; a test compares the whole list, so an extra
    // question fails it too.
    QStringList confirmed;
    // Empty stands for a cancelled dialog.
    std::optional<QString> manifestAnswer;
    QString manifestShown;
    // Gets the draft and whether it is a new component. An unset function cancels the dialog, and
    // so does a returned nullopt.
    std::function<std::optional<Draft>(Draft, bool)> componentAnswer;
    std::function<std::optional<DomainDraft>(DomainDraft)> domainAnswer;
    // The draft as the state prefilled it, kept before domainAnswer changes a copy.
    std::optional<DomainDraft> domainOffered;

    // The lambdas capture this and read the answer members when called, so a test may set an
    // answer after the state exists. None of them awaits: a co_await would have them read the
    // captured pointer from the lambda object after resuming, and that object would then have to
    // be still alive.
    InfraScreenState::Ui ui()
    {
        InfraScreenState::Ui out;
        out.confirm = [this](QString title, QString) -> QCoro::Task<bool> {
            confirmed << title;
            co_return confirmYes;
        };
        out.editManifest = [this](QString text) -> QCoro::Task<std::optional<QString>> {
            manifestShown = text;
            co_return manifestAnswer;
        };
        out.editComponent = [this](Draft draft, bool isNew) -> QCoro::Task<std::optional<Draft>> {
            co_return componentAnswer ? componentAnswer(draft, isNew) : std::nullopt;
        };
        out.addDomain = [this](DomainDraft draft) -> QCoro::Task<std::optional<DomainDraft>> {
            domainOffered = draft;
            co_return domainAnswer ? domainAnswer(draft) : std::nullopt;
        };
        return out;
    }

    // Builds the state without loading it, for loaded() to finish.
    std::unique_ptr<InfraScreenState> stateFor(const Json &membership = Json{{"permission", "admin"}})
    {
        auto state = std::make_unique<InfraScreenState>(project, membership, ui(), InfraScreenState::Services{settings, nullptr});
        return state;
    }

    // A state after its first load.
    std::unique_ptr<InfraScreenState> loaded(const Json &membership = Json{{"permission", "admin"}})
    {
        auto state = stateFor(membership);
        // The result is not checked here, so a load that did not complete shows up only in the
        // caller's own assertions.
        testenv::awaitVoid(state->load());
        return state;
    }

    // Starts from an empty table and sets the answers of a project that is set up. Tests replace
    // single entries afterwards by registering the same method and path again.
    void standardReplies()
    {
        platform.clearReplies();
        platform.replyJson("GET", at("/deploy"), 200,
                           js(R"({"exists": true, "infra": {"repo": {"status": "done", "url": "git.example/x"}}, "manifest": {"name": "shop", "data_gb": 2},
                                  "source_doc": "infra.md"})"));
        platform.replyJson("GET", at("/components"), 200, js(twoComponents));
        // The bare 3 among the platform domains is not an object and must be skipped. Two platform
        // objects plus one custom domain leave the 3 hosts that screenLayout() counts.
        platform.replyJson("GET", at("/domains"), 200,
                           js(R"({"platform": [{"host": "api.dev.example.com", "env": "dev", "component": "api"}, 3, {"host": "p-101-dev.trelk.demo", "env": "dev", "component": "web"}],
                                  "custom": [{"host": "shop.example.org", "env": "prod", "component": "api"}], "dns_target": "1.2.3.4"})"));
        platform.replyJson("GET", at("/builds"), 200, Json::object());
        platform.replyJson("GET", at("/jobs"), 200, Json::object());
        platform.replyJson("GET", at("/repo"), 200, Json::object());
        platform.replyJson("GET", at("/errors"), 200, Json::object());
        // One service, so a list of size 1 shows that the environment's services were read.
        platform.replyJson("GET", at("/services"), 200, js(R"({"items": [{"name": "db", "kind": "postgres"}]})"));
        platform.replyJson("GET", at("/files"), 200, js(R"({"available": true, "items": []})"));
    }

    // Call it before building a state or screen, which pick their environment from the stored
    // value. As with clickText(), a failure here ends only the helper.
    void setSection(const QString &value) { QVERIFY(testenv::awaitVoid(settings->setInfraSection(value))); }

    // Duplicates are kept, so a path read twice makes the list longer and fails an exact
    // comparison. The query is not part of the path; tests check it through query().
    QStringList readPaths()
    {
        QStringList out;
        for (const FakeRequest &request : platform.requests())
            if (request.method == "GET")
                out << request.path.mid(base.size());
        // Sorted so that the comparison does not depend on the order in which parallel reads
        // arrive.
        out.sort();
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        applyTrelkTheme(false);
        settings = testenv::signedInTo(platform);
        // If this fails in initTestCase, Qt Test runs none of the test functions, so the others
        // may use settings without a check.
        QVERIFY(settings);
    }

    // Qt Test calls this before each data row, not just before each function, so no reply,
    // recorded request or answer carries over from one row to the next.
    void init()
    {
        standardReplies();
        platform.clearRequests();
        confirmYes = true;
        confirmed.clear();
        manifestAnswer.reset();
        manifestShown.clear();
        // An empty function, which ui() treats as a cancelled editor.
        componentAnswer = {};
        domainAnswer = {};
        domainOffered.reset();
        // Tests that say nothing about the section therefore start in "local", where the load
        // makes 7 reads.
        setSection(QStringLiteral("local"));
    }

    void rememberedEnvironment_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("env");
        QTest::addColumn<QStringList>("reads");
        // Read in any section. "prod" and "dev" add /files and /services, which makes the 9 that
        // refresh_data() expects.
        const QStringList seven{"/builds", "/components", "/deploy", "/domains", "/errors", "/jobs", "/repo"};
        QTest::newRow("prod") << "prod" << "prod" << (seven + QStringList{"/files", "/services"});
        QTest::newRow("dev") << "dev" << "dev" << (seven + QStringList{"/files", "/services"});
        // An empty or unknown stored word falls back to "local", which reads neither files nor
        // services.
        QTest::newRow("empty") << "" << "local" << seven;
        QTest::newRow("other word") << "x" << "local" << seven;
    }

    void rememberedEnvironment()
    {
        QFETCH(QString, stored);
        setSection(stored);
        auto state = loaded();
        QCOMPARE(state->env(), FETCHED(QString, env));
        QStringList expected = FETCHED(QStringList, reads);
        // The two extra paths were appended at the end, while readPaths() returns sorted output.
        expected.sort();
        QCOMPARE(readPaths(), expected);
        // Services and files belong to one environment, so both requests have to name it; in
        // "local" neither is sent.
        if (state->env() != QLatin1String("local")) {
            QCOMPARE(platform.lastRequest("GET", at("/services")).query().queryItemValue(QStringLiteral("env")), state->env());
            QCOMPARE(platform.lastRequest("GET", at("/files")).query().queryItemValue(QStringLiteral("env")), state->env());
            QCOMPARE(state->services().list().size(), 1);
        }
        QVERIFY(state->loaded());
    }

    void switchingEnvironments()
    {
        auto state = loaded();
        platform.clearRequests();
        // The delay keeps the switch unfinished long enough for the busy check below to see it.
        platform.reply("GET", at("/services"), FakeReply::json(200, js(R"({"items": []})")).withDelay(200));
        auto switching = state->chooseEnv(QStringLiteral("dev"));
        // The environment changes at once, before any reply; only the listings arrive later.
        QCOMPARE(state->env(), QStringLiteral("dev"));
        QVERIFY(state->busy(QStringLiteral("files")));
        QVERIFY(testenv::awaitVoid(std::move(switching)));
        QVERIFY(!state->busy(QStringLiteral("files")));
        // Besides services and files, a switch rereads the jobs; the other project-wide reads are
        // not repeated.
        QCOMPARE(readPaths(), (QStringList{"/files", "/jobs", "/services"}));
        QCOMPARE(settings->infraSection(), QStringLiteral("dev"));
        // The data files are listed from the volume's top each time the environment changes.
        QCOMPARE(platform.lastRequest("GET", at("/files")).query().queryItemValue(QStringLiteral("path")), QString());

        platform.clearRequests();
        QVERIFY(testenv::awaitVoid(state->chooseEnv(QStringLiteral("local"))));
        QCOMPARE(state->env(), QStringLiteral("local"));
        QCOMPARE(state->files().filesPath(), QString());
        // A round trip before a check for absence gives a stray request time to be recorded. The
        // trip itself leaves no entry in the list, as the size check in manifestRefused() relies
        // on.
        QVERIFY(testenv::roundTrip(platform));
        QVERIFY(readPaths().isEmpty());
        QCOMPARE(settings->infraSection(), QStringLiteral("local"));
    }

    void anEnvironmentLeftDropsItsListing()
    {
        setSection(QStringLiteral("dev"));
        auto state = loaded();
        // The prod listing answers 300 ms later, well after the switch to "local" below has been
        // asked for.
        platform.reply("GET", at("/services"), FakeReply::json(200, js(R"({"items": [{"name": "late"}]})")).withDelay(300));
        auto switching = state->chooseEnv(QStringLiteral("prod"));
        QVERIFY(testenv::awaitVoid(state->chooseEnv(QStringLiteral("local"))));
        // The abandoned switch is awaited as well, so its late reply has been handled before the
        // list is checked; without this the checks would pass simply because nothing had arrived.
        QVERIFY(testenv::awaitVoid(std::move(switching)));
        // The list still holds "db" from the dev load, so the reply for the environment left
        // behind was not stored.
        QCOMPARE(state->services().list().size(), 1);
        QCOMPARE(json::string(state->services().list().first(), "name"), QStringLiteral("db"));
    }

    void showLocal_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("changes");
        // Already in "local" means no change signal at all; coming from "prod" gives exactly one.
        QTest::newRow("from local") << "local" << 0;
        QTest::newRow("from prod") << "prod" << 1;
    }

    void showLocal()
    {
        QFETCH(QString, from);
        setSection(from);
        auto state = loaded();
        platform.clearRequests();
        // Attached after the load, so only signals from showLocal() are counted.
        QSignalSpy changed(state.get(), &Notifier::changed);
        state->showLocal();
        // Checked without waiting: the change has to be announced before showLocal() returns.
        QCOMPARE(changed.size(), FETCHED(int, changes));
        QCOMPARE(state->env(), QStringLiteral("local"));
        // The setting is written asynchronously and showLocal() gives nothing to await, hence the
        // polling.
        QTRY_COMPARE(settings->infraSection(), QStringLiteral("local"));
        QVERIFY(testenv::roundTrip(platform));
        QVERIFY(readPaths().isEmpty());
    }

    void refresh_data()
    {
        QTest::addColumn<QString>("env");
        QTest::addColumn<int>("count");
        QTest::newRow("local: the panel only") << "local" << 0;
        // The 7 common reads plus services and files.
        QTest::newRow("dev: everything") << "dev" << 9;
        QTest::newRow("prod: everything") << "prod" << 9;
    }

    void refresh()
    {
        QFETCH(QString, env);
        setSection(env);
        auto state = loaded();
        platform.clearRequests();
        // An array is valid JSON but no manifest, so this leaves an error for the refresh to clear
        // and sends no request that would disturb the count.
        manifestAnswer = QStringLiteral("[]");
        QVERIFY(testenv::awaitVoid(state->deploy().editManifest()));
        QVERIFY(!state->error().isEmpty());
        auto refreshing = state->refresh();
        // In "local" the refresh makes no platform reads, so there is no busy phase to observe.
        if (env != QLatin1String("local")) {
            QVERIFY(state->busy(QStringLiteral("all")));
            QVERIFY(state->error().isEmpty());
        }
        QVERIFY(testenv::awaitVoid(std::move(refreshing)));
        QVERIFY(testenv::roundTrip(platform));
        QCOMPARE(readPaths().size(), FETCHED(int, count));
        QVERIFY(!state->anyBusy());
    }

    void rights_data()
    {
        QTest::addColumn<QString>("permission");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<bool>("admin");
        // Two independent sources of rights: the project permission and the workgroup role. The
        // role "owner" or "admin" gives both rights even with "view" or an empty permission, while
        // "member" adds nothing to "comment".
        QTest::newRow("view") << "view" << "" << false << false;
        QTest::newRow("comment, member") << "comment" << "member" << false << false;
        QTest::newRow("edit") << "edit" << "" << true << false;
        QTest::newRow("admin") << "admin" << "" << true << true;
        QTest::newRow("view, workgroup owner") << "view" << "owner" << true << true;
        QTest::newRow("nothing, workgroup admin") << "" << "admin" << true << true;
    }

    void rights()
    {
        QFETCH(QString, permission);
        QFETCH(QString, role);
        QFETCH(bool, edit);
        QFETCH(bool, admin);
        // The state and the screen below both start from this stored section.
        setSection(QStringLiteral("prod"));
        const Json membership{{"permission", json::str(permission)}, {"wg_role", json::str(role)}};
        auto state = loaded(membership);
        QCOMPARE(state->canEdit(), edit);
        QCOMPARE(state->isAdmin(), admin);

        InfraScreen screen(project, membership, nullptr);
        screen.resize(layoutcheck::windowSize);
        QTRY_VERIFY(screen.state()->loaded());
        // A loaded state is not enough: waiting for a step widget makes sure the panel is built,
        // since otherwise the rows that expect a missing button would pass on an empty screen.
        QTRY_VERIFY(screen.findChild<QWidget *>(QStringLiteral("infraStep_repo")));
        // A missing right removes the control altogether, so the test asks whether the widget
        // exists, not whether it is enabled.
        QCOMPARE(screen.findChild<QPushButton *>(QStringLiteral("infraProvision")) != nullptr, edit);
        QCOMPARE(screen.findChild<QPushButton *>(QStringLiteral("infraManifestEdit")) != nullptr, edit);
        QCOMPARE(screen.findChild<QPushButton *>(QStringLiteral("infraComponentAdd")) != nullptr, edit);
        QCOMPARE(buttonByTip(&screen, QStringLiteral("Изменить")) != nullptr, edit);
        // Own domains' controls are the administrator's; the list is everyone's.
        QCOMPARE(screen.findChild<QPushButton *>(QStringLiteral("infraDomainAdd")) != nullptr, admin);
        QCOMPARE(buttonByTip(&screen, QStringLiteral("Проверить DNS и сертификат")) != nullptr, admin);
        QCOMPARE(buttonByTip(&screen, QStringLiteral("Убрать домен")) != nullptr, admin);
        // Holds in every row, even for "view", which gets none of the controls above.
        QVERIFY(anyContains(labelTexts(&screen), QStringLiteral("shop.example.org")));
    }

    void steps_data()
    {
        QTest::addColumn<QByteArray>("step");
        QTest::addColumn<int>("tone");
        QTest::addColumn<QString>("detail");
        using Tone = InfraDeploy::StepTone;
        // Covers which text wins: the note first, then the URL, then a word for the status. An
        // absent object reads as a step not begun.
        QTest::newRow("no object") << QByteArray("null") << int(Tone::none) << "не начиналось";
        QTest::newRow("pending alone") << QByteArray(R"({"status": "pending"})") << int(Tone::pending) << "ожидает";
        QTest::newRow("note first") << QByteArray(R"({"status": "done", "note": "ok", "url": "u"})") << int(Tone::done) << "ok";
        // "external" has the tone of a finished step, with the URL standing in for the missing
        // note.
        QTest::newRow("url without note") << QByteArray(R"({"status": "external", "url": "git.example/shop"})") << int(Tone::done) << "git.example/shop";
        // An empty note counts as no note, so the status word is shown.
        QTest::newRow("error") << QByteArray(R"({"status": "error", "note": ""})") << int(Tone::error) << "ошибка";
        // A status may have a translated word and still no tone of its own.
        QTest::newRow("queued") << QByteArray(R"({"status": "queued"})") << int(Tone::none) << "в очереди";
        QTest::newRow("cluster's word") << QByteArray(R"({"status": "Running"})") << int(Tone::none) << "работает";
        // An unknown status is shown as it came, only trimmed, so a new word from the platform
        // stays readable.
        QTest::newRow("unknown word") << QByteArray(R"({"status": "  frobbing "})") << int(Tone::none) << "frobbing";
    }

    void steps()
    {
        QFETCH(QByteArray, step);
        const InfraDeploy::Step shown = InfraDeploy::stepOf(QStringLiteral("dev"), QStringLiteral("Тестовое окружение"), Json::parse(step.toStdString()));
        QCOMPARE(int(shown.tone), FETCHED(int, tone));
        QCOMPARE(shown.detail, FETCHED(QString, detail));
    }

    void stepsWithoutInfra()
    {
        // With neither "exists" nor "infra" in the reply, the step list must still be complete and
        // in its fixed order.
        platform.replyJson("GET", at("/deploy"), 200, Json::object());
        auto state = loaded();
        const QList<InfraDeploy::Step> steps = state->deploy().steps();
        QCOMPARE(steps.size(), 4);
        QStringList labels;
        for (const InfraDeploy::Step &step : steps) {
            labels << step.label;
            QCOMPARE(step.detail, QStringLiteral("не начиналось"));
        }
        QCOMPARE(labels, (QStringList{"Репозиторий", "Сборка", "Тестовое окружение", "Продакшен"}));
    }

    void createInfrastructure()
    {
        // GET keeps answering with an empty object even after the POST. That exists() turns true
        // can therefore only come from the POST's own reply, not from a new read.
        platform.replyJson("GET", at("/deploy"), 200, Json::object());
        platform.replyJson("POST", at("/infra"), 200, js(R"({"exists": true})"));
        auto state = loaded();
        QVERIFY(!state->deploy().exists());
        QVERIFY(testenv::awaitVoid(state->deploy().createInfra()));
        // The request carries an empty object as its body.
        QCOMPARE(dumped(platform.lastRequest("POST", at("/infra")).json()), dumped(Json::object()));
        QVERIFY(state->deploy().exists());
        QCOMPARE(state->note(), QStringLiteral("Провижининг поставлен в очередь"));
    }

    void manifestRefused_data()
    {
        QTest::addColumn<QString>("text");
        // Parses well but is not an object, and gets the same message prefix as the two texts that
        // do not parse.
        QTest::newRow("an array") << "[1, 2]";
        QTest::newRow("empty") << "";
        QTest::newRow("broken") << "{\"a\": ";
    }

    void manifestRefused()
    {
        auto state = loaded();
        platform.clearRequests();
        manifestAnswer = FETCHED(QString, text);
        QVERIFY(testenv::awaitVoid(state->deploy().editManifest()));
        QVERIFY2(state->error().startsWith(QStringLiteral("Это не JSON: ")), qPrintable(state->error()));
        // Something has to follow the prefix, so that the user also sees a reason.
        QVERIFY(state->error().size() > QStringLiteral("Это не JSON: ").size());
        QVERIFY(testenv::roundTrip(platform));
        QCOMPARE(platform.requests().size(), 0);
    }

    void manifestSaved()
    {
        auto state = loaded();
        platform.clearRequests();
        // GET /deploy still returns 2 for data_gb, so the 5 checked at the end must come from this
        // reply.
        platform.replyJson("PUT", at("/deploy"), 200, js(R"({"exists": true, "manifest": {"name": "shop", "data_gb": 5}})"));
        platform.replyJson("GET", at("/components"), 200, js(R"({"components": [{"name": "fresh"}]})"));
        manifestAnswer = QStringLiteral("{\"name\": \"shop\", \"data_gb\": 5}");
        QVERIFY(testenv::awaitVoid(state->deploy().editManifest()));
        // The editor gets the loaded manifest indented by two blanks, with its keys in the order
        // in which the platform sent them.
        QCOMPARE(manifestShown, QStringLiteral("{\n  \"name\": \"shop\",\n  \"data_gb\": 2\n}"));
        // source_doc was not part of the edited text; it is taken from the loaded record and sent
        // along so that saving the manifest does not lose it.
        QCOMPARE(dumped(platform.lastRequest("PUT", at("/deploy")).json()), dumped(js(R"({"manifest": {"name": "shop", "data_gb": 5}, "source_doc": "infra.md"})")));
        QStringList order;
        for (const FakeRequest &request : platform.requests())
            order << QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path.mid(base.size());
        // Left unsorted on purpose: the PUT has to come first, and the components and domains are
        // reread after it. No GET /deploy follows.
        QCOMPARE(order, (QStringList{"PUT /deploy", "GET /components", "GET /domains"}));
        QCOMPARE(state->note(), QStringLiteral("Манифест сохранён"));
        QCOMPARE(json::string(state->components().componentList().first(), "name"), QStringLiteral("fresh"));
        QCOMPARE(state->deploy().manifestText(), QStringLiteral("{\n  \"name\": \"shop\",\n  \"data_gb\": 5\n}"));
    }

    void manifestReplyAfterClosing()
    {
        auto state = loaded();
        platform.clearRequests();
        // The delay leaves time to destroy the state between the request and its reply.
        platform.reply("PUT", at("/deploy"), FakeReply::json(200, js(R"({"manifest": {}})")).withDelay(200));
        manifestAnswer = QStringLiteral("{}");
        auto editing = state->deploy().editManifest();
        // Without this wait the state could be gone before the PUT was sent, and the test would
        // not reach the case it is about.
        QVERIFY(platform.waitForRequests("PUT", at("/deploy"), 1));
        state.reset();
        // The edit resumes on the reply with its screen gone: it neither repaints nor reads on.
        QVERIFY(testenv::awaitVoid(std::move(editing)));
        QVERIFY(testenv::roundTrip(platform));
        // Counted from clearRequests() above, so the load's own read does not appear; a resumed
        // edit that read on would make it 1.
        QCOMPARE(platform.requestCount("GET", at("/components")), 0);
    }

    void overlappingActionsKeepEachBusy()
    {
        auto state = loaded();
        // 100 ms against 400 ms: the infra action ends first while the components action is still
        // waiting, so one shared busy flag would fail the checks between the two awaits.
        platform.reply("POST", at("/infra"), FakeReply::json(200, js(R"({"exists": true})")).withDelay(100));
        platform.reply("PUT", at("/components"), FakeReply::json(200, js(twoComponents)).withDelay(400));
        auto creating = state->deploy().createInfra();
        auto saving = state->components().saveComponents(state->components().componentList());
        QVERIFY(state->busy(QStringLiteral("infra")));
        QVERIFY(state->busy(QStringLiteral("comps")));
        QVERIFY(testenv::awaitVoid(std::move(creating)));
        QVERIFY(!state->busy(QStringLiteral("infra")));
        QVERIFY(state->busy(QStringLiteral("comps")));
        QVERIFY(testenv::awaitVoid(std::move(saving)));
        QVERIFY(!state->anyBusy());
    }

    void componentSaved_data()
    {
        // Position in the component list; -1 opens the editor for a new component.
        QTest::addColumn<int>("index");
        QTest::addColumn<QVariantMap>("edits");
        QTest::addColumn<QByteArray>("sent");
        // Entries the editor did not touch go back as they were read.
        const QByteArray apiRead = R"({"name": "api", "kind": "web", "source": {"type": "build", "path": "api"}, "port": 8000,
            "command": ["npm", "start"], "env": [{"name": "TOKEN", "secret": true, "digest": "ab12"}, {"name": "MODE", "value": "fast"}],
            "resources": {"cpu_m": 500, "ram_mb": 256}})";
        const QByteArray jobsRead = R"({"name": "jobs", "kind": "worker", "source": {"type": "image", "image": "reg.example/jobs:1"}, "port": 9000})";
        // The same component after a pass through the editor: the secret goes out with an empty
        // value and without its digest, and the plain variable gains an explicit "secret": false.
        const QByteArray api = R"({"name": "api", "kind": "web", "source": {"type": "build", "path": "api"}, "port": 8000,
            "command": ["npm", "start"], "env": [{"name": "TOKEN", "value": "", "secret": true}, {"name": "MODE", "value": "fast", "secret": false}],
            "resources": {"cpu_m": 500, "ram_mb": 256}})";
        // Editing "jobs" writes out what was missing: an empty command and env, and the default
        // resources 1000 and 512.
        const QByteArray jobs = R"({"name": "jobs", "kind": "worker", "source": {"type": "image", "image": "reg.example/jobs:1"}, "port": 9000,
            "command": [], "env": [], "resources": {"cpu_m": 1000, "ram_mb": 512}})";
        // The name is trimmed and lowercased, the rest are defaults. The entry is appended as a
        // third one, although "api" is also the name of the first.
        QTest::newRow("new, name only") << -1 << QVariantMap{{"name", "  Api  "}}
                                        << "[" + apiRead + ", " + jobsRead + R"(, {"name": "api", "kind": "web", "source": {"type": "build", "path": "."},
                                             "port": 8080, "command": [], "env": [], "resources": {"cpu_m": 1000, "ram_mb": 512}}])";
        // The command is split at runs of blanks, so the padded text gives exactly four words and
        // no empty ones.
        QTest::newRow("four words, extra blanks") << 1 << QVariantMap{{"command", "  python  -m   worker    run "}}
                                                  << "[" + apiRead + R"(, {"name": "jobs", "kind": "worker", "source": {"type": "image", "image": "reg.example/jobs:1"},
                                                      "port": 9000, "command": ["python", "-m", "worker", "run"], "env": [],
                                                      "resources": {"cpu_m": 1000, "ram_mb": 512}}])";
        QTest::newRow("unchanged: secret kept, digest not sent") << 0 << QVariantMap{} << "[" + api + ", " + jobsRead + "]";
        QTest::newRow("unchanged worker keeps its port") << 1 << QVariantMap{} << "[" + apiRead + ", " + jobs + "]";
        // Unreadable numbers fall back to the defaults 8080 and 1000, not to the 8000 and 500 read
        // before. QByteArray(api) is a copy because replace() edits in place; a pattern that does
        // not match would leave the expectation unchanged without any error.
        QTest::newRow("letters in port and CPU") << 0 << QVariantMap{{"port", "80a"}, {"cpu", "lots"}}
                                                 << "[" + QByteArray(api).replace("\"port\": 8000", "\"port\": 8080").replace("\"cpu_m\": 500", "\"cpu_m\": 1000")
                                                        + ", " + jobsRead + "]";
        QTest::newRow("blank variable name dropped") << 0 << QVariantMap{{"env1name", "   "}}
                                                     << "[" + QByteArray(api).replace(R"(, {"name": "MODE", "value": "fast", "secret": false})", "") + ", " + jobsRead + "]";
        // Switching the source drops the build path; only the trimmed image is sent.
        QTest::newRow("to an image, trimmed") << 0 << QVariantMap{{"source", "image"}, {"image", " reg/api:2 "}}
                                              << "[" + QByteArray(api).replace(R"({"type": "build", "path": "api"})", R"({"type": "image", "image": "reg/api:2"})")
                                                     + ", " + jobsRead + "]";
    }

    void componentSaved()
    {
        QFETCH(int, index);
        QFETCH(QVariantMap, edits);
        auto state = loaded();
        // Plays the user: applies the row's edits to the offered draft and confirms it.
        componentAnswer = [edits](Draft draft, bool) -> std::optional<Draft> {
            // "env1name" writes to the second variable, so it fits only a component with at least
            // two; its row picks index 0, "api".
            for (auto it = edits.begin(); it != edits.end(); ++it) {
                const QString value = it.value().toString();
                if (it.key() == QLatin1String("name"))
                    draft.name = value;
                else if (it.key() == QLatin1String("command"))
                    draft.command = value;
                else if (it.key() == QLatin1String("port"))
                    draft.port = value;
                else if (it.key() == QLatin1String("cpu"))
                    draft.cpu = value;
                else if (it.key() == QLatin1String("source"))
                    draft.sourceType = value;
                else if (it.key() == QLatin1String("image"))
                    draft.image = value;
                else if (it.key() == QLatin1String("env1name"))
                    draft.env[1].name = value;
            }
            return draft;
        };
        platform.replyJson("PUT", at("/components"), 200, js(twoComponents));
        QVERIFY(testenv::awaitVoid(state->components().editComponent(index)));
        // Parsing first removes the line breaks and indentation of the expected text, so only the
        // content is compared.
        const Json expected = Json{{"components", Json::parse(FETCHED(QByteArray, sent).toStdString())}};
        QCOMPARE(dumped(platform.lastRequest("PUT", at("/components")).json()), dumped(expected));
        QCOMPARE(state->note(), QStringLiteral("Компоненты сохранены, изменения применяются в кластере"));
        // One read during the load and one after the save, for each of the two lists.
        QVERIFY(platform.requestCount("GET", at("/domains")) == 2 && platform.requestCount("GET", at("/builds")) == 2);
    }

    void editorShowsWhatItRead()
    {
        auto state = loaded();
        std::optional<Draft> shown;
        bool offeredAsNew = true;
        componentAnswer = [&](Draft draft, bool isNew) -> std::optional<Draft> {
            offeredAsNew = isNew;
            shown = draft;
            // Captures the draft and then cancels, which must not lead to a save.
            return std::nullopt;
        };
        QVERIFY(testenv::awaitVoid(state->components().editComponent(0)));
        QVERIFY(shown);
        QVERIFY(!offeredAsNew);
        // The command array is joined into one line, and the port is turned into text for its
        // field.
        QCOMPARE(shown->command, QStringLiteral("npm start"));
        QCOMPARE(shown->port, QStringLiteral("8000"));
        QCOMPARE(shown->env.size(), 2);
        // A secret comes with its digest but an empty value, as the platform never sent the value
        // itself.
        QCOMPARE(shown->env[0].digest, QStringLiteral("ab12"));
        QCOMPARE(shown->env[0].value, QString());
        QVERIFY(testenv::roundTrip(platform));
        QCOMPARE(platform.requestCount("PUT", at("/components")), 0);
    }

    void removingTheOnlyComponent()
    {
        // The string "junk" is not a component. It is neither listed nor sent back, so removing
        // index 0 leaves an empty array.
        platform.replyJson("GET", at("/components"), 200, js(R"({"components": [{"name": "api"}, "junk"]})"));
        platform.replyJson("PUT", at("/components"), 200, js(R"({"components": []})"));
        auto state = loaded(Json{{"permission", "edit"}});
        QVERIFY(testenv::awaitVoid(state->components().removeComponent(0)));
        QCOMPARE(confirmed, QStringList{QStringLiteral("Удалить компонент «api»?")});
        QCOMPARE(dumped(platform.lastRequest("PUT", at("/components")).json()), dumped(js(R"({"components": []})")));
        QVERIFY(state->components().componentList().isEmpty());
        QCOMPARE(state->note(), QStringLiteral("Компоненты сохранены, изменения применяются в кластере"));

        // The new screen does its own load, so the GET has to reflect the removal too.
        platform.replyJson("GET", at("/components"), 200, js(R"({"components": []})"));
        setSection(QStringLiteral("prod"));
        InfraScreen screen(project, Json{{"permission", "edit"}}, nullptr);
        QTRY_VERIFY(screen.state()->loaded());
        QTRY_VERIFY(labelTexts(&screen).contains(QStringLiteral("Компонентов пока нет")));
    }

    void removalDeclined()
    {
        auto state = loaded();
        confirmYes = false;
        // Index 1 also shows that the question names the right component.
        QVERIFY(testenv::awaitVoid(state->components().removeComponent(1)));
        QCOMPARE(confirmed, QStringList{QStringLiteral("Удалить компонент «jobs»?")});
        QVERIFY(testenv::roundTrip(platform));
        QCOMPARE(platform.requestCount("PUT", at("/components")), 0);
    }

    void cancelledEditorDropsItsEdits()
    {
        Navigator navigator(nullptr);
        const Draft draft = InfraComponents::draftOf(js(twoComponents)["components"][0]);
        // The call returns with the dialog open and the coroutine suspended; the task is awaited
        // only after a button has been clicked.
        auto editing = InfraScreen::editComponent(&navigator, draft, false);
        QDialog *dialog = nullptr;
        // QTRY_VERIFY evaluates its expression again on every try, so the assignment inside it
        // keeps looking until the dialog is there.
        QTRY_VERIFY((dialog = shownDialog(QStringLiteral("component-edit"))));
        auto values = dialog->findChildren<QPlainTextEdit *>(QStringLiteral("envValue"));
        QCOMPARE(values.size(), 2);
        // Only a stored secret gets the hint that an empty value keeps it; TOKEN has a digest,
        // MODE has none.
        QCOMPARE(values[0]->placeholderText(), QStringLiteral("сохранено (ab12) — пусто оставит как есть"));
        QCOMPARE(values[1]->placeholderText(), QStringLiteral("значение"));
        values[1]->setPlainText(QStringLiteral("slow"));
        // Ticking "secret" on a row without a digest keeps the plain hint.
        dialog->findChildren<QCheckBox *>(QStringLiteral("envSecret"))[1]->setChecked(true);
        QCOMPARE(values[1]->placeholderText(), QStringLiteral("значение"));
        clickText(dialog, QStringLiteral("Отмена"));
        const auto result = testenv::await(std::move(editing));
        // Two levels of optional: the outer one says that the coroutine finished, the inner one is
        // empty because the dialog was cancelled.
        QVERIFY(result);
        QVERIFY(!*result);

        // Nothing of a cancelled edit stays: a later save of another component sends the row as read.
        auto state = loaded();
        // The first call changes its draft and cancels, the second confirms "jobs" unchanged. If
        // the edit reached the state's list, "slow" would show up in the second save.
        componentAnswer = [](Draft edited, bool) -> std::optional<Draft> {
            if (edited.name == QLatin1String("api")) {
                edited.env[1].value = QStringLiteral("slow");
                return std::nullopt;
            }
            return edited;
        };
        platform.replyJson("PUT", at("/components"), 200, js(twoComponents));
        QVERIFY(testenv::awaitVoid(state->components().editComponent(0)));
        QVERIFY(testenv::awaitVoid(state->components().editComponent(1)));
        const Json sent = platform.lastRequest("PUT", at("/components")).json();
        // No "secret" key either: the untouched component went out as read, not rebuilt from a
        // draft.
        QCOMPARE(dumped(sent["components"][0]["env"][1]), dumped(js(R"({"name": "MODE", "value": "fast"})")));
    }

    void editorHandsBackItsFields()
    {
        Navigator navigator(nullptr);
        Draft draft = InfraComponents::draftOf(js(twoComponents)["components"][1]);
        auto editing = InfraScreen::editComponent(&navigator, draft, false);
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = shownDialog(QStringLiteral("component-edit"))));
        // A worker's port is hidden and keeps its text; an image hides the path.
        QVERIFY(!dialog->findChild<QLineEdit *>(QStringLiteral("componentPort"))->isVisibleTo(dialog));
        QVERIFY(!dialog->findChild<QLineEdit *>(QStringLiteral("componentPath"))->isVisibleTo(dialog));
        QVERIFY(dialog->findChild<QLineEdit *>(QStringLiteral("componentImage"))->isVisibleTo(dialog));
        clickText(dialog, QStringLiteral("Добавить"));
        // last() is the row just added; "jobs" started with no variables.
        dialog->findChildren<QLineEdit *>(QStringLiteral("envName")).last()->setText(QStringLiteral("KEY"));
        dialog->findChildren<QPlainTextEdit *>(QStringLiteral("envValue")).last()->setPlainText(QStringLiteral("v"));
        clickText(dialog, QStringLiteral("Сохранить"));
        const auto result = testenv::await(std::move(editing));
        // Checks both levels before the double dereference below.
        QVERIFY(result && *result);
        const Json record = InfraComponents::recordOf(**result);
        // The hidden port field still delivers its text, and the record holds it as a number
        // again.
        QCOMPARE(dumped(record["port"]), dumped(Json(9000)));
        QCOMPARE(dumped(record["env"]), dumped(js(R"([{"name": "KEY", "value": "v", "secret": false}])")));
    }

    void domainOfTheChosenEnvironment_data()
    {
        QTest::addColumn<QString>("env");
        QTest::addColumn<QString>("api");
        QTest::newRow("prod") << "prod" << "api.example.com";
        QTest::newRow("dev") << "dev" << "api.dev.example.com";
    }

    void domainOfTheChosenEnvironment()
    {
        QFETCH(QString, env);
        setSection(env);
        auto state = loaded();
        const QList<Json> list = state->components().componentList();
        // The same component has one host per environment, and the chosen section decides which
        // one is returned.
        QCOMPARE(state->components().componentDomain(list[0]), FETCHED(QString, api));
        // A component without a matching domain gives an empty string.
        QCOMPARE(state->components().componentDomain(list[1]), QString());
    }

    void savedButRereadFailed()
    {
        auto state = loaded();
        // Registered after the load, which therefore succeeds and lists two components.
        platform.replyJson("PUT", at("/components"), 200, js(R"({"components": [{"name": "only"}]})"));
        platform.replyJson("GET", at("/domains"), 500, js(R"({"detail": "домены недоступны"})"));
        QVERIFY(testenv::awaitVoid(state->components().saveComponents({js(R"({"name": "only"})")})));
        // One instead of two: the list is taken from the PUT's reply, even though the rereading
        // fails afterwards.
        QCOMPARE(state->components().componentList().size(), 1);
        QCOMPARE(state->error(), QStringLiteral("домены недоступны"));
        // No success note is shown next to the error.
        QCOMPARE(state->note(), QString());
        // Only the load's read: the failure on the domains stops the sequence before the builds.
        QCOMPARE(platform.requestCount("GET", at("/builds")), 1);
    }

    void addingADomain_data()
    {
        QTest::addColumn<QByteArray>("components");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("note");
        // The host is trimmed, and the component is filled in with "api"; "jobs" is a worker.
        QTest::newRow("web component chosen") << QByteArray(twoComponents) << "  shop.example.org " 
                                              << QByteArray(R"({"host": "shop.example.org", "env": "prod", "component": "api"})") << "Запись A на 1.2.3.4";
        // Without a web component the field is sent empty. The odd host goes out as typed, so
        // judging it is left to the platform.
        QTest::newRow("no web component") << QByteArray(R"({"components": [{"name": "jobs", "kind": "worker"}]})") << "a b/c"
                                          << QByteArray(R"({"host": "a b/c", "env": "prod", "component": ""})") << "Запись A на 1.2.3.4";
    }

    void addingADomain()
    {
        // Set before loaded(), since the state takes its components from that first read.
        platform.replyJson("GET", at("/components"), 200, js(FETCHED(QByteArray, components).constData()));
        platform.replyJson("POST", at("/domains"), 200, js(R"({"dns_hint": "Запись A на 1.2.3.4"})"));
        auto state = loaded();
        QFETCH(QString, typed);
        domainAnswer = [typed](DomainDraft draft) -> std::optional<DomainDraft> {
            draft.host = typed;
            return draft;
        };
        QVERIFY(testenv::awaitVoid(state->domains().addDomain()));
        QVERIFY(domainOffered);
        // The section is "local" here, and the dialog is still offered "prod".
        QCOMPARE(domainOffered->env, QStringLiteral("prod"));
        QCOMPARE(dumped(platform.lastRequest("POST", at("/domains")).json()), dumped(js(FETCHED(QByteArray, body).constData())));
        QCOMPARE(state->note(), FETCHED(QString, note));
        // The load's read plus one after adding.
        QCOMPARE(platform.requestCount("GET", at("/domains")), 2);
    }

    void anEmptyHostSendsNothing()
    {
        auto state = loaded();
        domainAnswer = [](DomainDraft draft) -> std::optional<DomainDraft> {
            draft.host = QStringLiteral("   ");
            return draft;
        };
        QVERIFY(testenv::awaitVoid(state->domains().addDomain()));
        QVERIFY(testenv::roundTrip(platform));
        // Three blanks trim to nothing, so the confirmed dialog counts as empty and no request
        // follows.
        QCOMPARE(platform.requestCount("POST", at("/domains")), 0);
        QVERIFY(!state->anyBusy());
    }

    void checkingADomain_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("warning");
        QTest::newRow("both fine") << QByteArray(R"({"dns_ok": true, "https_ok": true})") << "a b/c: DNS наведён, сертификат работает" << "";
        // A missing https_ok means that the certificate is not ready yet, which is still a note
        // and not a warning.
        QTest::newRow("certificate coming") << QByteArray(R"({"dns_ok": true})") << "a b/c: DNS наведён, сертификат ещё выпускается" << "";
        QTest::newRow("wrong answer") << QByteArray(R"({"dns_ok": false, "resolved": ["5.6.7.8", "9.9.9.9"], "expected": ["1.2.3.4"]})") << ""
                                      << "a b/c: DNS отвечает «5.6.7.8, 9.9.9.9», а нужен «1.2.3.4»";
        // A missing dns_ok counts as a failure, and an empty answer list is shown as a dash
        // instead of empty quotes.
        QTest::newRow("nothing resolved") << QByteArray(R"({"resolved": [], "expected": ["1.2.3.4"]})") << ""
                                          << "a b/c: DNS отвечает «—», а нужен «1.2.3.4»";
    }

    void checkingADomain()
    {
        // The star matches any host segment, so one reply serves whatever host is checked.
        platform.replyJson("GET", at("/domains/*/check"), 200, js(FETCHED(QByteArray, reply).constData()));
        auto state = loaded();
        QVERIFY(testenv::awaitVoid(state->domains().checkDomain(QStringLiteral("a b/c"))));
        // The blank and the slash are percent-encoded; a bare slash would split the host into two
        // path segments.
        QCOMPARE(platform.lastRequest("GET", at("/domains/*/check")).path, at("/domains/a%20b%2Fc/check"));
        QCOMPARE(state->note(), FETCHED(QString, note));
        QCOMPARE(state->warning(), FETCHED(QString, warning));
        QVERIFY(state->error().isEmpty());
    }

    void removingADomain()
    {
        platform.replyJson("DELETE", at("/domains/*"), 200, Json::object());
        auto state = loaded();
        QVERIFY(testenv::awaitVoid(state->domains().removeDomain(QStringLiteral("a b/c"))));
        QCOMPARE(confirmed, QStringList{QStringLiteral("Убрать домен a b/c?")});
        // The same encoding as for the check, while the question and the note show the host as it
        // is.
        QCOMPARE(platform.lastRequest("DELETE", at("/domains/*")).path, at("/domains/a%20b%2Fc"));
        QCOMPARE(state->note(), QStringLiteral("Домен a b/c убран"));
        QCOMPARE(platform.requestCount("GET", at("/domains")), 2);
    }

    void aRefusedCheckKeepsTheDomains()
    {
        platform.replyJson("GET", at("/domains/*/check"), 403, js(R"({"detail": "Только администратор"})"));
        auto state = loaded();
        // Taken before the refused call, to show that a 403 leaves the loaded domains alone.
        const Json before = state->domains().record();
        QVERIFY(testenv::awaitVoid(state->domains().checkDomain(QStringLiteral("shop.example.org"))));
        QCOMPARE(state->error(), QStringLiteral("Только администратор"));
        QCOMPARE(dumped(state->domains().record()), dumped(before));
    }

    void hostUrl_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("url");
        // Plain names, even with a single label, become an https URL. The rows with a blank,
        // slash, colon, at sign or leading hyphen, and the empty one, give an empty URL, so no
        // link can be made from them.
        QTest::newRow("plain") << "shop.example.org" << "https://shop.example.org";
        QTest::newRow("one label") << "localhost" << "https://localhost";
        QTest::newRow("blank and slash") << "a b/c" << "";
        QTest::newRow("a scheme") << "javascript:alert(1)" << "";
        QTest::newRow("user and port") << "x@evil.com:80" << "";
        QTest::newRow("leading hyphen") << "-x.com" << "";
        QTest::newRow("empty") << "" << "";
    }

    void hostUrl()
    {
        QFETCH(QString, host);
        QCOMPARE(InfraDomains::hostUrl(host).toString(), FETCHED(QString, url));
    }

    void screenLayout_data()
    {
        QTest::addColumn<QString>("env");
        QTest::newRow("prod") << "prod";
        QTest::newRow("dev") << "dev";
    }

    void screenLayout()
    {
        QFETCH(QString, env);
        setSection(env);
        // An answer that does not match, so the warning line is visible and takes part in the
        // layout check.
        platform.replyJson("GET", at("/domains/*/check"), 200, js(R"({"dns_ok": false, "resolved": ["5.6.7.8"], "expected": ["1.2.3.4"]})"));
        InfraScreen screen(project, Json{{"permission", "admin"}}, nullptr);
        QTRY_VERIFY(screen.state()->loaded());
        // Started without awaiting; the end is found by polling anyBusy() on the next line.
        runDetached(screen.state()->domains().checkDomain(QStringLiteral("shop.example.org")), "test check");
        QTRY_VERIFY(!screen.state()->anyBusy());
        QVERIFY(screen.findChild<QPushButton *>(QStringLiteral("infraEnv_") + env)->isChecked());
        QVERIFY(screen.findChild<QWidget *>(QStringLiteral("infraWarning"))->isVisibleTo(&screen));
        LAYOUT_CHECK(&screen, layoutcheck::windowSize, QStringLiteral("infrastructure ") + env);
        // Sets the size again, so that the widths measured below belong to this window size.
        screen.resize(layoutcheck::windowSize);
        // A host with hyphens stays on one line.
        const QList<QLabel *> hosts = screen.findChildren<QLabel *>(QStringLiteral("infraDomainHost"));
        QCOMPARE(hosts.size(), 3);
        for (QLabel *host : hosts) {
            // The label holds rich text, so the host is cut out from between the link's tags. If
            // the markup changes, the name is empty and the check below fails instead of passing
            // on a width of 0.
            const QString name = QRegularExpression(QStringLiteral(">([^<]+)</a>")).match(host->text()).captured(1);
            // The text's width in the label's own font has to fit into the contents area; a
            // narrower label would break the host at a hyphen.
            QVERIFY2(!name.isEmpty() && host->contentsRect().width() >= host->fontMetrics().horizontalAdvance(name), qPrintable(host->text()));
        }
        testshots::shoot(&screen, QStringLiteral("infra-") + env);
    }
};

// The Q_OBJECT class is declared in this source file, so its generated moc code has to be included
// after it.
TRELK_TEST_MAIN(TestInfraScreen)
#include "test_infra_screen.moc"
