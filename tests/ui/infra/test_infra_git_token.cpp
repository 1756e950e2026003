#include "core/app_settings.h"
#include "core/detached.h"
#include "ui/common/navigator.h"
#include "ui/infra/infra_screen.h"
#include "ui/infra/infra_screen_state.h"

#include "fake_platform.h"
#include "layout_check.h"
#include "off_ui.h"
#include "screenshots.h"
#include "test_env.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace tokentest {

const QString project = QStringLiteral("pt");

// Every message of the program, from whatever thread wrote it.
QMutex messagesLock;
QStringList messagesSeen;

void collect(QtMsgType, const QMessageLogContext &, const QString &text)
{
    const QMutexLocker locked(&messagesLock);
    messagesSeen << text;
}

QStringList messages()
{
    const QMutexLocker locked(&messagesLock);
    return messagesSeen;
}

// The files under the test's own home that hold `secret` as it is.
QStringList filesHolding(const QByteArray &secret)
{
    return testenv::offUi([secret] {
        QStringList found;
        QDirIterator walk(QDir::homePath(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            QFile file(walk.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(secret))
                found << file.fileName();
        }
        return found;
    });
}

} // namespace tokentest

// A personal git token that the platform issued but that could not be kept is still shown once, with
// the reason beside it; kept or not, the token reaches no message, file or request of the program's.
class TestInfraGitToken : public QObject {
    Q_OBJECT

    FakePlatform platform;
    AppSettings *settings = nullptr;
    QString keyPlace;
    struct Shown {
        QString token;
        QString command;
        QString problem;
    };
    QList<Shown> shown;

    std::unique_ptr<InfraScreenState> loadedState()
    {
        InfraScreenState::Ui ui;
        ui.confirm = [](QString, QString) -> QCoro::Task<bool> { co_return true; };
        ui.showGitToken = [this](QString token, QString command, QString problem) -> QCoro::Task<void> {
            shown << Shown{token, command, problem};
            co_return;
        };
        auto state = std::make_unique<InfraScreenState>(Project{.id = tokentest::project, .slug = QStringLiteral("tokens")}, Json{{"permission", "view"}},
                                                        std::move(ui), InfraScreenState::Services{settings, nullptr, QString()});
        testenv::awaitVoid(state->load());
        return state;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Credentials cannot be sealed here: a folder stands where the key file would be made.
        keyPlace = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Trelk/credential.key");
        QVERIFY(testenv::offUi([this] { return QDir().mkpath(keyPlace); }));
        settings = *testenv::await(AppSettings::init());
        QVERIFY(testenv::awaitVoid(settings->setServerUrl(platform.baseUrl())));
        QVERIFY(testenv::awaitVoid(settings->setUserEmail(QStringLiteral("ivan@example.org"))));
        platform.replyJson("GET", QStringLiteral("/api/projects/pt/deploy"), 200, Json{{"exists", true}});
        for (const char *path : {"/components", "/domains", "/jobs", "/errors", "/builds", "/services", "/files"})
            platform.replyJson("GET", QStringLiteral("/api/projects/pt") + QLatin1String(path), 200, Json::object());
        platform.replyJson("GET", QStringLiteral("/api/projects/pt/repo"), 200,
                           Json{{"exists", true}, {"clone_url", "https://git.trelk.app/acme/tokens.git"}});
        qInstallMessageHandler(tokentest::collect);
    }

    void cleanupTestCase() { qInstallMessageHandler(nullptr); }

    void unkeptThenKept()
    {
        auto state = loadedState();
        platform.replyJson("POST", QStringLiteral("/api/git/token"), 200, Json{{"token", "tk-unkept-7731"}});
        QVERIFY(testenv::awaitVoid(state->repo().gitToken()));
        // The old token is gone on the platform's side: the new one is shown all the same, with why it was not kept.
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].token, QStringLiteral("tk-unkept-7731"));
        QVERIFY(!shown[0].problem.isEmpty());
        QCOMPARE(state->error(), shown[0].problem);
        QCOMPARE(settings->gitToken(), QString());

        // With the key's place free again the next token is kept.
        QVERIFY(testenv::offUi([this] { return QDir(keyPlace).removeRecursively(); }));
        platform.replyJson("POST", QStringLiteral("/api/git/token"), 200, Json{{"token", "tk-kept-5520"}});
        QVERIFY(testenv::awaitVoid(state->repo().gitToken()));
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[1].problem, QString());
        QCOMPARE(settings->gitToken(), QStringLiteral("tk-kept-5520"));
        QCOMPARE(shown[1].command, QStringLiteral("git clone https://ivan%40example.org@git.trelk.app/acme/tokens.git"));

        // Neither token went into a message, a file or anything sent.
        for (const QByteArray &secret : {QByteArray("tk-unkept-7731"), QByteArray("tk-kept-5520")}) {
            for (const QString &message : tokentest::messages())
                QVERIFY2(!message.contains(QString::fromLatin1(secret)), qPrintable(message));
            QCOMPARE(tokentest::filesHolding(secret), QStringList());
            for (const FakeRequest &request : platform.requests()) {
                QVERIFY(!request.path.toUtf8().contains(secret) && !request.rawQuery.contains(secret) && !request.body.contains(secret));
                for (const auto &[name, value] : request.headers)
                    QVERIFY2(!value.contains(secret), name.constData());
            }
            QVERIFY(!shown.last().command.contains(QString::fromLatin1(secret)));
        }
        // The walk reaches the settings store: the e-mail is kept there as it is.
        QVERIFY(!tokentest::filesHolding("ivan@example.org").isEmpty());
    }

    // The dialog shows the token once, and why it was not kept; its button copies the command alone.
    void theDialog()
    {
        QStackedWidget window;
        window.resize(layoutcheck::windowSize);
        window.show();
        Navigator navigator(&window);
        const QString command = QStringLiteral("git clone https://ivan%40example.org@git.trelk.app/acme/tokens.git");
        bool closed = false;
        runDetached([](Navigator *on, QString line, bool *done) -> QCoro::Task<void> {
            auto showing = InfraScreen::showGitToken(on, QStringLiteral("tk-shown-0413"), std::move(line), QStringLiteral("Не удалось защитить токен"));
            co_await std::move(showing);
            *done = true;
        }(&navigator, command, &closed), "git token dialog");
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = window.findChild<QDialog *>(QStringLiteral("git-token"))) && dialog->isVisible());
        QCOMPARE(dialog->width(), 560);
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("gitTokenValue"))->text(), QStringLiteral("tk-shown-0413"));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("gitTokenProblem"))->text(),
                 QStringLiteral("Токен не сохранён в Helper: Не удалось защитить токен"));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("gitTokenCommand"))->text(), command);
        QGuiApplication::clipboard()->clear();
        dialog->findChild<QPushButton *>(QStringLiteral("gitTokenCopy"))->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), command);
        testshots::shoot(dialog, QStringLiteral("git-token"));
        dialog->reject();
        QTRY_VERIFY(closed);
    }
};

TRELK_TEST_MAIN(TestInfraGitToken)
#include "test_infra_git_token.moc"
