// The artifacts section's state against the fake platform: loading and its debounce, the action runner's
// banners, the version, file and document actions with the bodies they send, downloads into files, and the
// flows that touch the project folder (a version's work-tree copy, the switch to a new branch).
#include "core/app_settings.h"
#include "fake_platform.h"
#include "git_repos.h"
#include "hostile_files.h"
#include "test_env.h"
#include "test_files.h"
#include "services/local_run/version_runs.h"
#include "ui/artifacts/artifact_texts.h"
#include "ui/artifacts/artifacts_screen_state.h"
#include "ui/common/native_picker.h"
#include "overlapping_loads.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// States read this path without an explicit load() call, so a test registers its reply here before
// it builds the state. That first GET also counts among the recorded requests until
// clearRequests() is called.
const QString stateArtifactsPath = QStringLiteral("/api/projects/p1/artifacts");

// The picker's answers, set by each test.
struct PickerAnswers {
    // An empty list stands for a picker closed without a choice.
    QStringList files;
    // While this is empty, a download ends at the picker and sends no request.
    QString save;
    // This one is written by the picker and not by the test: it holds the file name that the code
    // under test proposed for saving.
    QString suggested;
};

// NativePicker takes ownership of the backend, so a test can't reach this object after it is
// installed. The answers therefore sit in a shared struct that both sides hold, and a test changes
// what the picker says by writing into that struct.
class AnsweringPicker final : public NativePicker::Backend {
public:
    explicit AnsweringPicker(std::shared_ptr<PickerAnswers> answers) : _answers(std::move(answers)) {}
    QCoro::Task<QStringList> openFiles(bool) override
    {
        // The answer is read when the picker is called, not when it is built, so a test may set it
        // after the state exists and change it between two actions.
        const QStringList chosen = _answers->files;
        co_return chosen;
    }
    QCoro::Task<QString> chooseDirectory() override { co_return QString(); }
    QCoro::Task<QString> saveFile(QString suggested, QString, QString, QStringList) override
    {
        // The proposed name is recorded even when the answer is empty, which lets a test check the
        // suggestion of a download that never starts.
        _answers->suggested = suggested;
        const QString chosen = _answers->save;
        co_return chosen;
    }

private:
    std::shared_ptr<PickerAnswers> _answers;
};

// Builds the smallest version the tests need. Keys of extra are copied in last, so an extra
// "label" would replace the label argument.
Json versionRecord(const char *id, const char *label, Json extra = Json::object())
{
    Json version{{"id", id}, {"label", label}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        version[it.key()] = it.value();
    return version;
}

Json reply(Json versions, Json more = Json::object())
{
    Json body{{"versions", std::move(versions)}};
    for (auto it = more.begin(); it != more.end(); ++it)
        body[it.key()] = it.value();
    return body;
}

// The names of a multipart body's parts, in order.
QStringList partNames(const QByteArray &body)
{
    // The match stops at the quote that closes the name, so the file part is found too although a
    // filename follows on the same header line. Bytes of the file that aren't valid UTF-8 turn
    // into replacement characters and don't disturb the header text.
    static const QRegularExpression name(QStringLiteral("Content-Disposition: form-data; name=\"([^\"]+)\""));
    QStringList names;
    for (auto match = name.globalMatch(QString::fromUtf8(body)); match.hasNext();)
        names << match.next().captured(1);
    return names;
}

// Joins the labels in list order, for example "v1,v2". An empty list gives an empty string, which
// compares equal to QString(). Each entry adds an item, so a stray entry kept in the list would
// show as an extra comma.
QString labels(const ArtifactsScreenState &state)
{
    QStringList out;
    for (const Json &version : state.versions())
        out << json::string(version, "label");
    return out.join(QLatin1Char(','));
}

} // namespace

// All tests share one fake platform, one settings object and one picker, while each test that
// needs a state builds its own. A test registers replies, calls loaded(), sets the dialog and
// picker answers, awaits an action, then checks the recorded requests and the two banners,
// notice() and error(). Since so much is shared, init() has to reset whatever a test may change.
class TestArtifactsState : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    // Set once in initTestCase() and used by later tests to give project p1 a working folder. The
    // object isn't deleted here.
    AppSettings *_settings = nullptr;
    // The installed picker holds this same struct. Reset it by assigning to its contents: pointing
    // the member at a new struct would leave the picker reading the old one.
    std::shared_ptr<PickerAnswers> _picker = std::make_shared<PickerAnswers>();
    // What the dialog doubles answer and what they were asked.
    bool _confirmAnswer = true;
    // Titles from both confirm and confirmDelete land here in the order they were asked, so
    // comparing the whole list also proves that no other question came up.
    QStringList _confirmed;
    // An empty optional means the dialog was dismissed, which differs from an accepted but blank
    // text. The same holds for the three answers below.
    std::optional<QString> _label;
    std::optional<QString> _kind;
    std::optional<QStringList> _chosenDocs;
    std::optional<QString> _pathName;
    // Addresses the state asked to open; they are recorded and no browser starts.
    QStringList _opened;

    // The lambdas capture the test object and read its members when called, so an answer set after
    // setDialogs() still takes effect. This relies on the test object outliving the states, which
    // are locals of the test functions.
    ArtifactsScreenState::Dialogs doubles()
    {
        ArtifactsScreenState::Dialogs dialogs;
        dialogs.confirm = [this](QString title, QString, QString) -> QCoro::Task<bool> {
            _confirmed << title;
            co_return _confirmAnswer;
        };
        dialogs.versionLabel = [this]() -> QCoro::Task<std::optional<QString>> {
            const std::optional<QString> answer = _label;
            co_return answer;
        };
        dialogs.confirmDelete = [this](QString title) -> QCoro::Task<bool> {
            _confirmed << title;
            co_return _confirmAnswer;
        };
        dialogs.fileKind = [this]() -> QCoro::Task<std::optional<QString>> {
            const std::optional<QString> answer = _kind;
            co_return answer;
        };
        // The comparison and the second argument are ignored: a test decides by _chosenDocs alone
        // which documents go back.
        dialogs.restoreChoice = [this](Json, QString) -> QCoro::Task<std::optional<QStringList>> {
            const std::optional<QStringList> answer = _chosenDocs;
            co_return answer;
        };
        dialogs.pathName = [this](QString) -> QCoro::Task<std::optional<QString>> {
            const std::optional<QString> answer = _pathName;
            co_return answer;
        };
        // Unlike the other doubles this one is a plain function, so openPreview() has its effect
        // by the time it returns.
        dialogs.open = [this](QString url) { _opened << url; };
        return dialogs;
    }

    // A state of project "p1" whose first load has ended.
    std::unique_ptr<ArtifactsScreenState> loaded()
    {
        // The dialogs are set before the event loop gets to run, so they are in place before the
        // first reply can be handled.
        auto state = std::make_unique<ArtifactsScreenState>(Project{.id = QStringLiteral("p1")});
        state->setDialogs(doubles());
        // Waiting runs the event loop, which lets the reply arrive. QVERIFY can't be used here
        // because it returns without a value, so a timeout only warns and the test's own checks
        // have to fail afterwards.
        if (!QTest::qWaitFor([&] { return !state->loading(); }, 10000))
            qWarning("the first load did not end");
        return state;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
        // The backend is installed once for the whole run; the tests vary its answers through
        // _picker.
        NativePicker::setBackend(std::make_unique<AnsweringPicker>(_picker));
    }

    // Qt Test calls this before each test function and before each row of a data-driven one, so
    // rows don't see each other's replies, requests or answers. The starting point is a user who
    // confirms questions but dismisses every dialog that asks for a value.
    void init()
    {
        _platform.clearReplies();
        _platform.clearRequests();
        *_picker = PickerAnswers{};
        _confirmAnswer = true;
        _confirmed.clear();
        _label.reset();
        _kind.reset();
        _chosenDocs.reset();
        _pathName.reset();
        _opened.clear();
        // The settings outlive a test, so the folder that the git tests set for p1 must be
        // cleared. Otherwise a later startPath() could offer to switch a folder that is already
        // deleted.
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), QString())));
    }

    // The rows sit on the unit borders: 1023 is still bytes and 1024 is the first kilobyte. From
    // there one decimal is shown, so 1536 / 1024 gives 1.5.
    void sizeLabel_data()
    {
        QTest::addColumn<double>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << QStringLiteral("0 Б");
        QTest::newRow("below a kilobyte") << 1023.0 << QStringLiteral("1023 Б");
        QTest::newRow("a kilobyte") << 1024.0 << QStringLiteral("1.0 КБ");
        QTest::newRow("one and a half") << 1536.0 << QStringLiteral("1.5 КБ");
        QTest::newRow("a megabyte") << 1048576.0 << QStringLiteral("1.0 МБ");
        QTest::newRow("a gigabyte") << 1073741824.0 << QStringLiteral("1.0 ГБ");
        // 1024^4 bytes divided by 1024^3 gives 1024.0: gigabytes are the largest unit, so the
        // number grows past 1023 instead of moving on.
        QTest::newRow("stays in gigabytes") << 1099511627776.0 << QStringLiteral("1024.0 ГБ");
    }
    void sizeLabel()
    {
        QFETCH(double, bytes);
        QFETCH(QString, text);
        QCOMPARE(artifacttexts::sizeLabel(bytes), text);
    }

    // The texts are already computed while the table is built; texts() merely compares the two
    // columns.
    void texts_data()
    {
        // The moment is given in local time and written in UTC, so the expected 14:05 holds in
        // whatever time zone the test runs. At UTC+3, for example, the string says 11:05Z and is
        // turned back into 14:05.
        const QString at = QDateTime(QDate(2026, 3, 7), QTime(14, 5)).toUTC().toString(Qt::ISODate);
        const Json when = json::str(at);
        QTest::addColumn<QString>("got");
        QTest::addColumn<QString>("expected");
        QTest::newRow("date in local time") << artifacttexts::date(when) << QStringLiteral("07.03.2026 14:05");
        // A date that can't be read gives an empty text, not the raw value.
        QTest::newRow("date that does not parse") << artifacttexts::date(Json("вчера")) << QString();
        QTest::newRow("untagged version")
            << artifacttexts::versionLine(versionRecord("v", "v1", {{"source", "manual"}, {"created_at", when}}))
            << QStringLiteral("метки в git нет · вручную · 07.03.2026 14:05");
        // The forty letters are cut to eight. The unknown source "x" is shown as it came, while
        // the known ones in the neighbouring rows are translated.
        QTest::newRow("long commit cut to 8")
            << artifacttexts::versionLine(versionRecord("v", "v1", {{"git_tag", "v1"}, {"commit_sha", std::string(40, 'a')}, {"source", "x"}}))
            << QStringLiteral("метка v1 · aaaaaaaa · x");
        QTest::newRow("short commit whole")
            << artifacttexts::versionLine(versionRecord("v", "v1", {{"git_tag", "v1"}, {"commit_sha", "abcde"}, {"source", "express"}}))
            << QStringLiteral("метка v1 · abcde · экспресс");
        // Revocation wins over the other fields: the link is marked active and has an expiry date,
        // yet it reads as revoked.
        QTest::newRow("revoked link") << artifacttexts::linkStatus({{"revoked_at", "x"}, {"active", true}, {"expires_at", when}})
                                      << QStringLiteral("отозвана");
        // An inactive link counts as expired when it has an expiry date; the next row, with a null
        // date, falls back to the plain "inactive" text.
        QTest::newRow("expired link") << artifacttexts::linkStatus({{"active", false}, {"expires_at", when}})
                                      << QStringLiteral("срок истёк 07.03.2026 14:05");
        QTest::newRow("inactive link without expiry") << artifacttexts::linkStatus({{"active", false}, {"expires_at", nullptr}})
                                                      << QStringLiteral("неактивна");
        QTest::newRow("endless link") << artifacttexts::linkStatus({{"active", true}}) << QStringLiteral("активна, бессрочно");
        QTest::newRow("dated link") << artifacttexts::linkStatus({{"active", true}, {"expires_at", when}})
                                    << QStringLiteral("активна до 07.03.2026 14:05");
        QTest::newRow("build outcome success") << artifacttexts::buildOutcome(QStringLiteral("success")) << QStringLiteral("готово");
        QTest::newRow("build outcome failed") << artifacttexts::buildOutcome(QStringLiteral("failed")) << QStringLiteral("не собралось");
        // A state the texts don't know passes through unchanged, so a new platform value stays
        // visible.
        QTest::newRow("unknown build state") << artifacttexts::buildState(QStringLiteral("odd")) << QStringLiteral("odd");
    }
    void texts()
    {
        QFETCH(QString, got);
        QFETCH(QString, expected);
        QCOMPARE(got, expected);
    }

    // Each row is the second reply after a good first one that showed v1. Failed rows expect v1 to
    // stay, and an empty second column stands for a 500 answer. The storage and dev columns are
    // checked for successful rows only.
    void loadReadsTheReply_data()
    {
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QString>("labels");
        QTest::addColumn<QString>("storage");
        QTest::addColumn<bool>("dev");
        QTest::addColumn<bool>("failed");
        // A missing versions key is read as an empty list and not as a failure, so v1 disappears.
        QTest::newRow("no versions key") << QByteArray(R"({"storage":"s3"})") << QString() << "s3" << false << false;
        // The entry 7 isn't an object and is dropped while its neighbour is kept. A null
        // dev_version counts as having none.
        QTest::newRow("null dev version") << QByteArray(R"({"versions":[{"id":"b","label":"v2"},7],"dev_version":null})")
                                          << "v2" << QString() << false << false;
        QTest::newRow("dev version") << QByteArray(R"({"versions":[],"dev_version":{"version_id":"a","label":"v1"}})")
                                     << QString() << QString() << true << false;
        QTest::newRow("versions not a list") << QByteArray(R"({"versions":{"id":"b"}})") << "v1" << QString() << false << true;
        // The versions list in this reply is valid and empty, yet v1 stays: a reply with one bad
        // field is refused whole, with nothing applied halfway.
        QTest::newRow("dev version not an object") << QByteArray(R"({"versions":[],"dev_version":"v1"})") << "v1" << QString()
                                                   << false << true;
        QTest::newRow("platform refuses") << QByteArray() << "v1" << QString() << false << true;
    }
    void loadReadsTheReply()
    {
        QFETCH(QByteArray, second);
        QFETCH(QString, labels);
        QFETCH(QString, storage);
        QFETCH(bool, dev);
        QFETCH(bool, failed);
        // This reply is good for one request, the load that the new state makes itself. The reply
        // under test is registered after loaded() has returned, so the two can't be swapped.
        _platform.replyOnce("GET", stateArtifactsPath, FakeReply::json(200, reply(Json::array({versionRecord("a", "v1")}))));
        auto state = loaded();
        // The leading :: is needed because the fetched column named labels hides the helper
        // function.
        QCOMPARE(::labels(*state), QStringLiteral("v1"));
        if (second.isEmpty())
            _platform.replyJson("GET", stateArtifactsPath, 500, Json{{"detail", "Хранилище недоступно"}});
        else
            _platform.reply("GET", stateArtifactsPath, 200, second, {{"Content-Type", "application/json"}});
        QVERIFY(testenv::awaitVoid(state->load()));
        QCOMPARE(::labels(*state), labels);
        // The error banner must be set for failed rows and also stay empty for good ones.
        QCOMPARE(state->error().isEmpty(), !failed);
        if (second.isEmpty())
            QCOMPARE(state->error(), QStringLiteral("Хранилище недоступно"));
        if (!failed) {
            QCOMPARE(state->storage(), storage);
            QCOMPARE(!state->devVersion().empty(), dev);
        }
    }

    void scheduledLoadsGather()
    {
        _platform.replyJson("GET", stateArtifactsPath, 200, reply(Json::array()));
        auto state = loaded();
        _platform.clearRequests();
        QElapsedTimer sinceLast;
        state->scheduleLoad();
        state->scheduleLoad();
        state->scheduleLoad();
        // The clock starts after the last call, so the measured time is never longer than the real
        // wait since that call. A load sent straight away would fail the lower bound of 590 ms.
        sinceLast.start();
        QVERIFY(_platform.waitForRequests("GET", stateArtifactsPath, 1));
        QVERIFY2(sinceLast.elapsed() >= 590, qPrintable(QString::number(sinceLast.elapsed())));
        // A load of its own comes next: the three calls gave one request.
        QVERIFY(testenv::awaitVoid(state->load()));
        // One request comes from the three scheduled calls and one from the explicit load. Had the
        // calls not been gathered, the count would be above 2.
        QCOMPARE(_platform.requestCount("GET", stateArtifactsPath), 2);
    }

    void theNewestLoadWins()
    {
        _platform.replyJson("GET", stateArtifactsPath, 200, reply(Json::array()));
        auto state = loaded();
        // One-shot replies are used up in order: the first load gets "old" after 600 ms, the
        // second gets "new" at once. The answers thus arrive in the reverse order of the requests.
        _platform.replyOnce("GET", stateArtifactsPath, FakeReply::json(200, reply(Json::array({versionRecord("a", "old")})))).withDelay(600);
        _platform.replyOnce("GET", stateArtifactsPath, FakeReply::json(200, reply(Json::array({versionRecord("b", "new")}))));
        auto first = state->load();
        // The count of 2 includes the request made inside loaded(). Waiting for it makes sure the
        // first load has already taken the slow reply before the second one is sent.
        QVERIFY(_platform.waitForRequests("GET", stateArtifactsPath, 2));
        QVERIFY(testenv::awaitVoid(state->load()));
        QCOMPARE(::labels(*state), QStringLiteral("new"));
        // Once the slow load has ended too, its late "old" must not have replaced the newer list.
        QVERIFY(testenv::awaitVoid(std::move(first)));
        QCOMPARE(::labels(*state), QStringLiteral("new"));
    }

    // Loads that start faster than their replies come (a slow server, bursts of events): each newer
    // reply still shows and the spinner ends while the loads go on; an older reply never covers it.
    void loadsFasterThanTheirReplies()
    {
        // Numbers the replies in the order the requests are served, so the label tells which
        // request a shown list belongs to.
        int served = 0;
        _platform.handle("GET", stateArtifactsPath, [&served](const FakeRequest &) {
            const std::string label = "v" + std::to_string(++served);
            return FakeReply::json(200, reply(Json::array({versionRecord("a", label.c_str())}))).withDelay(300);
        });
        // The state is built here and not by loaded(), which would wait for the first load to end.
        // This way that load can overlap with the others.
        auto state = std::make_unique<ArtifactsScreenState>(Project{.id = QStringLiteral("p1")});
        state->setDialogs(doubles());
        ArtifactsScreenState *loading = state.get();
        // The last argument reports what a user would see: nothing while the spinner is on,
        // otherwise the labels. If each new load kept the spinner on until the last reply, the
        // collected list would lack the steps in between.
        const QStringList shown = testenv::overlappingLoads(
            loading, [loading] { return loading->load(); }, [loading] { return loading->loading() ? QString() : ::labels(*loading); });
        QVERIFY2(!shown.isEmpty(), "nothing shown while the loads went on");
        QVERIFY(!state->loading());
        QVERIFY2(testenv::inReplyOrder(shown), qPrintable(shown.join(QLatin1Char(' '))));
        // The handler refers to the local counter, so it is removed while the counter still
        // exists.
        _platform.clearReplies();
    }

    void actionRunnerBanners()
    {
        _platform.replyJson("GET", stateArtifactsPath, 200, reply(Json::array({versionRecord("a", "v1")})));
        auto state = loaded();
        // A success followed by a failing reload shows both banners and leaves nothing busy.
        _platform.replyJson("POST", "/api/projects/p1/artifact-versions/a/tag", 200, Json::object());
        // The one-shot 503 is served ahead of the standing reply, so it hits just the reload that
        // follows the tag; later loads would get the list again.
        _platform.replyOnce("GET", stateArtifactsPath, FakeReply(503));
        QStringList busyDuring;
        // The busy key is gone again when the awaited action ends, so it is collected at each
        // change signal. It is made of the action and the version's id, as in "tag:a".
        connect(state.get(), &Notifier::changed, this, [&] { busyDuring << state->busy(); });
        QVERIFY(testenv::awaitVoid(state->tag(versionRecord("a", "v1"))));
        QVERIFY(busyDuring.contains(QStringLiteral("tag:a")));
        QCOMPARE(state->notice(), QStringLiteral("Метка v1 поставлена в git"));
        // The reply carries no detail text, so the banner falls back to the status code.
        QCOMPARE(state->error(), QStringLiteral("HTTP 503"));
        QVERIFY(state->idle());
        QCOMPARE(json::dump(_platform.lastRequest("POST", "/api/projects/p1/artifact-versions/a/tag").json()), json::dump(Json({{"ref", ""}})));
        // A failing action keeps the list, shows only its error and reloads nothing.
        _platform.replyJson("POST", "/api/projects/p1/artifact-versions/a/build", 409, Json{{"detail", "Сборка уже идёт"}});
        // Forgets the loads made so far, so that the zero below speaks for the failed build alone.
        _platform.clearRequests();
        QVERIFY(testenv::awaitVoid(state->build(versionRecord("a", "v1"))));
        QCOMPARE(state->error(), QStringLiteral("Сборка уже идёт"));
        // The notice of the earlier tag must be gone: starting another action doesn't leave an old
        // success beside a new error.
        QCOMPARE(state->notice(), QString());
        QCOMPARE(::labels(*state), QStringLiteral("v1"));
        QCOMPARE(_platform.requestCount("GET", stateArtifactsPath), 0);
        QVERIFY(state->idle());
    }

    // Each row names an action, the request it must send and the notice it must leave. An empty
    // body column means the body isn't checked, as for the DELETE rows.
    void versionActions_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("notice");
        const QString version = QStringLiteral("/api/projects/p1/artifact-versions/a");
        QTest::newRow("build") << "build" << QByteArray("POST") << version + "/build" << QByteArray("{}")
                               << "Сборка v1 по метке запущена — файлы придут сюда сами";
        QTest::newRow("to dev") << "dev" << QByteArray("POST") << version + "/dev" << QByteArray("{}") << "dev показывает версию v1";
        // The address in the notice comes from the url field of the reply that the test registers.
        QTest::newRow("preview up") << "up" << QByteArray("POST") << version + "/preview" << QByteArray("{}")
                                    << "Версия v1 поднята рядом: https://v1.preview.example";
        QTest::newRow("preview down") << "down" << QByteArray("DELETE") << version + "/preview" << QByteArray()
                                      << "Стенд версии v1 убран";
        QTest::newRow("dev back") << "reset" << QByteArray("POST") << "/api/projects/p1/dev-version/reset" << QByteArray("{}")
                                  << "dev вернулся на текущую разработку";
        // The file in the test is already accepted, so toggling sends false. This action ends
        // without a notice.
        QTest::newRow("accept") << "accept" << QByteArray("PATCH") << "/api/projects/p1/artifacts/f1" << QByteArray(R"({"accepted":false})")
                                << QString();
        QTest::newRow("delete") << "delete" << QByteArray("DELETE") << "/api/projects/p1/artifacts/f1" << QByteArray() << "Файл удалён";
    }
    void versionActions()
    {
        QFETCH(QString, action);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, notice);
        _platform.replyJson("GET", stateArtifactsPath, 200, reply(Json::array()));
        _platform.replyJson(method, path, 200, Json{{"url", "https://v1.preview.example"}});
        auto state = loaded();
        const Json version = versionRecord("a", "v1");
        const Json file{{"id", "f1"}, {"title", "Презентация"}, {"accepted", true}};
        // The conditional evaluates just the chosen branch, so one action starts per row. A name
        // not listed falls through to remove(), which is what the "delete" row relies on.
        QCoro::Task<void> running = action == u"build" ? state->build(version)
                                    : action == u"dev"    ? state->toDev(version)
                                    : action == u"up"     ? state->previewUp(version)
                                    : action == u"down"   ? state->previewDown(version)
                                    : action == u"reset"  ? state->resetDev()
                                    : action == u"accept" ? state->toggleAccept(file)
                                                          : state->remove(file);
        QVERIFY(testenv::awaitVoid(std::move(running)));
        QCOMPARE(state->error(), QString());
        QCOMPARE(_platform.requestCount(method, path), 1);
        const FakeRequest sent = _platform.lastRequest(method, path);
        // Both sides are parsed and dumped again, so differences in whitespace don't matter.
        if (!body.isEmpty())
            QCOMPARE(json::dump(sent.json()), json::dump(*json::parse(body)));
        QCOMPARE(state->notice(), notice);
    }

    void declinedQuestionsSendNothing()
    {
        _platform.replyJson("GET", stateArtifactsPath, 200, reply(Json::array()));
        auto state = loaded();
        // Drops the request of the first load. The total of zero at the end then covers reloads as
        // well as the actions' own requests.
        _platform.clearRequests();
        _confirmAnswer = false;
        const Json version = versionRecord("a", "v1");
        QVERIFY(testenv::awaitVoid(state->toDev(version)));
        QVERIFY(testenv::awaitVoid(state->previewUp(version)));
        QVERIFY(testenv::awaitVoid(state->remove(Json{{"id", "f1"}, {"title", "Видео"}})));
        // The label dialog is accepted, but the text is blank after trimming, which counts the
        // same as declining.
        _label = QStringLiteral("   ");
        QVERIFY(testenv::awaitVoid(state->newVersion()));
        // No save path is set, so the download stops at the picker, after the name was proposed.
        QVERIFY(testenv::awaitVoid(state->download(Json{{"id", "f1"}, {"file_name", "app.zip"}})));
        QCOMPARE(_picker->suggested, QStringLiteral("app.zip"));
        // A platform's name that Windows cannot hold is offered as one it can.
        for (const auto &[row, name] : hostile::windowsNames()) {
            QVERIFY(testenv::awaitVoid(state->download(Json{{"id", "f1"}, {"file_name", name.toStdString()}})));
            QVERIFY2(hostile::isWindowsName(_picker->suggested), qPrintable(QString::fromLatin1(row) + QStringLiteral(": ") + _picker->suggested));
        }
        // A file is picked this time, but the kind dialog is dismissed because _kind is empty, so
        // the upload stops there.
        _picker->files = QStringList{QStringLiteral("/tmp/a.pdf")};
        QVERIFY(testenv::awaitVoid(state->upload(version)));
        // The order follows the calls above. The delete question shows the file's title, and the
        // label, save and kind steps leave nothing in this list.
        QCOMPARE(_confirmed, QStringList({QStringLiteral("Показать на dev версию v1?"), QStringLiteral("Поднять версию v1 рядом?"),
                                          QStringLiteral("Видео")}));
        QCOMPARE(_platform.requests().size(), 0);
        QCOMPARE(state->notice(), QString());
        QCOMPARE(state->error(), QString());
    }

    void newVersionIsTrimmed()
    {
        _platform.replyJson("GET", stateArtifactsPath, 200, reply(Json::array()));
        _platform.replyJson("POST", "/api/projects/p1/artifact-versions", 200, Json{{"id", "n"}});
        auto state = loaded();
        // The spaces around the label must vanish from both the sent body and the notice.
        _label = QStringLiteral("  1.3.0 ");
        QVERIFY(testenv::awaitVoid(state->newVersion()));
        QCOMPARE(json::dump(_platform.lastRequest("POST", "/api/projects/p1/artifact-versions").json()), json::dump(Json({{"label", "1.3.0"}})));
        QCOMPARE(state->notice(), QStringLiteral("Версия 1.3.0 заведена"));
    }

    // Only http and https get through to the open callback; a local file, a script or a network
    // share is dropped. The plain http row shows that a local address with a port is accepted as
    // well.
    void previewOpensOnlyWebAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://v1.preview.example/" << true;
        QTest::newRow("http") << "http://127.0.0.1:8080" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("share") << "\\\\server\\share\\run.exe" << false;
    }
    void previewOpensOnlyWebAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, opened);
        _platform.replyJson("GET", stateArtifactsPath, 200, reply(Json::array()));
        auto state = loaded();
        // No await is needed: the call either opens the address unchanged or does nothing.
        state->openPreview(url);
        QCOMPARE(_opened, opened ? QStringList{url} : QStringList());
    }

    // A cutAt of -1 sends the whole reply, while 50000 ends the connection a quarter of the way
    // through the 200000 bytes. The cut row has an empty error column because its exact text isn't
    // fixed; the test then checks merely that there is one.
    void downloadIntoAFile_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<qsizetype>("cutAt");
        QTest::addColumn<QString>("error");
        QTest::newRow("whole") << 200 << qsizetype(-1) << QString();
        QTest::newRow("refused") << 404 << qsizetype(-1) << QStringLiteral("HTTP 404");
        QTest::newRow("cut in the middle") << 200 << qsizetype(50000) << QString();
    }
    void downloadIntoAFile()
    {
        QFETCH(int, status);
        QFETCH(qsizetype, cutAt);
        QFETCH(QString, error);
        QTemporaryDir folder;
        const QString target = folder.filePath(QStringLiteral("app.zip"));
        const QByteArray old("the old file");
        // The complete and the refused download start with an old file at the target, to see it
        // replaced or kept. The cut one starts with an empty folder, so whatever is left
        // afterwards must come from the download.
        const bool existing = cutAt < 0;
        if (existing)
            testfiles::writeFile(target, old);
        const QByteArray body(200000, 'z');
        _platform.replyJson("GET", stateArtifactsPath, 200, reply(Json::array()));
        FakeReply &served = _platform.reply("GET", "/api/projects/p1/artifacts/f1/file", status, status < 400 ? body : QByteArray("missing"));
        if (cutAt >= 0)
            served.cutAfter(cutAt);
        auto state = loaded();
        _picker->save = target;
        QVERIFY(testenv::awaitVoid(state->download(Json{{"id", "f1"}, {"file_name", "app.zip"}}), 20000));
        QCOMPARE(_platform.lastRequest("GET", "/api/projects/p1/artifacts/f1/file").header("Authorization"), QByteArray("Bearer t"));
        if (status < 400 && cutAt < 0) {
            QCOMPARE(state->notice(), QStringLiteral("Сохранено: ") + target);
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), body);
        } else {
            QVERIFY(!state->error().isEmpty());
            if (!error.isEmpty())
                QCOMPARE(state->error(), error);
            QCOMPARE(state->notice(), QString());
        }
        // A refused download must not touch the file that was there: the target still holds the
        // old bytes and not the error's body.
        if (status >= 400) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), old);
        }
        // Hidden files are listed too, so a partial file under a hidden name would be noticed.
        if (cutAt >= 0)
            // The cut download's bytes are removed on a worker right after it ends.
            QTRY_COMPARE_WITH_TIMEOUT(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList(), 10000);
    }

    // failAt is the zero-based index of the file whose upload is refused, and -1 means none is.
    void uploadSendsEachFile_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("failAt");
        QTest::addColumn<QString>("notice");
        QTest::newRow("one") << 1 << -1 << QStringLiteral("Файл добавлен в v1");
        QTest::newRow("three") << 3 << -1 << QStringLiteral("Файлов добавлено: 3");
        QTest::newRow("second fails") << 3 << 1 << QString();
    }
    void uploadSendsEachFile()
    {
        QFETCH(int, files);
        QFETCH(int, failAt);
        QFETCH(QString, notice);
        QTemporaryDir folder;
        for (int i = 0; i < files; ++i) {
            const QString path = folder.filePath(QStringLiteral("file%1.pdf").arg(i));
            // Each file has its own content, so the checks below can tell that request i carries
            // file i and not the same file again.
            testfiles::writeFile(path, "pdf " + QByteArray::number(i));
            _picker->files << path;
        }
        const QString path = QStringLiteral("/api/projects/p1/artifact-versions/a/files");
        _platform.replyJson("GET", stateArtifactsPath, 200, reply(Json::array()));
        // One reply is queued per file in sending order, so the request at failAt gets the 413.
        for (int i = 0; i < files; ++i)
            _platform.replyOnce("POST", path, FakeReply::json(i == failAt ? 413 : 200, Json{{"id", "x"}}));
        _kind = QStringLiteral("promo_pdf");
        auto state = loaded();
        QVERIFY(testenv::awaitVoid(state->upload(versionRecord("a", "v1"))));
        const QList<FakeRequest> sent = _platform.requests("POST", path);
        // Sending stops at the first refusal. With three files and failAt 1, two requests go out
        // and the third file is never sent.
        QCOMPARE(sent.size(), failAt < 0 ? files : failAt + 1);
        for (int i = 0; i < sent.size(); ++i) {
            // The text fields are sent even when the user gave no value for them, and the file
            // part comes last.
            QCOMPARE(partNames(sent[i].body), QStringList({"kind", "title", "note", "component", "target", "origin", "file"}));
            // In a multipart body an empty line separates a part's headers from its value, so this
            // matches the whole value and not a piece of a longer one. The kind is asked through
            // one dialog and must appear in every request.
            QVERIFY(sent[i].body.contains("name=\"kind\"\r\n\r\npromo_pdf\r\n"));
            QVERIFY(sent[i].body.contains("name=\"origin\"\r\n\r\nhelper\r\n"));
            QVERIFY(sent[i].body.contains(QByteArray(QByteArray("filename=\"file") + QByteArray::number(i) + ".pdf\"")));
            QVERIFY(sent[i].body.contains("Content-Type: application/octet-stream"));
            QVERIFY(sent[i].body.contains(QByteArray(QByteArray("pdf ") + QByteArray::number(i))));
        }
        // When the second file fails there is no success notice, even though the first one was
        // accepted.
        QCOMPARE(state->notice(), notice);
        QCOMPARE(state->error().isEmpty(), failAt < 0);
    }

    void restoreShowsSkippedBesideSuccess()
    {
        const QString version = QStringLiteral("/api/projects/p1/artifact-versions/a");
        _platform.replyJson("GET", stateArtifactsPath, 200, reply(Json::array()));
        _platform.replyJson("GET", version + "/docs", 200, Json{{"items", Json::array()}});
        _platform.replyJson("POST", version + "/restore-docs", 200, Json{{"skipped", Json::array({"Договор"})}});
        auto state = loaded();
        _chosenDocs = QStringList{QStringLiteral("d1"), QStringLiteral("d2")};
        // The flow reads the comparison, asks which documents to restore, then posts the chosen
        // ids.
        QVERIFY(testenv::awaitVoid(state->versionDocs(versionRecord("a", "v1"))));
        QCOMPARE(json::dump(_platform.lastRequest("POST", version + "/restore-docs").json()), json::dump(Json({{"document_ids", {"d1", "d2"}}})));
        QCOMPARE(state->notice(), QStringLiteral("Документы возвращены к версии v1 новыми редакциями"));
        // The restore succeeded for the rest, so the skipped titles go to the error banner while
        // the notice still reports success.
        QCOMPARE(state->error(), QStringLiteral("Не вернули (подписан или уже такой): Договор"));
        // A failing comparison read opens nothing and shows its text.
        _platform.replyJson("GET", version + "/docs", 404, Json{{"detail", "Версии нет"}});
        _chosenDocs.reset();
        QVERIFY(testenv::awaitVoid(state->versionDocs(versionRecord("a", "v1"))));
        QCOMPARE(state->error(), QStringLiteral("Версии нет"));
    }

    void branchFromAVersion()
    {
        QTemporaryDir root;
        const QString bare = gitrepo::makeBare(root.path(), QStringLiteral("origin.git"), {{"README.md", "hello\n"}});
        // The fake platform answers with a branch name but creates nothing in git. The branch is
        // therefore pushed to the origin beforehand through this helper clone.
        const QString seed = root.filePath(QStringLiteral("seed"));
        gitrepo::clone(bare, seed);
        gitrepo::must(seed, {"branch", "path/second-try"});
        gitrepo::must(seed, {"push", "origin", "path/second-try"});
        const QString folder = root.filePath(QStringLiteral("project"));
        // The project folder is cloned after the push, so it already knows the remote branch, but
        // its checked-out branch is still main.
        gitrepo::clone(bare, folder);
        const QString path = QStringLiteral("/api/projects/p1/artifact-versions/a/path");
        _platform.replyJson("GET", stateArtifactsPath, 200, reply(Json::array()));
        _platform.replyJson("POST", path, 200, Json{{"branch", "path/second-try"}});
        auto state = loaded();
        // Without a working folder: the branch is made and no switch is offered.
        _pathName = QStringLiteral("  ");
        QVERIFY(testenv::awaitVoid(state->startPath(versionRecord("a", "v1"))));
        // A blank name is trimmed and sent as an empty string, unlike a blank version label, which
        // stops the action. The notice then uses the branch name from the reply.
        QCOMPARE(json::dump(_platform.lastRequest("POST", path).json()), json::dump(Json({{"name", ""}})));
        QCOMPARE(state->notice(), QStringLiteral("Ветка path/second-try заведена от версии v1"));
        QCOMPARE(_confirmed, QStringList());
        // Declining the switch leaves the folder and the notice.
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), folder)));
        _confirmAnswer = false;
        QVERIFY(testenv::awaitVoid(state->startPath(versionRecord("a", "v1"))));
        // The list has one title, which also confirms that the earlier run without a folder asked
        // nothing.
        QCOMPARE(_confirmed, QStringList{QStringLiteral("Переключить папку на path/second-try?")});
        QCOMPARE(gitrepo::must(folder, {"branch", "--show-current"}).trimmed(), QStringLiteral("main"));
        QCOMPARE(state->notice(), QStringLiteral("Ветка path/second-try заведена от версии v1"));
        // Confirming switches the folder.
        _confirmAnswer = true;
        // The longer timeout leaves room for the real git commands that switch the folder.
        QVERIFY(testenv::awaitVoid(state->startPath(versionRecord("a", "v1")), 30000));
        QCOMPARE(state->error(), QString());
        QCOMPARE(state->notice(), QStringLiteral("Папка проекта — на ветке path/second-try"));
        QCOMPARE(gitrepo::must(folder, {"branch", "--show-current"}).trimmed(), QStringLiteral("path/second-try"));
        // A refused branch offers no switch.
        _platform.replyJson("POST", path, 403, Json{{"detail", "Нет прав"}});
        // The titles add up across the calls in one test, so they are cleared to show that the
        // refused request asks nothing.
        _confirmed.clear();
        QVERIFY(testenv::awaitVoid(state->startPath(versionRecord("a", "v1"))));
        QCOMPARE(state->error(), QStringLiteral("Нет прав"));
        QCOMPARE(_confirmed, QStringList());
        QVERIFY(state->idle());
    }

    void removeTheVersionsWorkTreeCopy()
    {
        QTemporaryDir root;
        const QString bare = gitrepo::makeBare(root.path(), QStringLiteral("origin.git"), {{"README.md", "hello\n"}});
        const QString folder = root.filePath(QStringLiteral("shop"));
        gitrepo::clone(bare, folder);
        // The copy's place follows from the project folder and the version label: "shop" and "v1"
        // give "shop.versions/v1" beside the folder. Another path wouldn't be found by the check
        // below.
        const QString copy = root.filePath(QStringLiteral("shop.versions/v1"));
        // Without --detach, git would create a branch named after the last part of the path, here
        // v1.
        gitrepo::must(folder, {"worktree", "add", "--detach", copy});
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), folder)));
        const Project project{.id = QStringLiteral("p1")};
        // Checks the setup first: if the copy weren't recognised, the removal below would have
        // nothing to prove.
        QVERIFY(VersionRuns::prepared(project, QStringLiteral("v1")));
        _platform.replyJson("GET", stateArtifactsPath, 200, reply(Json::array()));
        auto state = loaded();
        QVERIFY(testenv::awaitVoid(state->removeLocal(versionRecord("a", "v1")), 30000));
        QCOMPARE(_confirmed, QStringList{QStringLiteral("Убрать копию версии v1?")});
        QCOMPARE(state->error(), QString());
        QCOMPARE(state->notice(), QStringLiteral("Копия версии v1 убрана"));
        QVERIFY(!QFileInfo::exists(copy));
        // Deleting the directory alone would leave its entry in git's list of work trees, so both
        // the disk and that list are checked.
        QVERIFY(!gitrepo::must(folder, {"worktree", "list"}).contains(QStringLiteral("shop.versions")));
    }
};

TRELK_TEST_MAIN(TestArtifactsState)
#include "test_artifacts_state.moc"
