#include "ui/repo_sync/repo_import_dialog.h"

#include "core/app_settings.h"
#include "fake_platform.h"
#include "layout_check.h"
#include "repo_screen_fixture.h"
#include "shown_widgets.h"
#include "test_env.h"
#include "ui/common/app_style.h"
#include "ui/common/busy_button.h"
#include "ui/common/navigator.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>

#include <memory>

namespace {

QDialog *openImportDialog() { return testui::shownDialog(QStringLiteral("repo-import")); }

struct ImportAnswer {
    bool done = false;
    std::optional<Json> value;
};

const QString importPath = QStringLiteral("/api/projects/p1/repo/import");

} // namespace

class TestRepoImportDialog : public RepoScreenTest {
    Q_OBJECT

    std::shared_ptr<ImportAnswer> ask()
    {
        auto answer = std::make_shared<ImportAnswer>();
        [](Navigator *n, std::shared_ptr<ImportAnswer> answer) -> QCoro::Task<void> {
            auto asking = showRepoImportDialog(n, QStringLiteral("p1"));
            answer->value = co_await std::move(asking);
            answer->done = true;
        }(_navigator.get(), answer);
        return answer;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(signIn()); }

    void init()
    {
        forgetPlatform();
        showWindow();
    }

    void cleanup() { closeWindow(); }

    void onlyAnHttpsCloneAddressEnablesTheImport_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("https git") << "https://github.com/me/app.git" << true;
        QTest::newRow("spaces around") << "  https://github.com/me/app.git  " << true;
        QTest::newRow("ssh") << "git@github.com:me/app.git" << false;
        QTest::newRow("ssh scheme") << "ssh://git@github.com/me/app.git" << false;
        QTest::newRow("plain http") << "http://github.com/me/app.git" << false;
        QTest::newRow("no .git") << "https://github.com/me/app" << false;
        QTest::newRow("empty") << "" << false;
    }

    void onlyAnHttpsCloneAddressEnablesTheImport()
    {
        QFETCH(QString, address);
        QFETCH(bool, enabled);
        QCOMPARE(isImportableCloneUrl(address), enabled);
        const auto answer = ask();
        QTRY_VERIFY(openImportDialog());
        QDialog *dialog = openImportDialog();
        auto *run = dialog->findChild<BusyButton *>(QStringLiteral("repo-import.run"));
        QVERIFY(!run->isEnabled());
        dialog->findChild<QLineEdit *>(QStringLiteral("repo-import.url"))->setText(address);
        QCOMPARE(run->isEnabled(), enabled);
        dialog->reject();
        QTRY_VERIFY(answer->done);
        QVERIFY(!answer->value);
        QCOMPARE(_platform.requestCount("POST", importPath), 0);
    }

    void aFailedImportKeepsTheDialogOpenWithTheErrorThenARetrySucceeds()
    {
        _platform.replyOnce("POST", importPath, FakeReply::json(400, Json{{"detail", "Репозиторий не найден"}}).withDelay(150));
        _platform.replyJson("POST", importPath, 200, Json{{"mode", "new"}, {"branches", {"main"}}});
        const auto answer = ask();
        QTRY_VERIFY(openImportDialog());
        QDialog *dialog = openImportDialog();
        LAYOUT_CHECK(dialog, QSize(520, 420), QStringLiteral("repo import dialog"));
        auto *run = dialog->findChild<BusyButton *>(QStringLiteral("repo-import.run"));
        auto *token = dialog->findChild<QLineEdit *>(QStringLiteral("repo-import.token"));
        QCOMPARE(token->echoMode(), QLineEdit::Password);
        dialog->findChild<QLineEdit *>(QStringLiteral("repo-import.url"))->setText(QStringLiteral(" https://code.example.com/me/app.git "));
        dialog->findChild<QLineEdit *>(QStringLiteral("repo-import.login"))->setText(QStringLiteral(" me "));
        token->setText(QStringLiteral(" sekret "));
        run->click();
        QVERIFY(run->busy());
        QVERIFY(!run->isEnabled());
        run->click();
        QVERIFY(_platform.waitForRequests("POST", importPath, 1));
        auto *error = dialog->findChild<QLabel *>(QStringLiteral("repo-import.error"));
        QTRY_VERIFY(error->isVisibleTo(dialog));
        QVERIFY2(error->text().contains(QStringLiteral("Репозиторий не найден")), qPrintable(error->text()));
        QVERIFY(dialog->isVisible());
        QVERIFY(!run->busy());
        QVERIFY(run->isEnabled());
        QCOMPARE(_platform.requestCount("POST", importPath), 1);
        const Json sent = _platform.lastRequest("POST", importPath).json();
        QVERIFY2(sent == (Json{{"url", "https://code.example.com/me/app.git"}, {"username", "me"}, {"token", "sekret"}}), json::dump(sent).constData());
        LAYOUT_CHECK(dialog, QSize(520, 420), QStringLiteral("repo import dialog with an error"));

        run->click();
        QTRY_VERIFY(answer->done);
        QVERIFY(answer->value);
        QCOMPARE(json::string(*answer->value, "mode"), QStringLiteral("new"));
        QCOMPARE(_platform.requestCount("POST", importPath), 2);
    }

    void theResultSentence_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("new, one branch") << R"({"mode":"new","branches":["main"]})"
                                         << "Код со всей историей — в репозитории проекта: рабочая ветка стала local.";
        QTest::newRow("replace, two branches") << R"({"mode":"replace","branches":["main","dev"]})"
                                               << "Код со всей историей — в репозитории проекта: рабочая ветка стала local, остальные ветки — рядом.";
        QTest::newRow("side with skipped") << R"({"mode":"side","branches":["import/main","import/dev"],"skipped":["import/old"]})"
                                           << "В проекте уже был код — ничего не перезаписали: ветки легли рядом (import/main, import/dev). "
                                              "Сведите нужное в local слиянием. Уже были и не тронуты: import/old.";
        QTest::newRow("no mode") << R"({"branches":["a","b","c"]})" << "Код импортирован: веток 3.";
        QTest::newRow("unknown mode, no lists") << R"({"mode":"odd"})" << "Код импортирован: веток 0.";
        QTest::newRow("not an object") << R"([1,2])" << "Код импортирован: веток 0.";
    }

    void theResultSentence()
    {
        QFETCH(QString, result);
        QFETCH(QString, sentence);
        QCOMPARE(repoImportResult(*json::parse(result.toUtf8())), sentence);
    }
};

TRELK_TEST_MAIN(TestRepoImportDialog)
#include "test_repo_import_dialog.moc"
