// The final test and fixation of a version from the express tab's state, against the fake platform and
// real git: the order of its steps, a failure at each step with its recorded reason, a retry that goes
// on from the failed step, the declined confirmation, the device choice and the confirmation dialog.
#include "core/app_settings.h"
#include "core/json.h"
#include "express_tab_fixture.h"
#include "off_ui.h"
#include "fake_platform.h"
#include "git_repos.h"
#include "layout_check.h"
#include "screenshots.h"
#include "services/express/action_journal.h"
#include "services/express/express_build.h"
#include "services/express/express_build_registry.h"
#include "services/express/express_delivery.h"
#include "services/local_run/version_runs.h"
#include "test_env.h"
#include "ui/common/app_style.h"
#include "ui/express/express_fix_dialog.h"
#include "ui/express/express_screen_state.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// The state loads itself from this path, and loaded() prepares its reply. The fix and
// release-commit paths below carry version number 2, so they have to agree with the number in
// expressState(), the idle version set in loaded() and the delivery receipt written by
// makeProject().
const QString fixProjectPath = QStringLiteral("/api/projects/p1/express");
const QString fixPath = QStringLiteral("/api/projects/p1/express/versions/2/fix");
const QString releasePath = QStringLiteral("/api/projects/p1/express/versions/2/release-commit");

// Finds the last action attempt sent for "accept_release". Attempts of other operations go to the
// same path, so the last request there need not be the one wanted; the search runs backwards and
// skips them. Without a match the result is an empty object, and the caller's comparison with an
// expected outcome then fails.
Json lastFixAttempt(const FakePlatform &platform)
{
    const QList<FakeRequest> sent = platform.requests("POST", QStringLiteral("/api/projects/p1/express/action-attempts"));
    // The index is signed on purpose: for an empty list it starts at -1 and the loop ends before
    // the first access.
    for (qsizetype i = sent.size() - 1; i >= 0; --i)
        if (json::string(sent.at(i).json(), "operation") == QLatin1String("accept_release"))
            return sent.at(i).json();
    return Json::object();
}

} // namespace

// Each case works on its own pair of real repositories, a project folder and a bare origin, while
// the platform, the settings and the action journal are shared by the whole run. That sharing is
// why init() has so much to reset before it builds the next pair.
class TestExpressFix : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    AppSettings *_settings = nullptr;
    QTemporaryDir _tmp;
    // Grows by one for each prepared project and is not reset, so every case and data row gets new
    // folders and new counter files inside the one temporary directory.
    int _round = 0;
    QString _folder;
    QString _origin;
    // The commit that holds run.json, the one expected to be tested, tagged and fixed. _parent is
    // the commit before it, with the README alone; recording that one makes the build look as if
    // its status had been sent before the final commit.
    QString _built;
    QString _parent;
    // The offer last given to the confirmation callback. An empty value means that the flow did
    // not ask, which the retry and missing-folder cases rely on.
    std::optional<ExpressFixOffer> _offered;
    // What the confirmation answers: no value declines, a value agrees. An agreed true still
    // becomes false when the offer itself is not isolated.
    std::optional<bool> _answer = true;

    // The scenario counts its runs in "runs" and exits with the code in "code".
    QString runs() const { return _tmp.filePath(QStringLiteral("runs%1").arg(_round)); }
    // The file is normally absent; the script then falls back to exit code 0. Writing "7" into it
    // makes the next scenario run fail, and removing it repairs the scenario without a new commit.
    QString code() const { return _tmp.filePath(QStringLiteral("code%1").arg(_round)); }
    int runCount() const { return int(gitrepo::readFile(runs()).count(QLatin1Char('\n'))); }

    // Builds the project in the order the flow depends on: a start commit, the build commit with
    // the launch recipe, an origin that already has main, the folder setting, and last the
    // receipt. The receipt's revision "r1" and attempt "a1" are the same as in expressState(), so
    // the local delivery and the platform's version describe one build.
    void makeProject()
    {
        // Has to come first, because the folder names and the paths from runs() and code() are all
        // derived from the round.
        ++_round;
        _folder = _tmp.filePath(QStringLiteral("shop%1").arg(_round));
        _origin = _tmp.filePath(QStringLiteral("origin%1.git").arg(_round));
        QDir().mkpath(_folder);
        // The branch is named explicitly, since the later push names main and git's default branch
        // depends on the machine's configuration.
        gitrepo::must(_folder, {"init", "-q", "-b", "main"});
        gitrepo::commit(_folder, {{"README.md", "# Магазин\n"}}, "start");
        _parent = gitrepo::must(_folder, {"rev-parse", "HEAD"}).trimmed();
        // Both files are given by absolute path outside the repository. The scenario can run in a
        // separate copy of the commit and still be counted here, and the counting leaves the
        // project folder without changes.
        const QString script = QStringLiteral("echo run >> '%1'; exit $(cat '%2' 2>/dev/null || echo 0)").arg(runs(), code());
        const Json run{{"components", Json::array({Json{{"name", "web"}, {"run", "true"}}})},
                       {"acceptance", Json{{"scenario", "Магазин открывается"}, {"mode", "isolated"},
                                           {"commands", Json::array({Json::array({"sh", "-c", script.toStdString()})})}}}};
        // The recipe is committed, not just written: a copy made from the commit would not contain
        // an untracked file, and the success case also expects a clean git status.
        gitrepo::commit(_folder, {{".trelk/express/run.json", QString::fromUtf8(json::dump(run))}}, "build");
        _built = gitrepo::must(_folder, {"rev-parse", "HEAD"}).trimmed();
        // A bare repository accepts a push to main; git by default refuses a push into the
        // checked-out branch of an ordinary one.
        gitrepo::must(_tmp.path(), {"init", "-q", "--bare", _origin});
        gitrepo::must(_folder, {"remote", "add", "origin", _origin});
        gitrepo::must(_folder, {"push", "-q", "origin", "main"});
        // A failed QVERIFY returns from this helper alone, so the receipt is then not written. As
        // init() calls the helper last, nothing else runs on a half-made project, and Qt Test
        // skips the case.
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), _folder)));
        testenv::offUi([folder = _folder] { ExpressDelivery::write(ExpressDelivery(folder, 2).receipt(), Json{{"phase", "building"}, {"revision", "r1"}, {"attempt_id", "a1"}}); });
    }

    // The platform's view of version 2. The commit in `recorded` decides the first step: with
    // _built and state "building" the release commit is not requested, with _parent and "done" the
    // flow asks the platform for it. The override permission is granted in both, so a review that
    // wants changes leads to the override question.
    Json expressState(const QString &recorded, const char *buildState = "building") const
    {
        return Json{{"version", Json{{"number", 2}, {"state", "ready"}, {"revision", "r1"}, {"attempt_id", "a1"},
                                     {"build", Json{{"commit_sha", json::str(recorded)}, {"state", buildState}}}}},
                    {"versions", Json::array()},
                    {"can_override_code_review", true}};
    }

    // Makes a state that has finished its first load and has a confirmation callback, or returns
    // null after ten seconds without a load. The reply is registered first because the constructed
    // state fetches it by itself.
    std::unique_ptr<ExpressScreenState> loaded(const Json &reply)
    {
        _platform.replyJson("GET", fixProjectPath, 200, reply);
        auto state = std::make_unique<ExpressScreenState>(Project{.id = QStringLiteral("p1"), .name = QStringLiteral("Магазин"), .flow = QStringLiteral("express")});
        if (!QTest::qWaitFor([&state] { return state->state().has_value(); }, 10000))
            return nullptr;
        ExpressBuildRegistry::of(state->project()).setIdleVersion(2);
        ExpressTabLinks::Dialogs dialogs;
        // Notes the offer and then answers from _answer. Traced: an isolated offer with true gives
        // true, an offer that is not isolated with true gives false, and an empty _answer gives no
        // value, which the flow takes as declined.
        dialogs.confirmFix = [this](ExpressFixOffer offer) -> QCoro::Task<std::optional<bool>> {
            _offered = offer;
            co_return _answer ? std::optional<bool>(offer.isolated && *_answer) : std::nullopt;
        };
        state->links().setDialogs(std::move(dialogs));
        return state;
    }

    // Runs the fixation and then pushes the journal out, so that the attempt's end has reached the
    // platform before a case reads it with lastFixAttempt(). The result tells only that nothing
    // timed out; a failed fixation also returns true and is seen in finalTestError().
    bool fix(ExpressScreenState &state)
    {
        if (!testenv::awaitVoid(state.finalTest().fix(), 60000))
            return false;
        // A push that ran while the attempt ended leaves its end to the next push.
        return testenv::awaitVoid(ActionJournal::instance().flush()) && testenv::awaitVoid(ActionJournal::instance().flush());
    }
    // The ^{commit} suffix peels an annotated tag down to its commit, so the result can be
    // compared with _built for either kind of tag. A missing tag is an expected outcome here: git
    // prints nothing and the string is empty.
    QString originTag() const { return gitrepo::run(_origin, {"rev-parse", "-q", "--verify", "refs/tags/express-v2^{commit}"}).out.trimmed(); }

    // Makes the independent review give a fixed answer. The commit it was asked about, with
    // "|pinned" when that flag is set, is added to a copy, because the captured value is constant
    // inside the lambda and is used again for later calls.
    static void reviewReplies(Json review)
    {
        ExpressScreenState::hooks().independentReview.install(
            [review](QString, std::function<void(QString)>, QString, QString, QString, QString commit, bool pinned) -> QCoro::Task<Json> {
                Json answer = review;
                answer["asked"] = json::str(commit + (pinned ? QStringLiteral("|pinned") : QString()));
                co_return answer;
            });
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes before the settings are created, so that signing in works on the test's own user
        // folders.
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
        QVERIFY(testenv::awaitVoid(_settings->setUserId(QStringLiteral("u-1"))));
    }

    void init()
    {
        // Clearing has to come before replySideCalls(), which puts back the replies for the
        // requests a state makes on the side; in the other order they would be wiped.
        _platform.clearReplies();
        _platform.clearRequests();
        expresstab::replySideCalls(_platform);
        expresstab::resolveJournal();
        // Drops every hook a former row installed, such as an override answer, before the default
        // review is installed. With mode "off" the flow goes on without asking for an override.
        ExpressScreenState::hooks() = {};
        // The point to resume from is kept per project id outside the state. All cases use p1, so
        // without this a failed row would let the next one start in the middle of the flow.
        ExpressFinalTest::forgetFixResume(QStringLiteral("p1"));
        reviewReplies(Json{{"mode", "off"}});
        _offered.reset();
        _answer = true;
        makeProject();
    }

    // The whole flow: tested in a copy, tagged on the origin, fixed with the acceptance record, the
    // row resolved, the copy gone and the project folder untouched.
    void fixationSucceeds()
    {
        // The reply has to carry both the state "fixed" and the tested commit; a reply with
        // another state is treated as not confirmed, as the last row of the failure table shows.
        _platform.replyJson("POST", fixPath, 200, Json{{"state", "fixed"}, {"commit_sha", json::str(_built)}});
        auto state = loaded(expressState(_built));
        QVERIFY(state);
        // Leaves an open journal row from an earlier attempt for the same version, so the case can
        // show that a successful fixation closes it.
        ActionJournal::instance().report(state->project(), QStringLiteral("run/scenario"), QStringLiteral("Проверить снова"), QStringLiteral("раньше"),
                                         QStringLiteral("Локальная приёмка не завершена"), 2);
        QVERIFY(fix(*state));
        QCOMPARE(state->error(), QString());
        QCOMPARE(state->operations().success(), QStringLiteral("Финальный тест пройден. Версия v2 зафиксирована."));
        QCOMPARE(state->finalTest().fixProgress(), QString());
        QCOMPARE(runCount(), 1);
        QCOMPARE(originTag(), _built);
        const Json body = _platform.lastRequest("POST", fixPath).json();
        QCOMPARE(json::string(body, "git_tag"), QStringLiteral("express-v2"));
        QCOMPARE(json::string(body, "commit_sha"), _built);
        QCOMPARE(json::string(json::object(body, "acceptance"), "commit_sha"), _built);
        QVERIFY(!body.contains("review_override"));
        // The recorded commit is already the built one, so there is nothing to ask or correct on
        // the platform.
        QCOMPARE(_platform.requestCount("POST", releasePath), 0);
        QVERIFY(!ActionJournal::instance().pending(QStringLiteral("p1"), QStringLiteral("run/scenario")));
        const Json attempt = lastFixAttempt(_platform);
        QCOMPARE(json::string(attempt, "outcome"), QStringLiteral("succeeded"));
        QCOMPARE(json::string(attempt, "stage"), QStringLiteral("fix"));
        // The separate copies live under this root; an empty listing shows that the one made for
        // the scenario was removed afterwards.
        QCOMPARE(QDir(VersionRuns::root(_folder)).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
        QCOMPARE(gitrepo::must(_folder, {"status", "--porcelain"}).trimmed(), QString());
        QCOMPARE(_offered->confirmed, _built);
    }

    // Each step's failure stops the flow with its own text and reason, tags or fixes nothing that
    // the step had not reached; once the cause is gone the retry goes on from that step.
    void failedStepStopsAndRetryResumes_data()
    {
        QTest::addColumn<QString>("cause");
        // The expected beginning of the message, not the whole of it. An empty value accepts any
        // text, and a separate check demands that there is some.
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("reason");
        // Tells whether the flow had got past the tag when it failed. The fixation request comes
        // after the tag, so the same flag also says whether that request was sent.
        QTest::addColumn<bool>("tagged");
        // Counts the scenario runs of both attempts together. A failed scenario has to run again
        // and gives 2; a failure before it gives 0 + 1, a failure after it 1 + 0.
        QTest::addColumn<int>("runsAfterRetry");
        QTest::newRow("release-commit fails") << "release" << QString() << "commit_unavailable" << false << 1;
        QTest::newRow("no final commit") << "no-commit" << "Не удалось определить итоговый коммит сборки." << "commit_unavailable" << false << 1;
        QTest::newRow("scenario exits 7") << "scenario" << "Команда [\"sh\"" << "command_failed" << false << 2;
        QTest::newRow("no independent review") << "no-review" << "Независимая проверка выпуска недоступна" << "review_failed" << false << 1;
        QTest::newRow("override cancelled") << "override" << "Финальный сценарий прошёл, но независимый критик не подтвердил этот коммит. Откройте результат проверки."
                                            << "review_failed" << false << 1;
        QTest::newRow("tag not published") << "tag" << "Не удалось опубликовать express-v2." << "tag_failed" << false << 1;
        QTest::newRow("fix refused") << "fix" << QString() << "fix_failed" << true << 1;
        QTest::newRow("fix not confirmed") << "unconfirmed" << "Сервер не подтвердил фиксацию проверенного коммита." << "fix_failed" << true << 1;
    }
    void failedStepStopsAndRetryResumes()
    {
        QFETCH(QString, cause);
        QFETCH(QString, error);
        QFETCH(QString, reason);
        QFETCH(bool, tagged);
        QFETCH(int, runsAfterRetry);
        // These two causes fail before the confirmation and the scenario. They need a build whose
        // recorded commit is the parent one, otherwise the release commit would not be requested
        // at all.
        const bool release = cause == QLatin1String("release") || cause == QLatin1String("no-commit");
        if (cause == QLatin1String("release"))
            _platform.replyJson("POST", releasePath, 500, Json{{"detail", "нет"}});
        else
            _platform.replyJson("POST", releasePath, 200, cause == QLatin1String("no-commit") ? Json::object() : Json{{"commit_sha", json::str(_built)}});
        if (cause == QLatin1String("scenario"))
            gitrepo::writeFile(code(), QStringLiteral("7"));
        // Without the hook there is no reviewer to ask, which has to stop the flow and not count
        // as an approval.
        if (cause == QLatin1String("no-review"))
            ExpressScreenState::hooks().independentReview.remove();
        // The reviewer wants changes and the override question is answered with no value, as if
        // the user had closed it.
        if (cause == QLatin1String("override")) {
            reviewReplies(Json{{"mode", "required"}, {"run", Json{{"state", "changes_requested"}}}});
            ExpressScreenState::hooks().reviewOverride.install([](ExpressScreenState *) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
        }
        // The remote points at a repository that does not exist, so the push of the tag fails
        // while everything before it works.
        if (cause == QLatin1String("tag"))
            gitrepo::must(_folder, {"remote", "set-url", "origin", _tmp.filePath(QStringLiteral("missing.git"))});
        if (cause == QLatin1String("fix"))
            _platform.replyJson("POST", fixPath, 500, Json{{"detail", "нет"}});
        else
            _platform.replyJson("POST", fixPath, 200,
                                Json{{"state", cause == QLatin1String("unconfirmed") ? "ready" : "fixed"}, {"commit_sha", json::str(_built)}});

        // A build whose recorded commit is not its final one asks the platform for that.
        auto state = loaded(release ? expressState(_parent, "done") : expressState(_built));
        QVERIFY(state);
        QVERIFY(fix(*state));
        QVERIFY2(state->finalTest().finalTestError().startsWith(error), qPrintable(state->finalTest().finalTestError()));
        QVERIFY(!state->finalTest().finalTestError().isEmpty());
        QCOMPARE(state->error(), state->finalTest().finalTestError());
        QCOMPARE(state->operations().success(), QString());
        QCOMPARE(state->finalTest().fixProgress(), QString());
        QVERIFY(ActionJournal::instance().pending(QStringLiteral("p1"), QStringLiteral("run/scenario")));
        Json attempt = lastFixAttempt(_platform);
        QCOMPARE(json::string(attempt, "outcome"), QStringLiteral("failed"));
        QCOMPARE(json::string(attempt, "reason"), reason);
        if (cause == QLatin1String("scenario"))
            QCOMPARE(json::integer(attempt, "exit_code"), 7);
        // Both sides are negated: the tag is missing exactly in the rows that failed before it was
        // published.
        QCOMPARE(originTag().isEmpty(), !tagged);
        QCOMPARE(_platform.requestCount("POST", fixPath) > 0, tagged);
        QCOMPARE(QDir(VersionRuns::root(_folder)).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());

        // The cause goes; the retry starts from the failed step.
        _platform.replyJson("POST", releasePath, 200, Json{{"commit_sha", json::str(_built)}});
        // With the file gone the scenario exits 0 again. In the other rows there is no such file
        // and the call changes nothing.
        QFile::remove(code());
        // The retry gets a reviewer that wants changes and an override with a text. That text
        // reaches the fixation request only if the retry goes through the review again, so the
        // request shows where the retry began.
        reviewReplies(Json{{"mode", "required"}, {"run", Json{{"state", "changes_requested"}}}});
        ExpressScreenState::hooks().reviewOverride.install([](ExpressScreenState *) -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("Проверено вручную");
        });
        gitrepo::must(_folder, {"remote", "set-url", "origin", _origin});
        _platform.replyJson("POST", fixPath, 200, Json{{"state", "fixed"}, {"commit_sha", json::str(_built)}});
        // Remembers whether the first attempt got as far as the confirmation; _offered is then
        // emptied so that it reflects the retry alone.
        const int asked = _offered ? 1 : 0;
        _offered.reset();
        // Traced for the "tag" row: the first attempt ran the scenario and the review with mode
        // "off" and failed at the push. The retry publishes the tag and fixes, so the run count
        // stays 1, no confirmation is asked and the request has no override text.
        QVERIFY(fix(*state));
        QCOMPARE(state->finalTest().finalTestError(), QString());
        QCOMPARE(state->operations().success(), QStringLiteral("Финальный тест пройден. Версия v2 зафиксирована."));
        QCOMPARE(runCount(), runsAfterRetry);
        // The confirmation is asked again only when the retry runs the scenario again.
        QCOMPARE(_offered.has_value(), cause == QLatin1String("scenario") || release || !asked);
        QCOMPARE(originTag(), _built);
        // A retry after the review keeps its outcome; one that reaches the review again asks for the override.
        const bool reviewedAgain = cause != QLatin1String("tag") && cause != QLatin1String("fix") && cause != QLatin1String("unconfirmed");
        QCOMPARE(json::string(_platform.lastRequest("POST", fixPath).json(), "review_override"),
                 reviewedAgain ? QStringLiteral("Проверено вручную") : QString());
        QCOMPARE(json::string(lastFixAttempt(_platform), "outcome"), QStringLiteral("succeeded"));
        QVERIFY(!ActionJournal::instance().pending(QStringLiteral("p1"), QStringLiteral("run/scenario")));
        if (release) {
            // The mismatch was asked once per run and the tested commit confirmed after the scenario.
            QCOMPARE(_platform.lastRequest("POST", releasePath).json().value("confirm_sha", ""), _built.toStdString());
        }
    }

    // Declining the confirmation records a cancelled attempt, no error, and clears an earlier one.
    void declinedConfirmation()
    {
        auto state = loaded(expressState(_built));
        QVERIFY(state);
        // An old error is put in place so that the case can tell a cleared message from one that
        // was never set.
        state->finalTest().setFinalTestError(QStringLiteral("раньше"));
        _answer.reset();
        QVERIFY(fix(*state));
        QCOMPARE(state->finalTest().finalTestError(), QString());
        QCOMPARE(state->error(), QString());
        QCOMPARE(runCount(), 0);
        QCOMPARE(json::string(lastFixAttempt(_platform), "outcome"), QStringLiteral("cancelled"));
        QCOMPARE(_platform.requestCount("POST", fixPath), 0);
    }

    // No project folder: the recipe message, nothing asked.
    void noFolder()
    {
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), QString())));
        auto state = loaded(expressState(_built));
        QVERIFY(state);
        QVERIFY(fix(*state));
        // The flow stops before the confirmation, yet it still shows a message and records an
        // attempt with a reason.
        QCOMPARE(state->finalTest().finalTestError(),
                 QStringLiteral("Не найден рецепт запуска. Проверьте папку проекта во вкладке «Файлы» и наличие run.json в собранной версии."));
        QVERIFY(!_offered);
        QCOMPARE(json::string(lastFixAttempt(_platform), "reason"), QStringLiteral("commit_unavailable"));
    }

    // The device chooser answers the chosen id; without a dialog or a mounted tab, none at once.
    void deviceChoice()
    {
        auto state = loaded(expressState(_built));
        QVERIFY(state);
        const QList<RunDevice> devices{{QStringLiteral("emulator-5554"), QStringLiteral("Pixel")}, {QStringLiteral("R5"), QStringLiteral("Galaxy")}};
        // The outer optional of the awaited result means a timeout, the inner one means that no
        // device was chosen. Replacing a timeout by a visible text keeps the two apart in the
        // comparisons with nullopt.
        const auto choose = [&state, &devices] {
            return testenv::await(state->finalTest().chooseDevice(QStringLiteral("app"), devices)).value_or(QStringLiteral("<timeout>"));
        };
        // The dialogs set by loaded() contain a confirmation but no device chooser, so this is the
        // case without a dialog.
        QCOMPARE(choose(), std::nullopt);
        ExpressTabLinks::Dialogs dialogs;
        QString asked;
        dialogs.chooseDevice = [&asked](QString component, QList<RunDevice> offered) -> QCoro::Task<std::optional<QString>> {
            asked = component;
            co_return offered.last().id;
        };
        state->links().setDialogs(dialogs);
        QCOMPARE(choose(), std::optional<QString>(QStringLiteral("R5")));
        QCOMPARE(asked, QStringLiteral("app"));
        // The chooser is still installed, but a disposed state must not call it; the empty `asked`
        // proves that.
        state->dispose();
        asked.clear();
        QCOMPARE(choose(), std::nullopt);
        QVERIFY(asked.isEmpty());
    }

    void confirmationLines_data()
    {
        QTest::addColumn<QString>("recorded");
        QTest::addColumn<QString>("workspace");
        // Counts the mode line, the commit line and the line about ports, which are present in all
        // rows, plus at most one explanation: 3 without `extra`, 4 with it.
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("extra");
        // Messages show the first twelve characters of a commit, so this one appears as
        // 0123456789ab.
        const QString sha = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
        QTest::newRow("same commit") << sha << sha << 3 << QString();
        QTest::newRow("final commit came later") << QStringLiteral("fedcba9876543210fedcba9876543210fedcba98") << sha << 4
                                                 << QStringLiteral("Итоговый отчёт попал в Git после отправки статуса. После успешного теста Helper обновит "
                                                                   "коммит сборки с fedcba987654 на 0123456789ab.");
        QTest::newRow("folder elsewhere") << sha << QStringLiteral("abc") << 4 << QStringLiteral("Рабочая папка сейчас на abc. Для v2 будет проверен и помечен коммит сборки.");
    }
    void confirmationLines()
    {
        QFETCH(QString, recorded);
        QFETCH(QString, workspace);
        QFETCH(int, count);
        QFETCH(QString, extra);
        // The tested commit is the same in each row; the recorded commit and the folder's commit
        // vary around it, and a difference in either one adds its own explanation.
        ExpressFixOffer offer{2, recorded, QStringLiteral("0123456789abcdef0123456789abcdef01234567"), workspace, QStringLiteral("Сценарий"), QStringLiteral("[\"true\"]"), true};
        const QStringList lines = ExpressFixDialog::lines(offer, true);
        QCOMPARE(lines.size(), count);
        QCOMPARE(lines.first(), QStringLiteral("Команды сценария запустятся в отдельной копии коммита сборки."));
        QCOMPARE(lines.at(1), QStringLiteral("Коммит сборки: 0123456789ab"));
        // The explanation stands between the commit line and the line about ports, which stays
        // last.
        if (!extra.isEmpty())
            QCOMPARE(lines.at(2), extra);
        QCOMPARE(lines.last(), QStringLiteral("Для проверки в отдельной копии Helper освободит порты работающего предпросмотра."));
    }

    // The dialog: the mode section opens, its check box turns the first line over at once; it reads
    // whole in both themes.
    void confirmationDialog()
    {
        // Starts with an offer that is not isolated, so the first line speaks of prepared services
        // until the check box is ticked. The folder's commit differs as well, which makes the
        // checked layout as full as possible for such an offer.
        ExpressFixOffer offer{2, QStringLiteral("fedcba9876543210fedcba9876543210fedcba98"), QStringLiteral("0123456789abcdef0123456789abcdef01234567"),
                              QStringLiteral("abc"), QStringLiteral("Магазин открывается, заказ проходит до оплаты."),
                              QStringLiteral("[\"npm\",\"test\"]\n[\"curl\",\"-f\",\"http://localhost:8080/health\"]"), false};
        ExpressFixDialog dialog(offer);
        auto *where = dialog.findChild<QLabel *>(QStringLiteral("final-test.where"));
        auto *mode = dialog.findChild<QToolButton *>(QStringLiteral("final-test.mode"));
        auto *box = dialog.findChild<QCheckBox *>(QStringLiteral("final-test.isolated"));
        QVERIFY(where && mode && box);
        QVERIFY(where->text().startsWith(QStringLiteral("Helper подготовит сервисы")));
        mode->click();
        box->click();
        QVERIFY(dialog.isolated());
        QCOMPARE(where->text(), QStringLiteral("Команды сценария запустятся в отдельной копии коммита сборки."));
        QCOMPARE(dialog.width(), 540);
        LAYOUT_CHECK(&dialog, QSize(540, dialog.sizeHint().height()), QStringLiteral("final test confirmation"));
        testshots::shoot(&dialog, QStringLiteral("final-test-confirmation"));
    }
};

// The class with Q_OBJECT is declared in this source file, so its generated moc code has to be
// included below, after the declaration.
TRELK_TEST_MAIN(TestExpressFix)
#include "test_express_fix.moc"
