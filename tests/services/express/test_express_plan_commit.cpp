/*
 * Checks how one line of a plan is repaired and how an approved plan is tied to a Git commit. The
 * first tests parse repair offers and replies from JSON, apply a repair to text and replace the
 * plan on disk. The later ones build a throwaway repository in a temporary folder, call
 * ExpressPlanCommit::save and then ask Git itself what was committed. Failures arrive as
 * exceptions, which two helpers turn into strings, so success and each refusal can be compared the
 * same way. Every repository test makes its own folder and shares no state with the others.
 */
#include "services/express/express_plan_commit.h"
#include "off_ui.h"

#include "core/app_settings.h"
#include "core/json.h"
#include "services/express/express_build_exception.h"
#include "services/express/express_plan_repair.h"
#include "services/express/express_plan_review.h"
#include "services/repo_sync/git_sync.h"
#include "../repo_sync/sync_fixture.h"
#include "git_repos.h"
#include "test_env.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// These literals are UTF-8 bytes, so they have to go through a UTF-8 conversion before they are
// compared with a QString.
const char *const changedPlan = "План изменился во время сохранения. Проверьте его на этапе «План» и нажмите «Начать сборку» снова.";
const char *const otherPin = "Для этой попытки уже закреплён другой план или коммит. Верните закреплённый план в папку сборки либо внесите "
                             "изменения через уточнение Экспресса.";

// Both constants hold the same plan and differ only in line ends. Saving treats them as equal,
// replacing the file on disk does not.
const QString lfPlan = QStringLiteral("# План v3\n\n- [ ] Вход\n");
const QString crlfPlan = QStringLiteral("# План v3\r\n\r\n- [ ] Вход\r\n");

using testfiles::pathIn;

// A repository on "local" with one commit of README; the plan file as the test writes it.
QString planRepo(const QTemporaryDir &temp)
{
    const QString dir = temp.filePath(QStringLiteral("p"));
    QDir().mkpath(dir);
    // Naming the branch here makes the tests independent of the default branch set in the user's
    // Git configuration.
    g(dir, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("local")});
    gitrepo::commit(dir, {{QStringLiteral("README.md"), QStringLiteral("readme")}}, QStringLiteral("start"));
    return dir;
}

void writePlan(const QString &dir, const QString &text, bool docs = false)
{
    // The file is only written, not added or committed, so in a new repository the plan is
    // untracked when save is called.
    testfiles::writeFile(pathIn(dir, docs ? QStringLiteral("docs/express/PLAN.md") : QStringLiteral(".trelk/express/PLAN.md")), text.toUtf8());
}

QString saveFailure(QCoro::Task<QString> task, QString *made = nullptr)
{
    // Only ExpressPlanCommitError becomes a string. Any other exception leaves this helper and
    // fails the test, so an unexpected error cannot pass for a refusal.
    try {
        const std::optional<QString> sha = testenv::await(std::move(task), 30000);
        // made is set only when the task did not throw, and it becomes empty if no value came
        // back. Callers that need the commit id compare it separately.
        if (made)
            *made = sha.value_or(QString());
    } catch (const ExpressPlanCommitError &error) {
        return error.message();
    }
    return QStringLiteral("<no failure>");
}

// The parse result is dereferenced unchecked, so the text must be valid JSON.
Json repairJson(const char *text) { return *json::parse(QByteArray(text)); }

const char *const goodRepair = R"j({"kind":"baseline_contracts","line":3,"before":"Контракты исходной версии: api.yaml (см. пояснение)",
    "replacement":["Контракты исходной версии: api.yaml","> Исходная запись о контрактах — api.yaml (см. пояснение)"]})j";

QString repairFailure(const QString &folder, const QString &oldText, const QString &newText)
{
    try {
        // The catch stands outside offUi, so this helper relies on offUi passing the exception on
        // to its caller.
        testenv::offUi([&] { ExpressPlanRepair::replacePlan(folder, oldText, newText); });
    } catch (const ExpressBuildException &error) {
        return error.message();
    }
    return QStringLiteral("<no failure>");
}

} // namespace

// Repairing one plan line and pinning the approved plan to a commit, against real git.
class TestExpressPlanCommit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before the other slots and skips them if it fails, so no test starts
    // without settings.
    void initTestCase() { QVERIFY(testenv::await(AppSettings::init()).value_or(nullptr)); }

    void parseRepair_data()
    {
        QTest::addColumn<QByteArray>("offer");
        QTest::addColumn<bool>("valid");

        // This is the accepted form: a known kind, a line number from 1 up, and exactly two
        // single-line replacements, the contracts line first and the quoted original second.
        QTest::newRow("offer") << QByteArray(goodRepair) << true;
        QTest::newRow("three lines") << QByteArray(R"j({"kind":"baseline_contracts","line":3,"before":"x","replacement":
            ["Контракты исходной версии: a","> Исходная запись о контрактах — b","c"]})j") << false;
        // In a raw string "\n" stays a backslash and a letter, so it is the JSON parser that turns
        // it into a real line break inside the first replacement. Such a value would put a third
        // line into the plan.
        QTest::newRow("line break inside") << QByteArray(R"j({"kind":"baseline_contracts","line":3,"before":"x","replacement":
            ["Контракты исходной версии: a\nb","> Исходная запись о контрактах — b"]})j") << false;
        QTest::newRow("other kind") << QByteArray(R"j({"kind":"tasks","line":3,"before":"x","replacement":
            ["Контракты исходной версии: a","> Исходная запись о контрактах — b"]})j") << false;
        // Lines count from 1, so 0 names no line.
        QTest::newRow("line 0") << QByteArray(R"j({"kind":"baseline_contracts","line":0,"before":"x","replacement":
            ["Контракты исходной версии: a","> Исходная запись о контрактах — b"]})j") << false;
        // The number has to be a JSON number; text that looks like one is not converted.
        QTest::newRow("line as text") << QByteArray(R"j({"kind":"baseline_contracts","line":"3","before":"x","replacement":
            ["Контракты исходной версии: a","> Исходная запись о контрактах — b"]})j") << false;
        QTest::newRow("quote first") << QByteArray(R"j({"kind":"baseline_contracts","line":3,"before":"x","replacement":
            ["> Исходная запись о контрактах — b","Контракты исходной версии: a"]})j") << false;
    }

    // A review needs a boolean "valid"; a repair counts only for a plan that did not pass.
    void parseReview_data()
    {
        QTest::addColumn<QByteArray>("reply");
        // The outcome reads valid|message|repair line, with "-" for no repair, or "none" when the
        // reply is refused as a whole.
        QTest::addColumn<QString>("outcome");
        const QByteArray repair(goodRepair);
        QTest::newRow("passed") << QByteArray(R"j({"valid":true,"message":"ок"})j") << QStringLiteral("1|ок|-");
        // A missing message becomes an empty one and does not spoil the reply.
        QTest::newRow("passed, repair dropped") << QByteArray("{\"valid\":true,\"repair\":" + repair + "}") << QStringLiteral("1||-");
        QTest::newRow("failed with repair") << QByteArray("{\"valid\":false,\"message\":\"нет\",\"repair\":" + repair + "}")
                                            << QStringLiteral("0|нет|3");
        // An unusable repair is dropped on its own and the verdict stays, so the plan still counts
        // as not passed.
        QTest::newRow("failed, bad repair") << QByteArray(R"j({"valid":false,"repair":{"kind":"tasks"}})j") << QStringLiteral("0||-");
        QTest::newRow("valid as text") << QByteArray(R"j({"valid":"true"})j") << QStringLiteral("none");
        QTest::newRow("no valid") << QByteArray(R"j({"message":"x"})j") << QStringLiteral("none");
        QTest::newRow("not an object") << QByteArray("[true]") << QStringLiteral("none");
    }

    void parseReview()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, outcome);
        // Rows must hold valid JSON, because the parse result is dereferenced. A reply of the
        // wrong shape, such as an array, is what parse has to refuse.
        const std::optional<ExpressPlanReview> review = ExpressPlanReview::parse(*json::parse(reply));
        const QString got = !review ? QStringLiteral("none")
                                    : QString::number(int(review->valid())) + QLatin1Char('|') + review->message() + QLatin1Char('|')
                                          + (review->repair() ? QString::number(review->repair()->line()) : QStringLiteral("-"));
        QCOMPARE(got, outcome);
    }

    void parseRepair()
    {
        QFETCH(QByteArray, offer);
        QFETCH(bool, valid);
        const std::optional<ExpressPlanRepair> repair = ExpressPlanRepair::parse(*json::parse(offer));
        QCOMPARE(repair.has_value(), valid);
        if (valid) {
            // The expected line is taken from goodRepair, so another valid row with different text
            // would need its own expected value here. The formatted line is the first of the two
            // replacements.
            QCOMPARE(repair->formattedLine(), QStringLiteral("Контракты исходной версии: api.yaml"));
            // Matching goes by content: a second object parsed from the same offer matches, and
            // having no repair at all does not.
            QVERIFY(repair->matches(ExpressPlanRepair::parse(*json::parse(offer))));
            QVERIFY(!repair->matches(std::nullopt));
        }
    }

    void applyRepair_data()
    {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QString>("expected"); // "<none>": nothing applies

        // These three texts repeat goodRepair word for word and must change together with it.
        const QString before = QStringLiteral("Контракты исходной версии: api.yaml (см. пояснение)");
        const QString clean = QStringLiteral("Контракты исходной версии: api.yaml");
        const QString quote = QStringLiteral("> Исходная запись о контрактах — api.yaml (см. пояснение)");
        QTest::newRow("LF") << "# План\n\n" + before + "\n- [ ] A\n" << "# План\n\n" + clean + "\n" + quote + "\n- [ ] A\n";
        // The added line break copies the end of the replaced line. A bare "\n" here would leave a
        // CRLF file with mixed line ends.
        QTest::newRow("CRLF kept on both lines") << "# План\r\n\r\n" + before + "\r\n- [ ] A\r\n"
                                                 << "# План\r\n\r\n" + clean + "\r\n" + quote + "\r\n- [ ] A\r\n";
        // With no line end to copy, "\n" joins the two new lines, and the plan still ends without
        // a line break.
        QTest::newRow("last line without end") << "# План\n\n" + before << "# План\n\n" + clean + "\n" + quote;
        QTest::newRow("beyond the end") << QStringLiteral("# План\n") << QStringLiteral("<none>");
        // The whole line has to equal "before". Here it only starts with it, so the repair no
        // longer fits the plan.
        QTest::newRow("line differs") << "# План\n\n" + before + " и ещё\n" << QStringLiteral("<none>");
    }

    void applyRepair()
    {
        QFETCH(QString, plan);
        QFETCH(QString, expected);
        const std::optional<ExpressPlanRepair> repair = ExpressPlanRepair::parse(repairJson(goodRepair));
        QVERIFY(repair);
        QCOMPARE(repair->apply(plan).value_or(QStringLiteral("<none>")), expected);
    }

    void replacePlan_data()
    {
        QTest::addColumn<QString>("onDisk");
        QTest::addColumn<bool>("linked"); // ".trelk/express" is a link to a folder elsewhere
        QTest::addColumn<QString>("failure");

        QTest::newRow("unchanged") << crlfPlan << false << QString();
        // The disk differs from the expected old text in line ends alone, and that is already a
        // change. The comparison is exact so that an edit made in the meantime is not overwritten.
        QTest::newRow("changed meanwhile") << lfPlan << false << QStringLiteral("PLAN.md изменился во время исправления. Проверьте его ещё раз.");
        QTest::newRow("through a link") << crlfPlan << true << QStringLiteral("PLAN.md находится по ссылке. Откройте обычную рабочую папку проекта.");
    }

    void replacePlan()
    {
        QFETCH(QString, onDisk);
        QFETCH(bool, linked);
        QFETCH(QString, failure);
        QTemporaryDir temp;
        const QString dir = temp.filePath(QStringLiteral("p"));
        // In the linked case the real file lies outside the project, so writing through the link
        // would change something the project folder does not contain.
        const QString planDir = linked ? temp.filePath(QStringLiteral("elsewhere")) : pathIn(dir, QStringLiteral(".trelk/express"));
        testfiles::writeFile(planDir + QStringLiteral("/PLAN.md"), onDisk.toUtf8());
        if (linked) {
            // The parent folder must exist before the link can be created in it, and
            // .trelk/express itself must not exist yet.
            QVERIFY(QDir().mkpath(pathIn(dir, QStringLiteral(".trelk"))));
            QVERIFY(QFile::link(planDir, pathIn(dir, QStringLiteral(".trelk/express"))));
        }
        const QString repaired = QStringLiteral("# План v3\r\n\r\n- [x] Вход\r\n");

        QCOMPARE(repairFailure(dir, crlfPlan, repaired), failure.isEmpty() ? QStringLiteral("<no failure>") : failure);
        // The file is read at its real place, past the link. After a refusal it must still hold
        // the bytes written above.
        QCOMPARE(testfiles::readAll(planDir + QStringLiteral("/PLAN.md")), failure.isEmpty() ? repaired : onDisk);
        // The plan must be the only file left, hidden ones included, so a temporary file from the
        // replacement would fail this check.
        QCOMPARE(QDir(planDir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("PLAN.md")});
    }

    void saveRefusals_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QString>("failure");

        // A plan of nothing but blanks is refused as missing, even though the file exists.
        QTest::newRow("blank plan") << "blank" << "" << "Не найден PLAN.md. Вернитесь к этапу «План» и подготовьте план версии.";
        // An empty branch means that no branch is required, so these rows reach the other checks.
        QTest::newRow("no commit yet") << "unborn" << ""
                                       << "В папке нет рабочего коммита Git. Откройте «Файлы», подключите репозиторий проекта и повторите запуск.";
        QTest::newRow("detached head") << "detached" << "local"
                                       << "Сборка публикуется в ветку local. Текущая ветка: не выбрана. Сохраните план, затем откройте рабочую "
                                          "ветку local в разделе «Файлы» и повторите запуск.";
        QTest::newRow("other branch") << "feature" << "local"
                                      << "Сборка публикуется в ветку local. Текущая ветка: feature. Сохраните план, затем откройте рабочую "
                                         "ветку local в разделе «Файлы» и повторите запуск.";
        QTest::newRow("plan edited") << "edited" << "" << changedPlan;
        QTest::newRow("conflict") << "conflict" << "" << "В папке есть конфликт Git. Разрешите конфликт в «Файлах» и повторите запуск.";
        // The expected text is only the beginning of the message. Git's own first line follows the
        // hint, and the rest is left open.
        QTest::newRow("plan ignored") << "ignored" << ""
                                      << "Не удалось создать локальный коммит плана. Уберите правило, которое исключает .trelk/express/PLAN.md, "
                                         "из .gitignore или настроек Git. Повторите запуск.\nThe following paths are ignored by one of your "
                                         ".gitignore files:";
    }

    void saveRefusals()
    {
        QFETCH(QString, setup);
        QFETCH(QString, branch);
        QFETCH(QString, failure);
        QTemporaryDir temp;
        QString dir = temp.filePath(QStringLiteral("p"));
        // This case must not go through planRepo, which makes a first commit.
        if (setup == QLatin1String("unborn")) {
            QDir().mkpath(dir);
            g(dir, {QStringLiteral("init"), QStringLiteral("-q")});
        } else {
            dir = planRepo(temp);
        }
        writePlan(dir, setup == QLatin1String("blank") ? QStringLiteral("  \n") : lfPlan);
        // The argument equals the text on disk, so a row is refused for its own setup and not for
        // a mismatch. Only "edited" changes it later.
        QString plan = setup == QLatin1String("blank") ? QStringLiteral("  \n") : lfPlan;
        if (setup == QLatin1String("detached"))
            g(dir, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--detach")});
        if (setup == QLatin1String("feature"))
            g(dir, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("feature")});
        // Only the argument changes: the disk keeps "Вход" while the caller approved "Выход",
        // which stands for an edit made after approval.
        if (setup == QLatin1String("edited"))
            plan = QStringLiteral("# План v3\n\n- [ ] Выход\n");
        // The plan is untracked, so the rule applies to it. Git would not ignore a file it already
        // tracks.
        if (setup == QLatin1String("ignored"))
            gitrepo::writeFile(pathIn(dir, QStringLiteral(".gitignore")), QStringLiteral(".trelk/\n"));
        // Both branches change README from the same starting commit, so the merge cannot combine
        // them and leaves the conflict in the index. The commit on "other" has to come before the
        // return to "local".
        if (setup == QLatin1String("conflict")) {
            g(dir, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("other")});
            gitrepo::commit(dir, {{QStringLiteral("README.md"), QStringLiteral("theirs")}}, QStringLiteral("theirs"));
            g(dir, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("local")});
            gitrepo::writeFile(pathIn(dir, QStringLiteral("README.md")), QStringLiteral("ours"));
            g(dir, {QStringLiteral("commit"), QStringLiteral("-qam"), QStringLiteral("ours")});
            // The exit code is needed because this command is meant to fail; a merge that
            // succeeded would leave the case untested.
            QVERIFY(gitrepo::run(dir, {QStringLiteral("merge"), QStringLiteral("other")}).code != 0);
        }
        // Taken after the setup, which may add commits itself. In the unborn case there is no
        // commit to resolve, and the raw output is simply compared with itself later.
        const QString head = gitrepo::run(dir, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}).out;

        // The arguments are the folder, the author's mail address, the required branch, the pinned
        // commit, the approved plan text and the version number.
        const QString refusal = saveFailure(ExpressPlanCommit::save(dir, QString(), branch, QString(), plan, 3));
        QVERIFY2(refusal.startsWith(failure), qPrintable(refusal));
        // A refused save must not have moved HEAD, whatever step refused it.
        QCOMPARE(gitrepo::run(dir, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}).out, head);
    }

    // An untracked plan is committed alone; what the user staged stays staged; CRLF on disk and LF in
    // the commit are the same plan, so a second save reuses the commit.
    void saveCommitsPlanAlone()
    {
        QTemporaryDir temp;
        const QString dir = planRepo(temp);
        writePlan(dir, crlfPlan);
        gitrepo::writeFile(pathIn(dir, QStringLiteral("staged.txt")), QStringLiteral("the user's"));
        g(dir, {QStringLiteral("add"), QStringLiteral("staged.txt")});
        // Without this a user setting could make Git store LF, and the commit would not hold the
        // CRLF text that the second save has to recognise.
        g(dir, {QStringLiteral("config"), QStringLiteral("core.autocrlf"), QStringLiteral("false")});

        QString made;
        // The disk has CRLF and the approved text LF, and the save accepts them as the same plan.
        QCOMPARE(saveFailure(ExpressPlanCommit::save(dir, QStringLiteral("dev@example.ru"), QStringLiteral("local"), QString(), lfPlan, 3), &made),
                 QStringLiteral("<no failure>"));
        QCOMPARE(made, g(dir, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}));
        QCOMPARE(g(dir, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s|%an|%ae")}),
                 QStringLiteral("Сохранить план v3|Trelk Helper|dev@example.ru"));
        // The empty format leaves just the file names, so staged.txt would be listed here if the
        // user's index had gone into the commit.
        QCOMPARE(g(dir, {QStringLiteral("show"), QStringLiteral("--name-only"), QStringLiteral("--format="), QStringLiteral("HEAD")}),
                 QStringLiteral(".trelk/express/PLAN.md"));
        // The index differs from the new commit in staged.txt alone. Had the plan not been
        // recorded in the index as well, it would be listed here too.
        QCOMPARE(g(dir, {QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--name-only")}), QStringLiteral("staged.txt"));

        // Now LF on disk, CRLF in the commit: the head is reused.
        writePlan(dir, lfPlan);
        QString again;
        QCOMPARE(saveFailure(ExpressPlanCommit::save(dir, QString(), QString(), QString(), crlfPlan, 3), &again), QStringLiteral("<no failure>"));
        QCOMPARE(again, made);
        // One commit from planRepo and one from the first save make 2; a third would mean that the
        // line ends counted as a change.
        QCOMPARE(g(dir, {QStringLiteral("rev-list"), QStringLiteral("--count"), QStringLiteral("HEAD")}), QStringLiteral("2"));
    }

    // In the docs layout the marker joins the plan's commit, even when HEAD already holds the plan.
    void saveDocsLayoutMarker()
    {
        QTemporaryDir temp;
        const QString dir = planRepo(temp);
        // The plan is committed beforehand with the same text, so the marker is the only
        // difference left to save.
        gitrepo::commit(dir, {{QStringLiteral("docs/express/PLAN.md"), lfPlan}}, QStringLiteral("plan"));
        testfiles::writeFile(pathIn(dir, QStringLiteral("docs/express/.layout")), "1\n");

        QString made;
        QCOMPARE(saveFailure(ExpressPlanCommit::save(dir, QString(), QString(), QString(), lfPlan, 4), &made), QStringLiteral("<no failure>"));
        // Git prints the subject, a blank line and the file names. The plan is not among them
        // because it did not change, and with no address given the commit uses the built-in one.
        QCOMPARE(g(dir, {QStringLiteral("show"), QStringLiteral("--name-only"), QStringLiteral("--format=%s|%ae"), QStringLiteral("HEAD")}),
                 QStringLiteral("Сохранить план v4|helper@trelk.invalid\n\ndocs/express/.layout"));
        QCOMPARE(made, g(dir, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}));
    }

    void pinnedCommit_data()
    {
        QTest::addColumn<QString>("pin"); // "head", "HEAD-upper", "older" (no plan), "side" (not an ancestor), "ref41"
        QTest::addColumn<bool>("accepted");

        QTest::newRow("the plan's commit") << "head" << true;
        // Git itself would resolve the id in capitals, so this refusal comes from the check of its
        // form.
        QTest::newRow("upper case") << "HEAD-upper" << false;
        // This commit is an ancestor of HEAD, but it was made before the plan existed.
        QTest::newRow("commit without the plan") << "older" << false;
        // The side commit holds the very same plan, so only its place in the history rules it out.
        QTest::newRow("not an ancestor") << "side" << false;
        // A branch named with 41 hex digits resolves like a commit; only exact ids are taken.
        QTest::newRow("41 hex digits naming a branch") << "ref41" << false;
    }

    void pinnedCommit()
    {
        QFETCH(QString, pin);
        QFETCH(bool, accepted);
        QTemporaryDir temp;
        const QString dir = planRepo(temp);
        const QString older = g(dir, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
        g(dir, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("side")});
        // The message differs from the one used on "local". With the same parent, files, author
        // and second, an equal message would give both commits the same id, and the side case
        // would become the accepted one.
        gitrepo::commit(dir, {{QStringLiteral(".trelk/express/PLAN.md"), lfPlan}}, QStringLiteral("side plan"));
        const QString side = g(dir, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
        g(dir, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("local")});
        gitrepo::commit(dir, {{QStringLiteral(".trelk/express/PLAN.md"), lfPlan}}, QStringLiteral("plan"));
        const QString head = g(dir, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
        // A SHA-1 id has 40 hex digits, so one more makes 41.
        const QString ref41 = head + QStringLiteral("a");
        // The branch points at the accepted commit, so resolving the name would succeed and only
        // the check of its form can refuse it.
        g(dir, {QStringLiteral("branch"), ref41, head});
        const QMap<QString, QString> pins{{QStringLiteral("head"), head}, {QStringLiteral("HEAD-upper"), head.toUpper()},
                                          {QStringLiteral("older"), older}, {QStringLiteral("side"), side}, {QStringLiteral("ref41"), ref41}};

        QString made;
        const QString refusal = saveFailure(ExpressPlanCommit::save(dir, QString(), QString(), pins.value(pin), lfPlan, 3), &made);
        // The rejected pins share one message, so the caller learns that the pin does not fit but
        // not which check refused it.
        QCOMPARE(refusal, accepted ? QStringLiteral("<no failure>") : QString::fromUtf8(otherPin));
        if (accepted)
            QCOMPARE(made, head);
        // A pinned save never makes a commit here: it returns the existing one or refuses.
        QCOMPARE(g(dir, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}), head);
    }

    void gitFailureHints_data()
    {
        QTest::addColumn<QString>("err");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("expected");

        // Only the first line of the error output is passed on after the hint, so "more" is
        // missing from the expected text.
        QTest::newRow("permission") << "error: open(\".git/x\"): Permission denied\nmore" << ""
                                    << "Не удалось создать локальный коммит плана. Проверьте, что Helper может писать в папку проекта и в её "
                                       ".git. Повторите запуск.\nerror: open(\".git/x\"): Permission denied";
        // The hint is chosen by what Git said. A leftover lock points to another running
        // operation, so the advice is to wait and not to change permissions.
        QTest::newRow("lock") << "fatal: Unable to create '/p/.git/index.lock': File exists." << ""
                              << "Не удалось создать локальный коммит плана. Дождитесь завершения другой операции Git в этой папке. "
                                 "Повторите запуск.\nfatal: Unable to create '/p/.git/index.lock': File exists.";
        // With nothing on the error output the standard output is used, trimmed of its outer
        // blanks.
        QTest::newRow("rebase in output") << "" << "  interactive rebase in progress  "
                                          << "Не удалось создать локальный коммит плана. Завершите текущую операцию Git в папке проекта. "
                                             "Повторите запуск.\ninteractive rebase in progress";
        // When Git said nothing, the general hint stands alone, without an empty line after it.
        QTest::newRow("nothing said") << "" << ""
                                      << "Не удалось создать локальный коммит плана. Проверьте состояние Git в разделе «Файлы». Повторите запуск.";
    }

    void gitFailureHints()
    {
        QFETCH(QString, err);
        QFETCH(QString, out);
        QFETCH(QString, expected);
        // The result is built by hand with exit code 1, which tests the wording without provoking
        // real Git failures. In GitResult the standard output comes before the error output, the
        // reverse of the columns.
        QCOMPARE(ExpressPlanCommit::_failure(GitResult{1, out, err, {}}).message(), expected);
    }

    void verifyBranch()
    {
        QTemporaryDir temp;
        const QString dir = planRepo(temp);
        QVERIFY(testenv::awaitVoid(ExpressPlanCommit::verifyBranch(dir, QStringLiteral("local")), 30000));
        // An empty name sets no requirement and passes on whatever branch is checked out.
        QVERIFY(testenv::awaitVoid(ExpressPlanCommit::verifyBranch(dir, QString()), 30000));
        // This stays false both when nothing is thrown and when the message does not name the
        // current branch, so the last check covers the two cases.
        bool refused = false;
        try {
            testenv::awaitVoid(ExpressPlanCommit::verifyBranch(dir, QStringLiteral("main")), 30000);
        } catch (const ExpressPlanCommitError &error) {
            refused = error.message().contains(QStringLiteral("Текущая ветка: local."));
        }
        QVERIFY(refused);
    }
};

// The generated .moc included below carries the meta-object through which Qt Test finds these
// slots, and it has to follow the class definition.
TRELK_TEST_MAIN(TestExpressPlanCommit)
#include "test_express_plan_commit.moc"
