// The local meeting recorder: the real ffmpeg grabbing an Xvfb screen (with a PulseAudio source of the
// test's own, and without one) checked by ffprobe, and a scripted ffmpeg for what the real one will not
// do on cue: no ffmpeg, one that ignores "q", one that fails with progress lines, a run cut short.
#include "core/app_settings.h"
#include "core/files.h"
#include "core/json.h"
#include "platform/screen_grab.h"
#include "services/agents/shell_env.h"
#include "services/meetings/meeting_video.h"
#include "services/shell/exit_guard.h"

#include "fake_platform.h"
#include "hostile_files.h"
#include "off_ui.h"
#include "pulse_server.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using namespace testenv;

namespace {

// The scripted ffmpeg: its mode comes from FAKE_FFMPEG_MODE, its arguments go to FAKE_FFMPEG_ARGS.
const char *fakeScript = R"SH(#!/bin/bash
printf '%s\n' "$@" > "$FAKE_FFMPEG_ARGS"
if [ "$2" = "-sources" ]; then
  if [ "$FAKE_FFMPEG_SOUND" = "1" ]; then echo "Auto-detected sources for pulse:"; echo "* fake.monitor [Monitor] (none)"; fi
  exit 0
fi
out="${@: -1}"
printf 'video' > "$out"
case "$FAKE_FFMPEG_MODE" in
  quits) while read -r -n1 key; do [ "$key" = q ] && exit 0; done; exit 0 ;;
  deaf) trap '' INT; trap '' TERM; while true; do sleep 0.1; done ;;
  interruptible) trap 'exit 255' INT; while true; do sleep 0.1; done ;;
  fails) printf 'Input #0, x11grab\nfirst problem\n%s\rframe=  10 fps=5\rframe=  20 fps=5\r' "$FAKE_FFMPEG_MESSAGE" >&2; exit 1 ;;
esac
)SH";

} // namespace

// PATH decides which ffmpeg runs: usePath(_ownPath) gives the real one, placeFake() with
// usePath(_fakeDir) the scripted one. ConfVideo is one object for the whole program, so cleanup()
// brings it back to rest after each test.
class TestMeetingVideo : public QObject {
    Q_OBJECT

    QTemporaryDir _run;
    FakePlatform _platform;
    // Filled by the first row of the linked-folder test and used again by the second, so the
    // sign-in happens once.
    AppSettings *_settings = nullptr;
    // Where placeFake() writes the scripted ffmpeg; noFfmpegThenInstalled points it elsewhere for
    // a moment.
    QString _fakeDir;
    QString _argsFile;
    // Started by the first test that needs a screen and kept for the later ones until
    // cleanupTestCase().
    QProcess _xvfb;
    PulseServer _pulse;
    // Read when the test object is made, before any test changes PATH.
    QByteArray _ownPath = qgetenv("PATH");

    void usePath(const QString &path)
    {
        // PATH is set before ShellEnv is refreshed; the other way round the refresh would still
        // meet the old value.
        qputenv("PATH", path.toUtf8());
        (void)await(ShellEnv::refresh());
    }

    void placeFake()
    {
        const QString script = QDir(_fakeDir).filePath(QStringLiteral("ffmpeg"));
        QFile file(script);
        // A failed QVERIFY leaves only placeFake(); the calling test runs on and fails at a later
        // check.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fakeScript);
        // Closed before it is run, as Linux may refuse to execute a file that is still open for
        // writing.
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }

    // One argument per line, as the script prints them, and an empty list if it hasn't run yet.
    // Each run overwrites the file, the "-sources" query as well as the recording, so a test first
    // waits for an argument that only the recording has.
    QStringList fakeArgs() const
    {
        QFile file(_argsFile);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList();
    }

    Json sidecar(const QString &video) { return offUi([video] { return ConfVideo::readSidecar(video); }); }

    // The real ffmpeg's screen and sound: an Xvfb display and a PulseAudio server with a null sink.
    bool startRealWorld()
    {
        if (_xvfb.state() == QProcess::NotRunning) {
            _xvfb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // With -displayfd 1 Xvfb picks a free display number itself and writes it to its
            // standard output, so it can't clash with a display already in use.
            _xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                                                 QStringLiteral("640x480x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            // The number is written once the server is ready, so this waits for both. A line of
            // "99" becomes the DISPLAY ":99".
            if (!waitFor([&] { return _xvfb.canReadLine(); }, 20000))
                return false;
            qputenv("DISPLAY", ":" + _xvfb.readLine().trimmed());
        }
        // A null sink needs no sound card, and its monitor is a source ffmpeg can record from.
        if (!_pulse.running() && !_pulse.start(_run.path(), {QStringLiteral("module-null-sink")}))
            return false;
        return true;
    }

    // Gives lines such as "stream|codec_name=h264". The error output is appended, so a check that
    // prints this text also shows why ffprobe failed.
    QString probe(const QString &file)
    {
        QProcess ffprobe;
        ffprobe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                                  QStringLiteral("stream=codec_name:format=duration"), QStringLiteral("-of"),
                                                  QStringLiteral("compact"), file});
        (void)waitFor([&] { return ffprobe.state() == QProcess::NotRunning; }, 30000);
        return QString::fromUtf8(ffprobe.readAllStandardOutput() + ffprobe.readAllStandardError());
    }

private Q_SLOTS:
    void initTestCase()
    {
        isolateUserFolders();
        _fakeDir = _run.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(_fakeDir));
        _argsFile = _run.filePath(QStringLiteral("args"));
        // Set once here; each ffmpeg started later inherits it and finds its arguments file
        // through it.
        qputenv("FAKE_FFMPEG_ARGS", _argsFile.toUtf8());
    }

    // The stop comes first, so a recording left open by a failed check ends under the limits its
    // test chose. Only then do the limits return to their defaults.
    void cleanup()
    {
        (void)await(ConfVideo::instance().stop(), 30000);
        ConfVideo::limits() = {};
        // The next test may have another ffmpeg or another sound source, so inputs found in this
        // one must not be used there.
        ConfVideo::forgetInputs();
        qunsetenv("FAKE_FFMPEG_SOUND");
    }

    void cleanupTestCase()
    {
        qputenv("PATH", _ownPath);
        _pulse.stop();
        // Ended and waited for here, while events are still handled; destroying a QProcess whose
        // program runs would kill it.
        if (_xvfb.state() != QProcess::NotRunning) {
            _xvfb.terminate();
            (void)waitFor([&] { return _xvfb.state() == QProcess::NotRunning; }, 10000);
        }
    }

    void realFfmpegRecordsAPlayableVideo_data()
    {
        QTest::addColumn<bool>("sound");
        QTest::newRow("with the sound server's source") << true;
        QTest::newRow("without a sound source") << false;
    }
    void realFfmpegRecordsAPlayableVideo()
    {
        QFETCH(bool, sound);
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            QFAIL("ffmpeg (Debian's ffmpeg package) is missing");
        QVERIFY(startRealWorld());
        // An address that leads nowhere leaves ffmpeg without a sound source, even though the
        // server of the row before may still be running.
        if (!sound)
            qputenv("PULSE_SERVER", "unix:/nonexistent");
        usePath(QString::fromUtf8(_ownPath));
        ConfVideo &video = ConfVideo::instance();
        QVERIFY(await(video.start(QStringLiteral("c1"), QStringLiteral("real"), QStringLiteral("Созвон"), true), 30000).value_or(false));
        QVERIFY2(video.recording(), qPrintable(video.error()));
        // Also ends when ffmpeg gives up, so the next check prints its error at once instead of
        // after 20 s.
        QVERIFY(waitFor([&] { return video.elapsed() >= 2500ms || !video.recording(); }, 20000));
        QVERIFY2(video.recording(), qPrintable(video.error()));
        const std::optional<QString> file = await(video.stop(), 30000).value_or(std::nullopt);
        QVERIFY(file);
        const QString probed = probe(*file);
        QVERIFY2(probed.contains(QLatin1String("codec_name=h264")), qPrintable(probed));
        // A sound stream exactly when there was a source: a missing one costs the sound, not the
        // video.
        QCOMPARE(probed.contains(QLatin1String("codec_name=aac")), sound);
        const Json described = sidecar(*file);
        QStringList keys;
        for (auto it = described.begin(); it != described.end(); ++it)
            keys << QString::fromStdString(it.key());
        // The names aren't in alphabetical order, so this also fixes the order in which the
        // sidecar's keys are written.
        QCOMPARE(keys, (QStringList{"conference_id", "title", "started_at", "duration_s", "part", "whole_screen"}));
        QCOMPARE(json::string(described, "title"), QStringLiteral("Созвон"));
        // The stop came after at least 2.5 s, which gives at least 2 whole seconds; the upper
        // bound of 10 leaves room for a slow machine.
        QVERIFY(json::integer(described, "duration_s") >= 2);
        QVERIFY(json::integer(described, "duration_s") <= 10);
        if (!sound)
            qunsetenv("PULSE_SERVER");
    }

    // The real ffmpeg would replace a video of the same name ("-y"): the second part of that second gets "-2".
    void twoStartsInOneSecondKeepTwoFiles()
    {
        QVERIFY(startRealWorld());
        qputenv("PULSE_SERVER", "unix:/nonexistent");
        usePath(QString::fromUtf8(_ownPath));
        ConfVideo &video = ConfVideo::instance();
        // One fixed time for both starts, so both want the same file name.
        const QDateTime second = QDateTime::currentDateTime();
        ConfVideo::setClock([second] { return second; });
        QStringList made;
        for (int i = 0; i < 2; ++i) {
            QVERIFY2(await(video.start(QStringLiteral("c1"), QStringLiteral("same"), QString(), true), 30000).value_or(false), qPrintable(video.error()));
            const QString file = video.currentFile();
            // Waits for the first bytes, so that ffmpeg has surely opened its file when the stop
            // comes.
            QVERIFY(waitFor([&] { return QFileInfo(file).size() > 0 || !video.recording(); }, 20000));
            const std::optional<QString> stopped = await(video.stop(), 30000).value_or(std::nullopt);
            QVERIFY(stopped);
            made << *stopped;
        }
        ConfVideo::setClock(nullptr);
        qunsetenv("PULSE_SERVER");
        QCOMPARE(QFileInfo(made[0]).fileName(), ConfVideo::recordingName(second));
        // chopped(4) takes off ".mp4", so "-2" goes before the extension.
        QCOMPARE(QFileInfo(made[1]).fileName(), ConfVideo::recordingName(second).chopped(4) + QStringLiteral("-2.mp4"));
        // Both files must be playable, which shows that the second run did not write over the
        // first.
        for (const QString &file : made)
            QVERIFY2(probe(file).contains(QLatin1String("codec_name=h264")), qPrintable(file));
        QCOMPARE(await(ConfVideo::list(QStringLiteral("same")))->size(), 2);
    }

    // A running recording is work under way at exit, and the exit's stop ends it by its own "q".
    void theExitStopsARunningRecording()
    {
        placeFake();
        usePath(_fakeDir);
        // In this mode the script reads its standard input key by key and exits with 0 at "q".
        qputenv("FAKE_FFMPEG_MODE", "quits");
        ConfVideo &video = ConfVideo::instance();
        const QDateTime start = QDateTime::currentDateTime();
        ConfVideo::setClock([start] { return start; });
        // Checked before the start as well, so the entry found below can only come from this
        // recording.
        QVERIFY(!ExitGuard::activeWork().contains(QStringLiteral("Запись встречи на этом компьютере — она будет остановлена")));
        QVERIFY(await(video.start(QStringLiteral("c1"), QStringLiteral("leaving"), QStringLiteral("Выход"), true)).value_or(false));
        // Noted while the recording runs, since stopAll() gives no path back.
        const QString file = video.currentFile();
        QVERIFY(ExitGuard::activeWork().contains(QStringLiteral("Запись встречи на этом компьютере — она будет остановлена")));
        // The seven seconds pass on the clock alone; the duration in the sidecar comes from this
        // clock, so the test needn't wait.
        ConfVideo::setClock([start] { return start.addSecs(7); });
        QVERIFY(awaitVoid(ExitGuard::stopAll(), 30000));
        ConfVideo::setClock(nullptr);
        QVERIFY(!video.recording());
        // An end that was asked for is no error.
        QVERIFY(video.error().isEmpty());
        QCOMPARE(json::integer(sidecar(file), "duration_s", -1), 7);
    }

    void noFfmpegThenInstalled()
    {
        // An empty folder as the whole PATH, so there is no ffmpeg to find.
        QTemporaryDir empty;
        usePath(empty.path());
        ConfVideo &video = ConfVideo::instance();
        QVERIFY(!await(video.start(QStringLiteral("c1"), QStringLiteral("p1"), QString(), true)).value_or(true));
        QCOMPARE(video.error(), QStringLiteral("Нет ffmpeg — записывать нечем. Поставьте: sudo apt install ffmpeg"));
        // Installed while the program runs: the next start finds it.
        const QString old = _fakeDir;
        // placeFake() writes to _fakeDir, so that is pointed at the folder already in PATH for the
        // one call and then set back.
        _fakeDir = empty.path();
        placeFake();
        _fakeDir = old;
        qputenv("FAKE_FFMPEG_MODE", "quits");
        // No usePath() in between: the start has to notice the new program by itself.
        QVERIFY(await(video.start(QStringLiteral("c1"), QStringLiteral("p1"), QString(), true)).value_or(false));
        // A start that succeeds clears the text of the earlier refusal.
        QVERIFY(video.error().isEmpty());
    }

    void theSoundSourceDecidesTheSoundArguments_data()
    {
        QTest::addColumn<bool>("sound");
        QTest::newRow("a source") << true;
        QTest::newRow("none") << false;
    }
    void theSoundSourceDecidesTheSoundArguments()
    {
        QFETCH(bool, sound);
        placeFake();
        usePath(_fakeDir);
        qputenv("FAKE_FFMPEG_MODE", "quits");
        // With this set the script answers the "-sources" query with the source fake.monitor;
        // without it the answer is empty. cleanup() takes it back.
        if (sound)
            qputenv("FAKE_FFMPEG_SOUND", "1");
        QVERIFY(await(ConfVideo::instance().start(QStringLiteral("c1"), QStringLiteral("p1"), QString(), true)).value_or(false));
        // The query for sources writes the same file, so this waits for an argument found only in
        // the recording's own run.
        QVERIFY(waitFor([&] { return fakeArgs().contains(QStringLiteral("-movflags")); }, 10000));
        const QStringList args = fakeArgs();
        QCOMPARE(args.contains(QStringLiteral("fake.monitor")), sound);
        QCOMPARE(args.contains(QStringLiteral("aac")), sound);
        // The screen is grabbed in both rows; only the sound arguments depend on the source.
        QVERIFY(args.contains(QStringLiteral("x11grab")));
        // These flags make a fragmented MP4: the header is written at the start and a new fragment
        // begins at each keyframe, so a file that is cut short can still be played up to its last
        // whole fragment.
        QVERIFY(args.contains(QStringLiteral("+frag_keyframe+empty_moov+default_base_moof")));
    }

    void aStopThatIsIgnoredEndsByInterruptThenKill_data()
    {
        QTest::addColumn<QByteArray>("mode");
        // This script never reads its input, so "q" has no effect, but it exits with 255 at the
        // interrupt signal.
        QTest::newRow("ends at the interrupt") << QByteArray("interruptible");
        // This one traps both the interrupt and the terminate signal; only a kill, which can't be
        // trapped, ends it.
        QTest::newRow("ignores it too: killed") << QByteArray("deaf");
    }
    void aStopThatIsIgnoredEndsByInterruptThenKill()
    {
        QFETCH(QByteArray, mode);
        placeFake();
        usePath(_fakeDir);
        qputenv("FAKE_FFMPEG_MODE", mode);
        // 300 ms for the "q" and 300 ms for the interrupt: the "deaf" row reaches the kill after
        // about 0.6 s.
        ConfVideo::limits().quitWait = 300ms;
        ConfVideo::limits().interruptWait = 300ms;
        ConfVideo &video = ConfVideo::instance();
        const QDateTime start = QDateTime::currentDateTime();
        ConfVideo::setClock([start] { return start; });
        QVERIFY(await(video.start(QStringLiteral("c1"), QStringLiteral("deaf"), QString(), true)).value_or(false));
        // Makes sure the script is running, so the stop meets a live process.
        QVERIFY(waitFor([&] { return fakeArgs().contains(QStringLiteral("-movflags")); }, 10000));
        ConfVideo::setClock([start] { return start.addSecs(7); });
        const std::optional<QString> file = await(video.stop(), 30000).value_or(std::nullopt);
        ConfVideo::setClock(nullptr);
        // Even a recording ended by force hands over its file, counts as a stop that was asked for
        // and leaves no error.
        QVERIFY(file);
        QVERIFY(!video.recording());
        QVERIFY(video.error().isEmpty());
        QCOMPARE(json::integer(sidecar(*file), "duration_s"), 7);
    }

    void anUnexpectedEndTellsTheLastRealLine_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("short") << QByteArray("Cannot open display") << QStringLiteral("Запись остановилась: Cannot open display");
        const QByteArray longOne(200, 'x');
        // 200 characters are cut to 160, and an ellipsis is added.
        QTest::newRow("200 characters") << longOne << QStringLiteral("Запись остановилась: ") + QString(160, QLatin1Char('x')) + QStringLiteral("…");
    }
    void anUnexpectedEndTellsTheLastRealLine()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, shown);
        placeFake();
        usePath(_fakeDir);
        qputenv("FAKE_FFMPEG_MODE", "fails");
        // The script prints "first problem", then this message, then two progress lines ended by
        // carriage returns. The recorder has to split at those too and go back past the progress
        // to reach the message.
        qputenv("FAKE_FFMPEG_MESSAGE", message);
        ConfVideo &video = ConfVideo::instance();
        (void)await(video.start(QStringLiteral("c1"), QStringLiteral("fails"), QString(), true));
        // The script fails at once, perhaps before start() has returned, so the result of the
        // start is left aside and only the final state counts.
        QVERIFY(waitFor([&] { return !video.recording() && !video.error().isEmpty(); }, 10000));
        QCOMPARE(video.error(), shown);
    }

    void theReasonSkipsProgressAndBlankLines_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("reason");
        QTest::newRow("none") << QStringList{} << QStringLiteral("ffmpeg завершился с ошибкой");
        // With nothing but progress and blank lines a general text takes the place of the reason.
        QTest::newRow("only progress") << QStringList{"frame= 1", "  "} << QStringLiteral("ffmpeg завершился с ошибкой");
        // Sought from the end: the blank line and the progress line are passed over, and the
        // spaces around "last" are trimmed.
        QTest::newRow("the last message") << QStringList{"first", "  last  ", "frame= 2", ""} << QStringLiteral("last");
    }
    void theReasonSkipsProgressAndBlankLines()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, reason);
        QCOMPARE(ConfVideo::_reason(lines), reason);
    }

    // The program killed mid-recording (a child copy of this one, sharing its home): the sidecar written at
    // the start is readable and the part lists at the next start.
    void aRunCutShortStillLists()
    {
        placeFake();
        const QString told = _run.filePath(QStringLiteral("recording-into"));
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TRELK_TEST_HOME"), qEnvironmentVariable("HOME"));
        environment.insert(QStringLiteral("TRELK_RECORDING_TOLD"), told);
        environment.insert(QStringLiteral("PATH"), _fakeDir + QStringLiteral(":/usr/bin:/bin"));
        environment.insert(QStringLiteral("FAKE_FFMPEG_MODE"), QStringLiteral("quits"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        // Given the name of one test function, a Qt Test program runs only that one.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("recordsUntilKilled")});
        // Also ends when the child exits early; the check of its state below then fails at once.
        QVERIFY(waitFor([&] { return QFileInfo(told).size() > 0 || child.state() == QProcess::NotRunning; }, 30000));
        QCOMPARE(child.state(), QProcess::Running);
        // On Unix this is SIGKILL, so nothing in the child gets to finish the recording. The
        // scripted ffmpeg then meets the end of its input and exits by itself.
        child.kill();
        QVERIFY(waitFor([&] { return child.state() == QProcess::NotRunning; }, 10000));
        const QString file = offUi([told] { return QString::fromUtf8(files::read(told, files::Cap::document)); });
        QVERIFY(QFileInfo(file).size() > 0);
        const Json described = sidecar(file);
        QCOMPARE(json::string(described, "conference_id"), QStringLiteral("c9"));
        // Still the 0 written at the start, as no stop came to fill it in. The fallback of -1
        // would give away a missing key.
        QCOMPARE(json::integer(described, "duration_s", -1), 0);
        // The child recorded with false; the fallback of true makes a missing key fail.
        QCOMPARE(json::boolean(described, "whole_screen", true), false);
        const QList<ConfRecording> listed = await(ConfVideo::list(QStringLiteral("cut"))).value_or(QList<ConfRecording>());
        QCOMPARE(listed.size(), 1);
        QCOMPARE(QDir::toNativeSeparators(listed.first().file), QDir::toNativeSeparators(file));
        QCOMPARE(listed.first().title, QStringLiteral("Обрыв"));
        // A duration of 0 is shown as no label rather than as "0:00".
        QVERIFY(listed.first().durationLabel().isEmpty());
    }

    // Run by aRunCutShortStillLists: starts a recording, tells its file and waits to be killed.
    void recordsUntilKilled()
    {
        const QString told = qEnvironmentVariable("TRELK_RECORDING_TOLD");
        // In an ordinary run of all tests the variable isn't set and this one is skipped.
        if (told.isEmpty())
            QSKIP("run as the child of aRunCutShortStillLists");
        (void)await(ShellEnv::refresh());
        ConfVideo &video = ConfVideo::instance();
        QVERIFY2(await(video.start(QStringLiteral("c9"), QStringLiteral("cut"), QStringLiteral("Обрыв"), false)).value_or(false), qPrintable(video.error()));
        const QString file = video.currentFile();
        // Both files need content before the parent is told, as it kills this process soon after.
        QVERIFY(waitFor([&] { return QFileInfo(file).size() > 0 && QFileInfo(ConfVideo::sidecarPath(file)).size() > 0; }, 10000));
        // Written last, because this file is the parent's signal.
        QVERIFY(offUi([told, file] { return files::replace(told, file.toUtf8()); }));
        // Keeps the process alive until the kill. The 120 s are only a bound, so a child whose
        // parent is gone doesn't stay for ever.
        QVERIFY(!waitFor([] { return false; }, 120000));
    }

    void switchingTheSourceTwiceMakesThreeParts()
    {
        placeFake();
        usePath(_fakeDir);
        qputenv("FAKE_FFMPEG_MODE", "quits");
        ConfVideo &video = ConfVideo::instance();
        QVERIFY(await(video.start(QStringLiteral("c1"), QStringLiteral("parts"), QString(), true)).value_or(false));
        // Each switch ends the current file and goes on in a new one, so two switches lead to part
        // 3.
        QVERIFY(awaitVoid(video.switchSource(false), 30000));
        QVERIFY(awaitVoid(video.switchSource(true), 30000));
        QCOMPARE(video.part(), 3);
        QVERIFY(await(video.stop(), 30000).value_or(std::nullopt));
        // The stop sets the count back to 1 for the next recording.
        QCOMPARE(video.part(), 1);
        QList<ConfRecording> listed = await(ConfVideo::list(QStringLiteral("parts"))).value_or(QList<ConfRecording>());
        QCOMPARE(listed.size(), 3);
        QStringList labels;
        for (const ConfRecording &recording : listed)
            labels << recording.partLabel();
        // Sorted, so the order in which list() gives the parts doesn't matter here. The first part
        // has an empty label.
        labels.sort();
        QCOMPARE(labels, (QStringList{"", "часть 2", "часть 3"}));
    }

    void theSoundListings_data()
    {
        QTest::addColumn<QString>("listing");
        QTest::addColumn<bool>("dshow");
        QTest::addColumn<QString>("first");
        // The first source is taken even though the second carries the star.
        QTest::newRow("pulse: the first source") << QStringLiteral("Auto-detected sources for pulse:\n  a.monitor [A] (none)\n* b.monitor [B] (none)\n") << false << QStringLiteral("a.monitor");
        // The error line after the heading must not be taken for a source.
        QTest::newRow("pulse: no server") << QStringLiteral("Auto-detected sources for pulse:\nCannot list sources: Generic error in an external library\n") << false << QString();
        // Both the camera from the video section and the "Alternative name" line have to be passed
        // over.
        QTest::newRow("dshow: the audio section") << QStringLiteral("[dshow] DirectShow video devices\n[dshow]  \"Camera\"\n[dshow] DirectShow audio devices\n[dshow]  \"Микрофон (Realtek)\"\n[dshow]     Alternative name \"@device_cm\"\n") << true << QStringLiteral("Микрофон (Realtek)");
        QTest::newRow("dshow: no audio section") << QStringLiteral("[dshow] DirectShow video devices\n[dshow]  \"Camera\"\n") << true << QString();
    }
    void theSoundListings()
    {
        QFETCH(QString, listing);
        QFETCH(bool, dshow);
        QFETCH(QString, first);
        QCOMPARE(dshow ? screengrab::firstDshowAudio(listing) : screengrab::firstPulseSource(listing), first);
    }

    // With .trelk or .trelk/conf a link (a cloned project can carry one), the recordings behind it are
    // not the project's: the list shows none of them, and a recording listed before the link was put in
    // place is not removed through it.
    void aLinkedRecordingsFolderListsAndDeletesNothing_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("rest");
        QTest::newRow(".trelk") << ".trelk" << "conf";
        QTest::newRow(".trelk/conf") << ".trelk/conf" << "";
    }
    // Each row first lists a real recording, then puts a link in place of one level of the folder
    // and tries to delete and to list through it.
    void aLinkedRecordingsFolderListsAndDeletesNothing()
    {
        QFETCH(QString, level);
        QFETCH(QString, rest);
        if (!_settings)
            _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
        // replace() changes its string in place, so it works on a copy; level itself is needed
        // again below. The second row gives the folder "linked-.trelk_conf".
        const QString project = _run.filePath(QStringLiteral("linked-") + QString(level).replace(QLatin1Char('/'), QLatin1Char('_')));
        QDir().mkpath(project);
        const QString id = QStringLiteral("linked-%1").arg(QTest::currentDataTag());
        QVERIFY(awaitVoid(_settings->setSyncDir(id, project)));
        const QString folder = await(ConfVideo::confDir(id)).value_or(QString());
        QCOMPARE(QDir::fromNativeSeparators(folder), project + QStringLiteral("/.trelk/conf"));
        const QString name = QStringLiteral("conf-20260305-091000.mp4");
        offUi([folder, name] { return files::replace(QDir(folder).filePath(name), "video"); });
        const QList<ConfRecording> listed = await(ConfVideo::list(id)).value_or(QList<ConfRecording>());
        // Shows that the recording is listed while the folder is real, so the empty list at the
        // end is due to the link.
        QCOMPARE(listed.size(), 1);

        const QString outside = hostile::plantLevelLink(project, level, rest, false);
        // With .trelk linked the recording lies under conf in the outside folder, with .trelk/conf
        // linked directly in it.
        const QString held = QDir(outside).filePath(rest.isEmpty() ? name : rest + QLatin1Char('/') + name);
        QFile video(held);
        QVERIFY(video.open(QIODevice::WriteOnly));
        video.write("outside");
        video.close();
        QVERIFY(awaitVoid(ConfVideo::remove(listed.first())));
        // The recording listed earlier still bears its old path, which now leads through the link
        // to this file. The removal has to leave it alone.
        QVERIFY(QFileInfo::exists(held));
        // A linked .trelk is refused as the project's store (in Russian); either way nothing is listed.
        QList<ConfRecording> after{ConfRecording{}};
        try {
            // The list begins with one blank entry and falls back to it, so a wait that gives no
            // value fails the final check instead of passing as empty.
            after = await(ConfVideo::list(id)).value_or(after);
        } catch (const std::exception &) {
            // A refusal counts as nothing listed.
            after.clear();
        }
        QVERIFY(after.isEmpty());
    }

    void labels_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("duration");
        QTest::addColumn<QString>("sizeLabel");
        QTest::addColumn<QString>("durationLabel");
        // 5000 / 1024 is about 4.9 and is cut to 4; the duration of 0 gives an empty label.
        QTest::newRow("small") << qint64(5000) << 0 << QStringLiteral("4 КБ") << QString();
        QTest::newRow("megabytes") << qint64(1048576 * 3 + 10) << 65 << QStringLiteral("3 МБ") << QStringLiteral("1:05");
        // One and a half times 2^30 bytes; gigabytes get one decimal where megabytes are whole. An
        // hour stays 60:00, as minutes don't turn into hours.
        QTest::newRow("gigabytes") << qint64(1073741824LL * 3 / 2) << 3600 << QStringLiteral("1.5 ГБ") << QStringLiteral("60:00");
    }
    void labels()
    {
        QFETCH(qint64, size);
        QFETCH(int, duration);
        ConfRecording recording;
        recording.size = size;
        recording.durationS = duration;
        recording.startedAt = QDateTime(QDate(2026, 3, 5), QTime(9, 7));
        QFETCH(QString, sizeLabel);
        QFETCH(QString, durationLabel);
        QCOMPARE(recording.sizeLabel(), sizeLabel);
        QCOMPARE(recording.durationLabel(), durationLabel);
        // The same in every row: the day without a leading zero, the hour with one.
        QCOMPARE(recording.whenLabel(), QStringLiteral("5 марта, 09:07"));
    }
};

TRELK_TEST_MAIN(TestMeetingVideo)
#include "test_meeting_video.moc"
