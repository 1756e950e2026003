// The voice interview section over the fake platform and a scripted room: one project's call seen from
// another, the section left and opened again during a call, the finish dialog's count, a project with no
// interview yet; the lobby and the conversation at the window's size in both themes.
#include "core/poller.h"
#include "services/interviews/yulvi_interview_call.h"
#include "services/meetings/sfu_conference.h"
#include "ui/common/navigator.h"
#include "ui/interviews/yulvi_interview_screen.h"
#include "ui/interviews/yulvi_interview_state.h"

#include "fake_platform.h"
#include "ui/common/app_style.h"

#include "fake_room_client.h"
#include "layout_check.h"
#include "queued_run.h"
#include "screenshots.h"
#include "test_env.h"
#include "navigator_host.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

using namespace testenv;
using namespace std::chrono_literals;

namespace {

Json question(const char *id, const char *status, const char *text, const char *answer = "")
{
    return Json{{"id", id}, {"text", text}, {"status", status}, {"answer_text", answer}};
}

Json questions()
{
    return Json::array({question("q1", "open", "Кто будет платить за подписку?"), question("q2", "asked", "Какие отчёты нужны бухгалтерии?"),
                        question("q3", "open", "Нужна ли мобильная версия?"),
                        question("q4", "answered", "Сколько пользователей в первый год?", "Около двухсот")});
}

Project project(const char *id)
{
    Project made;
    made.id = QString::fromLatin1(id);
    return made;
}

QStringList texts(QWidget *root, const char *name)
{
    QStringList found;
    for (QLabel *label : root->findChildren<QLabel *>(QString::fromLatin1(name)))
        if (label->isVisibleTo(root))
            found << label->text();
    return found;
}

} // namespace

class TestYulviInterviewScreen : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    std::unique_ptr<Poller::TestClock> _clock;
    QDateTime _now;
    Json _live;

    YulviInterviewCall &call() { return YulviInterviewCall::instance(); }

private Q_SLOTS:
    void initTestCase()
    {
        // As the program does before its first widget.
        applyTrelkTheme(false);
        isolateUserFolders();
        QVERIFY(signedInTo(_platform));
        for (const char *id : {"pa", "pb"}) {
            const QString base = QStringLiteral("/api/projects/") + QString::fromLatin1(id);
            _platform.replyJson("GET", base + QStringLiteral("/interview"), 200, Json{{"session", {{"id", "s1"}}}, {"questions", questions()}});
            _platform.replyJson("POST", base + QStringLiteral("/interview/yulvi-room"), 200,
                                Json{{"livekit", {{"url", "wss://rooms.example"}, {"token", "t"}}}, {"conference_id", "c1"}, {"questions", questions()}});
            _platform.handle("GET", base + QStringLiteral("/interview/yulvi-room/c1"), [this](const FakeRequest &) { return FakeReply::json(200, _live); });
            _platform.replyJson("POST", base + QStringLiteral("/interview/yulvi-room/c1/end"), 200, Json{{"document_id", "d1"}});
        }
        _platform.replyJson("GET", "/api/projects/pnew/interview", 200, Json{{"questions", Json::array()}});
    }

    void init()
    {
        useFakeRooms();
        awaitVoid(SfuConference::instance().leave());
        roomScript() = FakeRoomScript{};
        call().resetForTest();
        _clock = std::make_unique<Poller::TestClock>();
        _now = QDateTime(QDate(2026, 3, 1), QTime(10, 0));
        YulviInterviewCall::limits().now = [this] { return _now; };
        _live = Json{{"yulvi", {{"state", "here"}, {"speaking", true}, {"interview", {{"current", {{"id", "q1"}, {"text", "Кто будет платить за подписку?"}}}, {"answered", Json::array()}}}}},
                     {"questions", questions()},
                     {"agent", {{"state", "idle"}}}};
    }

    void cleanup()
    {
        call().resetForTest();
        awaitVoid(SfuConference::instance().leave());
        _clock.reset();
        YulviInterviewCall::limits() = {};
    }
    void cleanupTestCase() { SfuConference::setRoomFactory(nullptr); }

    void oneProjectsCallSeenFromAnother()
    {
        YulviInterviewScreen mine(project("pa"));
        YulviInterviewScreen other(project("pb"));
        mine.resize(layoutcheck::windowSize);
        other.resize(layoutcheck::windowSize);
        mine.show();
        other.show();
        QVERIFY(waitFor([&] { return mine.state()->interview() && other.state()->interview(); }, 5000));
        auto *start = mine.findChild<QPushButton *>(QStringLiteral("yulvi.start"));
        QVERIFY(start && start->isEnabled());
        QCOMPARE(texts(&mine, "questionText").size(), 3);
        LAYOUT_CHECK(&mine, layoutcheck::windowSize, QStringLiteral("voice interview lobby"));
        testshots::shoot(&mine, QStringLiteral("yulvi-lobby"));
        // The theme switches built the lobby again.
        QVERIFY(queuedRun());
        mine.findChild<QPushButton *>(QStringLiteral("yulvi.start"))->click();
        QVERIFY(waitFor([&] { return call().phase() == YulviCallPhase::live && !texts(&mine, "currentQuestion").isEmpty(); }, 5000));
        QCOMPARE(mine.findChild<QStackedWidget *>()->currentIndex(), 1);
        QVERIFY(waitFor([&] { return texts(&mine, "currentQuestion") == QStringList{QStringLiteral("Кто будет платить за подписку?")}; }, 5000));
        QCOMPARE(mine.findChild<QLabel *>(QStringLiteral("statusChip"))->text(), QStringLiteral("Юльви говорит"));

        QVERIFY(waitFor([&] { return !other.findChild<QPushButton *>(QStringLiteral("yulvi.start"))->isEnabled(); }, 5000));
        QCOMPARE(other.findChild<QStackedWidget *>()->currentIndex(), 0);
        bool noted = false;
        for (QLabel *label : other.findChildren<QLabel *>())
            noted = noted || (label->isVisibleTo(&other) && label->text() == QStringLiteral("Разговор с Юльви уже идёт в другом проекте."));
        QVERIFY(noted);
        LAYOUT_CHECK(&mine, layoutcheck::windowSize, QStringLiteral("voice interview conversation"));
        testshots::shoot(&mine, QStringLiteral("yulvi-call"));
    }

    void reopenedDuringTheCall()
    {
        {
            YulviInterviewScreen first(project("pa"));
            QVERIFY(waitFor([&] { return first.state()->interview().has_value(); }, 5000));
            QVERIFY(awaitVoid(first.state()->start()));
            QCOMPARE(call().phase(), YulviCallPhase::live);
        }
        _now = _now.addSecs(75 * 60 + 7);
        YulviInterviewScreen again(project("pa"));
        again.show();
        QCOMPARE(again.findChild<QStackedWidget *>()->currentIndex(), 1);
        QCOMPARE(again.findChild<QLabel *>(QStringLiteral("elapsed"))->text(), QStringLiteral("75:07"));
        // The one-second tick moves it on.
        _now = _now.addSecs(1);
        QVERIFY(waitFor([&] { return again.findChild<QLabel *>(QStringLiteral("elapsed"))->text() == QStringLiteral("75:08"); }, 3000));
    }

    void theFinishDialogCountsTheCurrentQuestion()
    {
        testui::NavigatorHost host;
        QStackedWidget &stack = host.stack;
        Navigator &navigator = host.navigator;
        auto *screen = new YulviInterviewScreen(project("pa"));
        navigator.push(screen);
        stack.resize(layoutcheck::windowSize);
        stack.show();
        QVERIFY(waitFor([&] { return screen->state()->interview().has_value(); }, 5000));
        QVERIFY(awaitVoid(screen->state()->start()));
        QVERIFY(waitFor([&] { return call().current().has_value(); }, 5000));
        // q2 and q3 remain; q1 is being asked.
        QCOMPARE(screen->state()->leftAtFinish(), 3);
        screen->findChild<QPushButton *>(QStringLiteral("yulvi.finish"))->click();
        QDialog *dialog = nullptr;
        QVERIFY(waitFor([&] {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (top->objectName() == QLatin1String("yulvi-finish") && top->isVisible())
                    dialog = qobject_cast<QDialog *>(top);
            return dialog != nullptr;
        }, 5000));
        bool counted = false;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            counted = counted || label->text() == QStringLiteral("Осталось вопросов без ответа: 3 — они останутся в интервью. Стенограмма разговора сохранится в проект.");
        QVERIFY(counted);
        QPushButton *keep = nullptr;
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("Продолжить"))
                keep = button;
        QVERIFY(keep);
        dialog->findChild<QPushButton *>(QStringLiteral("yulvi-finish.confirm"))->click();
        QVERIFY(waitFor([&] { return call().phase() == YulviCallPhase::ended; }, 5000));
        QVERIFY(waitFor([&] { return !texts(screen, "endedSummary").isEmpty(); }, 5000));
        QCOMPARE(texts(screen, "endedSummary"), QStringList{QStringLiteral("Отвечено в разговоре: 0. Стенограмма сохранена в проект (папка «Интервью»).")});
        QVERIFY(!SfuConference::instance().active());
    }

    void noInterviewYet()
    {
        YulviInterviewScreen screen(project("pnew"));
        screen.resize(layoutcheck::windowSize);
        screen.show();
        QVERIFY(waitFor([&] { return screen.state()->interview().has_value(); }, 5000));
        QCOMPARE(texts(&screen, "problemText"), QStringList{QStringLiteral("В проекте ещё нет интервью — начните его во вкладке «Интервью».")});
        QVERIFY(!screen.findChild<QPushButton *>(QStringLiteral("yulvi.start")));
        LAYOUT_CHECK(&screen, layoutcheck::windowSize, QStringLiteral("voice interview without an interview"));
    }
};

TRELK_TEST_MAIN(TestYulviInterviewScreen)
#include "test_yulvi_interview_screen.moc"
