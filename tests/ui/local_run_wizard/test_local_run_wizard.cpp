/*
 * Checks how the run wizard turns typed text into a plan, detects one from the folder, saves it
 * and asks the AI for one. Most tests work on LocalRunWizardState alone; those about widgets put a
 * LocalRunWizard over it. A test starts from plan(), passes it to wizard(), types through
 * setText() and reads back with collect(), plan() or result(). Platform replies have to be set
 * before the awaited call that needs them, and init() clears both replies and recorded requests.
 * PATH is redirected for the whole class, so the results do not depend on the programs installed
 * on the machine.
 */
#include "core/app_settings.h"
#include "services/agents/shell_env.h"
#include "ui/common/app_style.h"
#include "ui/local_run_wizard/local_run_wizard.h"
#include "ui/local_run_wizard/local_run_wizard_state.h"

#include "fake_platform.h"
#include "layout_check.h"
#include "test_env.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QPlainTextEdit>
#include <QPushButton>

using Field = LocalRunWizardState::Field;

namespace {

QStringList labels(QWidget *root)
{
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

// The folder and the command stay the same for each kind. The source starts as detected, so a
// later "saved" or "ai" shows that the wizard changed it.
RunPlan plan(const QString &kind)
{
    RunPlan made(kind, QStringLiteral("web"));
    made.run = QStringLiteral("npm run dev");
    made.source = QStringLiteral("detected");
    return made;
}

} // namespace

// The run wizard's form and its platform calls against the fake platform.
class TestLocalRunWizard : public QObject {
    Q_OBJECT

    FakePlatform platform;
    // Serves both as the project's folder and as the only entry of PATH.
    QTemporaryDir folder;
    QByteArray savedPath;
    Project shop;

    // The state is created as a child of the test object, so it outlives the awaited calls and the
    // tests do not delete it themselves.
    LocalRunWizardState *wizard(const RunPlan &initial, QStringList others = {})
    {
        return new LocalRunWizardState(shop, folder.path(), LocalRunEntry{"web", "web", "node"}, initial, others, this);
    }

private Q_SLOTS:
    void initTestCase()
    {
        applyTrelkTheme(false);
        AppSettings *settings = testenv::signedInTo(platform);
        QVERIFY(settings);
        shop.id = QStringLiteral("p-shop");
        shop.slug = QStringLiteral("shop");
        // No program of the machine is found: the missing list is the plan's own.
        savedPath = qgetenv("PATH");
        // ShellEnv is refreshed after the change, so that it works with the new PATH;
        // cleanupTestCase() restores the variable and refreshes in the same order.
        qputenv("PATH", folder.path().toUtf8());
        testenv::await(ShellEnv::refresh());
    }

    void cleanupTestCase()
    {
        qputenv("PATH", savedPath);
        testenv::await(ShellEnv::refresh());
    }

    void init()
    {
        platform.clearReplies();
        platform.clearRequests();
    }

    // The env row: "=x" gives an empty name with the value x, the line without an equals sign is
    // dropped, and " A = 1 " is trimmed to A with 1, which the later A=2 replaces. Required
    // programs are split at commas and preparation steps at line breaks; both are trimmed and lose
    // their empty parts. A blank folder becomes ".".
    void collect_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("env") << int(Field::env) << "=x\nno pair\n A = 1 \nA=2" << "{\"\":\"x\",\"A\":\"2\"}";
        QTest::newRow("port not a number") << int(Field::port) << "80a" << "0";
        QTest::newRow("requires") << int(Field::required) << " node , ,npm " << "[\"node\",\"npm\"]";
        QTest::newRow("prepare") << int(Field::prepare) << " npm ci \n\n npm run build" << "[\"npm ci\",\"npm run build\"]";
        QTest::newRow("empty cwd") << int(Field::cwd) << "  " << "\".\"";
    }
    void collect()
    {
        QFETCH(int, field);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        LocalRunWizardState *state = wizard(plan(QStringLiteral("node")));
        // The data column holds an int, so the field is cast back to its enum here.
        state->setText(Field(field), typed);
        const Json json = state->collect().toJson();
        // A field without a branch of its own falls through to cwd, so a data row for another
        // field needs a new branch.
        const char *key = field == int(Field::env) ? "env" : field == int(Field::port) ? "port" : field == int(Field::required) ? "requires"
                          : field == int(Field::prepare) ? "prepare" : "cwd";
        const Json *value = json::field(json, key);
        // A field left out of the JSON is read as 0. The row with "80a" thus passes whether the
        // bad port is omitted or written as zero.
        QCOMPARE(value ? QString::fromStdString(value->dump()) : QStringLiteral("0"), expected);
        QCOMPARE(state->collect().source, QStringLiteral("saved"));
    }

    // "Определить заново" reads the component's folder again (on a worker) and loads what it found.
    void redetectReadsTheFolder()
    {
        // The plan's folder is web, so the project file has to lie there and not at the root.
        QVERIFY(QDir(folder.path()).mkpath("web"));
        QFile project(folder.filePath("web/shop.csproj"));
        QVERIFY(project.open(QIODevice::WriteOnly));
        project.close();
        LocalRunWizardState *state = wizard(plan(QStringLiteral("node")));
        QVERIFY(testenv::awaitVoid(state->redetect()));
        // Removed before the comparisons, so that a failed one does not leave the file behind. The
        // detected plan is already loaded and does not need it any more.
        QVERIFY(project.remove());
        QCOMPARE(state->plan().kind, QStringLiteral("dotnet"));
        QCOMPARE(state->plan().run, QStringLiteral("dotnet run --project \"shop.csproj\""));
        QVERIFY(!state->busy());
    }

    // The kind list has no worker entry, so the box shows command while collect() keeps worker
    // until the user picks something else. Picking another kind replaces only the kind: the typed
    // command survives.
    void unknownKindKeepsItsOwn()
    {
        LocalRunWizard dialog(wizard(plan(QStringLiteral("worker"))));
        QCOMPARE(dialog.findChild<QComboBox *>(QStringLiteral("kind"))->currentData().toString(), QStringLiteral("command"));
        QCOMPARE(dialog.state()->collect().kind, QStringLiteral("worker"));
        dialog.state()->chooseKind(QStringLiteral("dockerfile"));
        QCOMPARE(dialog.state()->plan().kind, QStringLiteral("dockerfile"));
        QCOMPARE(dialog.state()->text(Field::run), QStringLiteral("npm run dev"));
    }

    void libraryHasNoForm()
    {
        LocalRunWizard dialog(wizard(plan(QStringLiteral("library"))));
        QVERIFY(dialog.findChildren<QPlainTextEdit *>().isEmpty());
        // The dialog is never shown, so isVisible() would be false for any button. isVisibleTo()
        // tells whether it would appear together with the dialog.
        QVERIFY(!dialog.findChild<QPushButton *>(QStringLiteral("saveStart"))->isVisibleTo(&dialog));
    }

    void formAndLayout()
    {
        RunPlan app = plan(QStringLiteral("flutter"));
        app.required = {QStringLiteral("no-such-program"), QStringLiteral("cargo")};
        app.hostOnly = {QStringLiteral("macos")};
        app.note = QStringLiteral("Собирается на Mac");
        LocalRunWizard dialog(wizard(app, {QStringLiteral("api")}));
        // missing() stays empty until the search for programs is done, which differs from a
        // finished search that found nothing missing.
        QTRY_VERIFY(dialog.state()->missing().has_value());
        QCOMPARE(*dialog.state()->missing(), (QStringList{"no-such-program", "cargo"}));
        const QStringList texts = labels(&dialog);
        QVERIFY(texts.contains(QStringLiteral("нет no-such-program — установите и нажмите «Проверить»")));
        QVERIFY(texts.contains(QStringLiteral("На этой машине не запустить: только macos. Соберите приложение в CI или запустите на подходящей машине.")));
        // Two programs are missing but only cargo has an install command to copy; the unknown one
        // gets the plain text checked above.
        QCOMPARE(dialog.findChildren<QPushButton *>(QStringLiteral("copyInstall")).size(), 1);
        QVERIFY(!dialog.findChild<QPushButton *>(QStringLiteral("saveStart"))->isEnabled());
        // Nobody chose a backend: the only other component is taken by default, and collect()
        // writes it into the plan.
        QCOMPARE(dialog.state()->backend(), QStringLiteral("api"));
        QCOMPARE(dialog.state()->collect().backendOf, QStringLiteral("api"));
        LAYOUT_CHECK(&dialog, QSize(LocalRunWizard::width, 720), QStringLiteral("run wizard"));
    }

    void saveAndSuggest()
    {
        Json stored = Json::object();
        // The reply differs from the "npm run dev" in the form, so the result below shows that the
        // plan the platform stored is the one used.
        stored["settings"] = Json{{"kind", "node"}, {"cwd", "web"}, {"run", "npm start"}};
        platform.replyJson("PUT", QStringLiteral("/api/projects/p-shop/local-runs/web"), 200, stored);
        LocalRunWizardState *state = wizard(plan(QStringLiteral("node")));
        state->setText(Field::port, QStringLiteral("3000"));
        // Attached before save(), because the signal is emitted while that call is being awaited.
        QSignalSpy finished(state, &LocalRunWizardState::finished);
        QVERIFY(testenv::awaitVoid(state->save(true)));
        QCOMPARE(finished.size(), 1);
        const Json sent = platform.requests("PUT", "/api/projects/p-shop/local-runs/web").value(0).json();
        // The port was typed as text but must leave as a JSON number.
        QCOMPARE(json::integer(json::object(sent, "settings"), "port"), 3000);
        QCOMPARE(state->result()->plan.run, QStringLiteral("npm start"));
        QCOMPARE(state->result()->plan.source, QStringLiteral("saved"));
        QVERIFY(state->result()->start);

        platform.replyJson("POST", QStringLiteral("/api/projects/p-shop/local-runs/web/suggest"), 503, Json{{"detail", "Модель занята"}});
        QVERIFY(testenv::awaitVoid(state->askAi()));
        QCOMPARE(state->error(), QStringLiteral("ИИ не ответил: Модель занята"));
        QVERIFY(!state->busy());
        // Replaces the 503 reply for the same address, so the second question succeeds without a
        // new wizard.
        platform.replyJson("POST", QStringLiteral("/api/projects/p-shop/local-runs/web/suggest"), 200,
                           Json{{"settings", Json{{"kind", "node"}, {"run", "pnpm dev"}}}});
        QVERIFY(testenv::awaitVoid(state->askAi()));
        QCOMPARE(state->plan().source, QStringLiteral("ai"));
        QCOMPARE(state->text(Field::run), QStringLiteral("pnpm dev"));
        // value(0) is the first of the two questions, the one that was answered with 503.
        QCOMPARE(json::string(platform.requests("POST", "/api/projects/p-shop/local-runs/web/suggest").value(0).json(), "host_os"),
                 QStringLiteral("windows"));
    }

    // Without a result there is nothing to close the wizard with, and the typed command has to
    // stay so that the user can try again. The platform's detail is shown as it came, without the
    // prefix that askAi() adds.
    void failedSaveKeepsTheForm()
    {
        platform.replyJson("PUT", QStringLiteral("/api/projects/p-shop/local-runs/web"), 403, Json{{"detail", "Нет прав"}});
        LocalRunWizardState *state = wizard(plan(QStringLiteral("node")));
        state->setText(Field::run, QStringLiteral("npm run serve"));
        QVERIFY(testenv::awaitVoid(state->save(false)));
        QCOMPARE(state->error(), QStringLiteral("Нет прав"));
        QVERIFY(!state->result());
        QCOMPARE(state->text(Field::run), QStringLiteral("npm run serve"));
    }
};

TRELK_TEST_MAIN(TestLocalRunWizard)
#include "test_local_run_wizard.moc"
