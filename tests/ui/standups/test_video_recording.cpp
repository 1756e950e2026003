// The server video card: a video gone by its keeping period, the period's default and plural, the
// addresses it refuses, the name it suggests, a saved copy (with and without a length, a refused
// status, a cut connection); at 420 px in both themes under the layout check.
#include "services/standups/standup_formats.h"
#include "ui/standups/video_recording_state.h"
#include "ui/standups/video_recording_view.h"
#include "ui/standups/video_recordings_dialog.h"
#include "core/files.h"
#include "ui/common/native_picker.h"
#include "ui/common/navigator.h"

#include "fake_platform.h"
#include "off_ui.h"
#include "layout_check.h"
#include "screenshots.h"
#include "hostile_files.h"
#include "test_env.h"

#include <QDialog>
#include <QDir>
#include <QTemporaryDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <ctime>

using namespace testenv;

namespace {

// The save dialog answers the path the test chose and keeps what it was asked.
struct VideoSavePicker final : NativePicker::Backend {
    // Returned as it stands from saveFile, so a test sets the full target path before the save
    // starts; left unset, the picker hands back an empty path.
    QString answer;
    QStringList asked;
    QCoro::Task<QStringList> openFiles(bool) override { co_return {}; }
    QCoro::Task<QString> chooseDirectory() override { co_return {}; }
    QCoro::Task<QString> saveFile(QString suggestedName, QString title, QString, QStringList extensions) override
    {
        // Name, title and extensions are joined with "|" into one entry, so a single list
        // comparison checks all three and also how many times the dialog was opened.
        asked << suggestedName + QLatin1Char('|') + title + QLatin1Char('|') + extensions.join(QLatin1Char(','));
        co_return answer;
    }
};

} // namespace

// One _platform serves all the tests: it is signed in once, and the save rows each register their
// own reply on it for the same address.
class TestVideoRecording : public QObject {
    Q_OBJECT

    FakePlatform _platform;

private Q_SLOTS:
    // Qt Test runs this once before the other slots, and a failed QVERIFY here stops them from
    // running, so no test has to check the sign-in again.
    void initTestCase()
    {
        qputenv("TZ", "Europe/Moscow");
        // The C library takes up the changed TZ only after tzset(). The expected deletion dates
        // are in local time, so they would otherwise depend on the machine's zone.
        tzset();
        applyTrelkTheme(false);
        isolateUserFolders();
        QVERIFY(signedInTo(_platform));
    }

    // A copy goes where the user chose (".mp4" appended), streamed with "download=1" and the
    // telemetry headers but no authorization; the progress follows a known length and stays 0
    // without one; a refused status or a cut connection leaves no file, not even a partial one.
    void savingACopy_data()
    {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<bool>("saved");
        // The last value seen before the progress is cleared. A negative number means the row
        // doesn't check it, which is why both failing rows carry one.
        QTest::addColumn<double>("lastProgress");
        const QByteArray video(200000, 'v');
        QTest::newRow("with a length") << FakeReply(200, video) << "Видео сохранено: " << true << 1.0;
        // The body is the same 200000 bytes but arrives in pieces of 50000 with no total
        // announced, so there is nothing to divide by and the last progress stays 0.
        QTest::newRow("without a length") << FakeReply(200, video).chunked(50000) << "Видео сохранено: " << true << 0.0;
        QTest::newRow("a refused status") << FakeReply(404, "нет")
                                          << "Не сохранилось: сервер ответил 404 — обновите встречу и повторите" << false << -1.0;
        QTest::newRow("cut in half") << FakeReply(200, video).cutAfter(100000) << "Не сохранилось: " << false << -2.0;
    }
    void savingACopy()
    {
        QFETCH(FakeReply, reply);
        QFETCH(QString, snack);
        QFETCH(bool, saved);
        QFETCH(double, lastProgress);
        // Copied now because reply is moved into the platform below, while the saved file is
        // compared with these bytes at the end.
        const QByteArray body = reply.body;
        QTemporaryDir folder;
        auto picker = std::make_unique<VideoSavePicker>();
        VideoSavePicker *asked = picker.get();
        picker->answer = folder.filePath(QStringLiteral("Запись"));
        NativePicker::setBackend(std::move(picker));
        _platform.reply("GET", "/media/v1.mp4", std::move(reply));
        // The colon in the title becomes a space and the space after it stays, so the suggested
        // name has two spaces: "Итоги  план.mp4". The address already has a query, which the
        // download flag has to extend and not replace.
        VideoRecordingState state(Json{{"available", true}, {"title", "Итоги: план"}, {"url", "/media/v1.mp4?t=1"}});
        QList<double> progress;
        // An absent progress is recorded as -1, so the list shows the whole run: 0 at the start,
        // any steps between, then -1 once the save is over.
        connect(&state, &Notifier::changed, this, [&] { progress << state.progress().value_or(-1); });
        QStringList snacks;
        connect(&state, &VideoRecordingState::snack, this, [&](const QString &text) { snacks << text; });
        QVERIFY(awaitVoid(state.save()));
        NativePicker::setBackend(nullptr);
        QCOMPARE(asked->asked, QStringList{QStringLiteral("Итоги  план.mp4|Сохранить видео|mp4")});
        const FakeRequest sent = _platform.lastRequest("GET", "/media/v1.mp4");
        // The record's own "t=1" stays first and the flag is added with "&".
        QCOMPARE(QString::fromUtf8(sent.rawQuery), QStringLiteral("t=1&download=1"));
        QVERIFY(!sent.header("X-Trelk-Session").isEmpty());
        QVERIFY(sent.header("Authorization").isEmpty());
        QCOMPARE(snacks.size(), 1);
        // Only the beginning is compared, since the row for a cut connection fixes no more than
        // that; for saved rows the full text with the target path is checked next.
        QVERIFY2(snacks.first().startsWith(snack), qPrintable(snacks.first()));
        const QString target = folder.filePath(QStringLiteral("Запись.mp4"));
        if (saved)
            QCOMPARE(snacks.first(), snack + target);
        QVERIFY(!state.progress());
        // At least the opening 0 and the closing -1 must be there; the index size() - 2 below
        // relies on it.
        QVERIFY(progress.size() >= 2);
        QCOMPARE(progress.first(), 0.0);
        QCOMPARE(progress.last(), -1.0);
        if (lastProgress >= 0)
            QCOMPARE(progress.at(progress.size() - 2), lastProgress);
        // Hidden files are listed too, so a partial download left under a hidden name would also
        // fail the comparison.
        const QStringList left = offUi([&] { return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot); });
        QCOMPARE(left, saved ? QStringList{QStringLiteral("Запись.mp4")} : QStringList());
        if (saved)
            QCOMPARE(offUi([&] { return files::read(target, files::Cap::archive); }), body);
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected"); // empty: refused
        // The query comes back untouched: url() leaves "download=0" as given, and it is the save
        // that adds its own flag.
        QTest::newRow("a path here") << "/media/v1.mp4?download=0" << "/media/v1.mp4?download=0";
        // Simply glued to the server's base address, this would turn the real host into user info
        // and make other.host the host.
        QTest::newRow("user info on another host") << "@other.host/x" << "";
        // It begins with a slash like a local path, yet a URL parser reads what follows the two
        // slashes as a host, so checking for one leading slash would not be enough.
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
        // Built as Json and dumped, so the backslash and the quote in the title get escaped. No
        // character of the title is usable, so the name falls back to "Встреча". 22:00 UTC on 5
        // March is 01:00 on 6 March in Moscow, hence 06.03.2026. With 1, 2 and the default 30
        // days, the rows cover the three Russian plural forms.
        const Json forbidden{{"available", true}, {"title", "\\/:*?\"<>|"}, {"keep_days", 1}, {"delete_at", "2026-03-05T22:00:00Z"}};
        QTest::newRow("a title of forbidden characters") << QString::fromStdString(forbidden.dump()) << "Встреча.mp4"
                                                         << "Видео хранится на сервере 1 день и будет удалено 06.03.2026.";
        // The colon and the slash each turn into one space; the colon already had a space after
        // it, which gives the double space.
        QTest::newRow("forbidden runs inside") << R"({"available":true,"title":"Итоги: план/факт","keep_days":2})" << "Итоги  план факт.mp4"
                                               << "Видео хранится на сервере 2 дня и будет удалено .";
    }
    void namesAndPeriods()
    {
        QFETCH(QString, record);
        QFETCH(QString, name);
        QFETCH(QString, keeping);
        // The parse result is dereferenced unchecked, so each row's record must be valid JSON.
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

    // A meeting's title from outside suggests a name Windows holds.
    void hostileTitlesGiveWindowsNames()
    {
        for (const auto &[row, title] : hostile::windowsNames()) {
            VideoRecordingView view(Json{{"available", true}, {"title", title.toStdString()}});
            const QString name = view.state()->suggestedName();
            // The row's label and the resulting name go into the failure message, as the loop has
            // no data rows of its own to tell which title failed.
            QVERIFY2(hostile::isWindowsName(name) && name.endsWith(QStringLiteral(".mp4")), qPrintable(QString::fromLatin1(row) + QStringLiteral(": ") + name));
        }
    }

    void aVideoGoneByItsPeriod()
    {
        VideoRecordingView view(Json{{"available", false}, {"title", "Старая"}});
        const QList<QPushButton *> buttons = view.findChildren<QPushButton *>();
        // The view is never shown, so isVisible() would be false for every button and prove
        // nothing; isVisibleTo() tells whether a button would appear if the view were shown.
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
        // Declared before the navigator, so it is destroyed after it: the stack, a child of this
        // window, outlives the navigator that points to it.
        QWidget window;
        window.resize(1280, 720);
        auto *stack = new QStackedWidget(&window);
        stack->resize(window.size());
        Navigator navigator(stack);
        window.show();
        // Three entries: a playable recording, an expired one and a bare string. The string isn't
        // a recording, so two views are expected below.
        const Json videos = Json::array({Json{{"available", true}, {"title", "Планёрка"}, {"url", "/media/v1.mp4"}, {"keep_days", 30}},
                                         Json{{"available", false}, {"title", "Старая"}}, Json("не запись")});
        showVideoRecordings(&navigator, QStringLiteral("Планёрка 5 марта"), videos);
        QDialog *dialog = nullptr;
        // The lookup is repeated until the dialog exists and is visible, for up to 5 seconds, and
        // the pointer found is kept for the checks that follow.
        QVERIFY(waitFor([&] { return (dialog = window.findChild<QDialog *>(QStringLiteral("video"))) && dialog->isVisible(); }, 5000));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Видео · Планёрка 5 марта"));
        QCOMPARE(dialog->findChildren<VideoRecordingView *>().size(), 2);
        QCOMPARE(navigator.routes().back().name, QStringLiteral("dialog/video"));
        testshots::shoot(dialog, QStringLiteral("video-recordings-dialog"));
        dialog->findChild<QPushButton *>(QStringLiteral("video.close"))->click();
        // Closing is awaited through the navigator, so the test also proves that its record of the
        // open dialog is cleared, not just that the button was clicked.
        QVERIFY(waitFor([&] { return !navigator.hasOpenDialog(); }, 5000));
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its moc file has to be included at the end,
// after the full definition.
TRELK_TEST_MAIN(TestVideoRecording)
#include "test_video_recording.moc"
