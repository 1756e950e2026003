// The server video card: a video gone by its keeping period, the period's default and plural, the
// addresses it refuses, the name it suggests; at 420 px in both themes under the layout check.
#include "services/standups/standup_formats.h"
#include "ui/standups/video_recording_state.h"
#include "ui/standups/video_recording_view.h"
#include "ui/standups/video_recordings_dialog.h"
#include "ui/common/navigator.h"

#include "fake_platform.h"
#include "layout_check.h"
#include "screenshots.h"
#include "test_env.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <ctime>

using namespace testenv;

class TestVideoRecording : public QObject {
    Q_OBJECT

    FakePlatform _platform;

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TZ", "Europe/Moscow");
        tzset();
        applyTrelkTheme(false);
        isolateUserFolders();
        QVERIFY(signedInTo(_platform));
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected"); // empty: refused
        QTest::newRow("a path here") << "/media/v1.mp4?download=0" << "/media/v1.mp4?download=0";
        QTest::newRow("user info on another host") << "@other.host/x" << "";
        QTest::newRow("another host without a scheme") << "//other/x" << "";
        QTest::newRow("a full address") << "https://other.example/x.mp4" << "";
        QTest::newRow("nothing") << "" << "";
    }
    void addresses()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        const VideoRecordingState state(Json{{"available", true}, {"url", url.toStdString()}});
        QString refusal;
        const QUrl address = state.url(&refusal);
        if (expected.isEmpty()) {
            QVERIFY(!address.isValid());
            QCOMPARE(refusal, QStringLiteral("Ссылка на видео не с этого сервера"));
        } else {
            QCOMPARE(address.toString(), _platform.baseUrl() + expected);
        }
    }

    void namesAndPeriods_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("keeping");
        QTest::newRow("no keeping period, no deletion date")
            << R"({"available":true,"title":"Планёрка 5 марта"})" << "Планёрка 5 марта.mp4" << "Видео хранится на сервере 30 дней и будет удалено .";
        const Json forbidden{{"available", true}, {"title", "\\/:*?\"<>|"}, {"keep_days", 1}, {"delete_at", "2026-03-05T22:00:00Z"}};
        QTest::newRow("a title of forbidden characters") << QString::fromStdString(forbidden.dump()) << "Встреча.mp4"
                                                         << "Видео хранится на сервере 1 день и будет удалено 06.03.2026.";
        QTest::newRow("forbidden runs inside") << R"({"available":true,"title":"Итоги: план/факт","keep_days":2})" << "Итоги  план факт.mp4"
                                               << "Видео хранится на сервере 2 дня и будет удалено .";
    }
    void namesAndPeriods()
    {
        QFETCH(QString, record);
        QFETCH(QString, name);
        QFETCH(QString, keeping);
        VideoRecordingView view(*json::parse(record.toUtf8()));
        QCOMPARE(view.state()->suggestedName(), name);
        QStringList texts;
        for (QLabel *label : view.findChildren<QLabel *>())
            texts << label->text();
        QVERIFY2(texts.contains(keeping), qPrintable(texts.join(QLatin1Char('|'))));
        QVERIFY(view.findChild<QPushButton *>(QStringLiteral("video.keep"))->toolTip().startsWith(QStringLiteral("Видео нужно дольше — хранить ещё ")));
        // A chosen target keeps an ".mp4" of any case.
        QCOMPARE(standups::withExtension(QStringLiteral("/tmp/Запись.MP4"), QStringLiteral(".mp4")), QStringLiteral("/tmp/Запись.MP4"));
        QCOMPARE(standups::withExtension(QStringLiteral("/tmp/Запись"), QStringLiteral(".mp4")), QStringLiteral("/tmp/Запись.mp4"));
    }

    void aVideoGoneByItsPeriod()
    {
        VideoRecordingView view(Json{{"available", false}, {"title", "Старая"}});
        const QList<QPushButton *> buttons = view.findChildren<QPushButton *>();
        QVERIFY(std::none_of(buttons.begin(), buttons.end(), [&](QPushButton *button) { return button->isVisibleTo(&view); }));
        QCOMPARE(view.findChild<QLabel *>()->text(), QStringLiteral("Видеозапись удалена по сроку хранения — осталась стенограмма."));
    }

    void inA420PxPanel()
    {
        VideoRecordingView view(Json{{"available", true}, {"title", "Планёрка"}, {"url", "/media/v1.mp4"}, {"keep_days", 30}, {"delete_at", "2026-04-01T07:00:00Z"}});
        LAYOUT_CHECK(&view, QSize(420, 200), QStringLiteral("server video, 420 px"));
        testshots::shoot(&view, QStringLiteral("video-recording-420"));
    }

    // The meeting's videos open over the window: its title, one view per recording (a gone one too,
    // anything but a recording left out), and "Закрыть" closes it.
    void theMeetingsVideosDialog()
    {
        QWidget window;
        window.resize(1280, 720);
        auto *stack = new QStackedWidget(&window);
        stack->resize(window.size());
        Navigator navigator(stack);
        window.show();
        const Json videos = Json::array({Json{{"available", true}, {"title", "Планёрка"}, {"url", "/media/v1.mp4"}, {"keep_days", 30}},
                                         Json{{"available", false}, {"title", "Старая"}}, Json("не запись")});
        showVideoRecordings(&navigator, QStringLiteral("Планёрка 5 марта"), videos);
        QDialog *dialog = nullptr;
        QVERIFY(waitFor([&] { return (dialog = window.findChild<QDialog *>(QStringLiteral("video"))) && dialog->isVisible(); }, 5000));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Видео · Планёрка 5 марта"));
        QCOMPARE(dialog->findChildren<VideoRecordingView *>().size(), 2);
        QCOMPARE(navigator.routes().back().name, QStringLiteral("dialog/video"));
        testshots::shoot(dialog, QStringLiteral("video-recordings-dialog"));
        dialog->findChild<QPushButton *>(QStringLiteral("video.close"))->click();
        QVERIFY(waitFor([&] { return !navigator.hasOpenDialog(); }, 5000));
    }
};

TRELK_TEST_MAIN(TestVideoRecording)
#include "test_video_recording.moc"
