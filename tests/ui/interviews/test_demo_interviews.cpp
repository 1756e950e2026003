// The interview tab against the demo platform: the questions of the demo's interview, its recordings
// with one fetched and played, on screen.
#include "core/app_settings.h"
#include "demo_platform.h"
#include "fake_platform.h"
#include "interview_fixture.h"
#include "layout_check.h"
#include "screenshots.h"
#include "services/meetings/audio_playback.h"
#include "test_env.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/interviews/interview_screen.h"
#include "ui/interviews/interview_screen_state.h"

#include <QMouseEvent>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using interviewtest::SilentPlayback;

// One pass through the tab on demo data: the demo platform is built over the fake server, the
// screen loads its interview and its recordings, and a click on a recording tile has to end in the
// playback backend, which only notes the path it was given.
class TestDemoInterviews : public QObject {
    Q_OBJECT

    QTemporaryDir _scratch;
    FakePlatform _server;
    // Declared after the scratch folder and the server it is built with, so it is destroyed before
    // either of them.
    std::unique_ptr<DemoPlatform> _demo;
    QStringList _played;

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        _demo = std::make_unique<DemoPlatform>(_server, _scratch.filePath(QStringLiteral("state.json")));
        QVERIFY(testenv::signedInTo(_server));
        // The backend writes into _played through a raw pointer, so it must not outlive this
        // object; cleanupTestCase() takes it out again.
        AudioPlayback::setBackend(std::make_unique<SilentPlayback>(&_played));
    }

    void cleanupTestCase() { AudioPlayback::setBackend(nullptr); }

    void theTabOnDemoData()
    {
        QStackedWidget window;
        window.resize(QSize(1280, 800));
        window.show();
        Navigator navigator(&window);
        auto *screen = new InterviewScreen(Project{.id = QStringLiteral("p-101"), .name = QStringLiteral("Доставка продуктов")}, [] {}, false, &navigator);
        navigator.push(screen);
        // The interview and the recordings arrive separately, and the list is dereferenced below,
        // so both have to be there first.
        QVERIFY(testenv::waitFor([&] { return screen->state()->state() && screen->state()->side().recordings(); }, 10000));
        QCOMPARE(screen->state()->error(), QString());
        QCOMPARE(screen->state()->side().recordings()->size(), 2);
        QWidget *tile = screen->findChild<QWidget *>(QStringLiteral("interview.recording.open"));
        QVERIFY(tile);
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(10, 10));
        // The recording may still have to be fetched after the click returns, so the path is
        // polled for.
        QVERIFY(testenv::waitFor([&] { return !_played.isEmpty(); }, 10000));
        QVERIFY(_played.first().endsWith(QStringLiteral("trelk-helper-audio/full-rec-1.wav")));
        LAYOUT_CHECK(&window, QSize(1280, 800), QStringLiteral("demo interview"));
        testshots::shoot(&window, QStringLiteral("interview"));
    }
};

TRELK_TEST_MAIN(TestDemoInterviews)
#include "test_demo_interviews.moc"
