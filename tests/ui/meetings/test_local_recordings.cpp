// The local recordings list over recordings put on disk: nothing without recordings, day groups with one
// after midnight above, a second part after a source switch, a video without sidecar, a cancelled and
// a confirmed delete, a file gone before it opens; the list and the record button at 420 px.
#include "core/files.h"
#include "services/agents/shell_env.h"
#include "services/meetings/meeting_video.h"
#include "ui/common/app_style.h"
#include "ui/common/elided_label.h"
#include "ui/meetings/local_recordings.h"
#include "ui/meetings/local_recordings_state.h"

#include "layout_check.h"
#include "off_ui.h"
#include "screenshots.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace testenv;

// Writes recordings into per-project folders, loads them through ConfRecordingsState or the
// widgets, and compares what comes out. put() lays down a video and perhaps its sidecar; loaded()
// then wires a state to callbacks that log snacks and delete questions into the members. init()
// clears those two logs but leaves the files on disk, so the tests stay apart by using different
// project names: a reused name would bring in the recordings of an earlier test. The ffmpeg test
// goes through the shared ConfVideo instance instead of put().
class TestLocalRecordings : public QObject {
    Q_OBJECT

    QStringList _snacks;
    QList<ConfRecording> _asked;
    // The answer given to a delete question. init() does not reset it, so a test that deletes sets
    // it first.
    bool _yes = false;

    QString folder(const QString &project) { return await(ConfVideo::confDir(project)).value_or(QString()); }

    // The 3000 bytes are what the detail lines below show as "2 КБ": 3000 / 1024 is 2.9, and the
    // fraction is dropped. Without a sidecar just the video is written.
    QString put(const QString &project, const QString &name, std::optional<ConfSidecar> sidecar)
    {
        const QString video = QDir(folder(project)).filePath(name);
        offUi([video, sidecar] {
            (void)files::replace(video, QByteArray(3000, 'v'));
            if (sidecar)
                (void)ConfVideo::writeSidecar(video, *sidecar);
            return true;
        });
        return video;
    }

    // Gives null when the list has not loaded within 10 s, so callers check the pointer before
    // using it. The callbacks hold this test object, and the state has to go before it does.
    std::unique_ptr<ConfRecordingsState> loaded(const QString &project)
    {
        ConfRecordingsState::Ui ui;
        ui.snack = [this](QString text, int) { _snacks << text; };
        // The recording is taken by value, so the coroutine owns its copy. _yes is read when the
        // question is asked, not when the state is made.
        ui.confirmDelete = [this](ConfRecording recording) -> QCoro::Task<bool> {
            _asked << recording;
            co_return _yes;
        };
        auto state = std::make_unique<ConfRecordingsState>(project, ui);
        state->start();
        if (!waitFor([&] { return state->loaded(); }, 10000))
            return nullptr;
        return state;
    }

private Q_SLOTS:
    void initTestCase()
    {
        isolateUserFolders();
        applyTrelkTheme(false);
    }

    void init()
    {
        _snacks.clear();
        _asked.clear();
    }

    void noRecordingsShowNothing()
    {
        ConfRecordingsList list(QStringLiteral("empty"));
        QVERIFY(waitFor([&] { return list.state()->loaded(); }, 10000));
        // An empty list hides itself and also builds no labels, so no heading is left over an
        // empty space.
        QVERIFY(list.isHidden());
        QVERIFY(list.findChildren<QLabel *>().isEmpty());
    }

    void daysPartsAndAVideoWithoutSidecar()
    {
        const QString project = QStringLiteral("days");
        // The sidecar's values come back in the detail lines: 65 seconds read "1:05", part 1 adds
        // nothing, part 2 adds "часть 2", and the last flag picks "экран" or "окно встречи".
        put(project, QStringLiteral("conf-20260305-091000.mp4"), ConfSidecar{"c1", "Утро", QDateTime(QDate(2026, 3, 5), QTime(9, 10)), 65, 1, true});
        put(project, QStringLiteral("conf-20260305-233000.mp4"), ConfSidecar{"c1", "Вечер", QDateTime(QDate(2026, 3, 5), QTime(23, 30)), 30, 2, true});
        // Starts 35 minutes after the evening recording but on the next date, so it needs a
        // heading of its own. Its empty title and zero duration are the cases of missing values.
        put(project, QStringLiteral("conf-20260306-000500.mp4"), ConfSidecar{"c2", "", QDateTime(QDate(2026, 3, 6), QTime(0, 5)), 0, 1, false});
        const QString bare = put(project, QStringLiteral("conf-bare.mp4"), std::nullopt);
        auto state = loaded(project);
        QVERIFY(state);
        const QList<ConfRecordingsState::Day> days = state->days();
        QStringList headings;
        for (const ConfRecordingsState::Day &day : days)
            headings << day.heading;
        // The bare video takes its file's time: today, the newest.
        const QString today = ConfRecordingsState::dayHeading(QDateTime::currentDateTime());
        // Newest day first. The recording of 00:05 stands under 6 March and the one of 23:30 under
        // 5 March.
        QCOMPARE(headings, (QStringList{today, "6 марта 2026", "5 марта 2026"}));
        QCOMPARE(days.at(2).recordings.size(), 2);
        // Within a day the later recording comes first, so index 0 is 23:30 and index 1 is 09:10.
        QCOMPARE(ConfRecordingsState::detailLine(days.at(2).recordings.at(0)), QStringLiteral("5 марта, 23:30 · 0:30 · 2 КБ · экран · часть 2"));
        QCOMPARE(ConfRecordingsState::detailLine(days.at(2).recordings.at(1)), QStringLiteral("5 марта, 09:10 · 1:05 · 2 КБ · экран"));
        // A zero duration drops its whole piece of the line, separator included, and does not show
        // as "0:00".
        QCOMPARE(ConfRecordingsState::detailLine(days.at(1).recordings.at(0)), QStringLiteral("6 марта, 00:05 · 2 КБ · окно встречи"));
        const ConfRecording &withoutSidecar = days.at(0).recordings.at(0);
        // The listed path has native separators, while QDir::filePath builds it with forward
        // slashes, hence the conversion before comparing.
        QCOMPARE(withoutSidecar.file, QDir::toNativeSeparators(bare));
        QVERIFY(withoutSidecar.title.isEmpty());
        // With no sidecar to read, the recording counts as part 1 of the whole screen, with no
        // title and no duration.
        QCOMPARE(withoutSidecar.part, 1);
        QVERIFY(withoutSidecar.wholeScreen);
        QVERIFY(withoutSidecar.durationLabel().isEmpty());

        ConfRecordingsList list(project);
        QVERIFY(waitFor([&] { return list.state()->loaded(); }, 10000));
        QStringList titles;
        for (auto *label : list.findChildren<ElidedLabel *>(QStringLiteral("recordings.title")))
            titles << label->fullText();
        // The fallback title for recordings without one. Two here have none: the one of 00:05,
        // whose sidecar title is empty, and the bare video.
        QVERIFY(titles.contains(QStringLiteral("Запись встречи")));
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        // The layout takes both widgets into the window, which deletes them when it goes out of
        // scope.
        column->addWidget(new ConfRecordButton(project, QStringLiteral("c1"), QStringLiteral("Созвон"), true));
        column->addWidget(new ConfRecordingsList(project));
        column->addStretch(1);
        LAYOUT_CHECK(&window, QSize(420, 640), QStringLiteral("local recordings, 420 px"));
        testshots::shoot(&window, QStringLiteral("local-recordings"));
    }

    void deleteAsksFirst_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("cancelled") << false;
        QTest::newRow("confirmed") << true;
    }
    void deleteAsksFirst()
    {
        QFETCH(bool, yes);
        // A project for each row: the video that survives the cancelled row must not be counted in
        // the confirmed one.
        const QString project = yes ? QStringLiteral("gone") : QStringLiteral("kept");
        const QString video = put(project, QStringLiteral("conf-20260305-091000.mp4"), ConfSidecar{"c1", "Утро", QDateTime(QDate(2026, 3, 5), QTime(9, 10)), 5, 1, true});
        auto state = loaded(project);
        QVERIFY(state);
        // Set before the removal, because the confirm callback reads it while _remove() runs.
        _yes = yes;
        QVERIFY(awaitVoid(state->_remove(state->recordings().first())));
        // Exactly one question in both rows; a confirmed delete does not ask again.
        QCOMPARE(_asked.size(), 1);
        const bool videoThere = offUi([video] { return files::kindOf(video) == files::Kind::File; });
        // Video and sidecar share one fate: both stay after a "no", both go after a "yes". A
        // sidecar left behind would describe a video that no longer exists.
        const bool sidecarThere = offUi([video] { return files::kindOf(ConfVideo::sidecarPath(video)) == files::Kind::File; });
        QCOMPARE(videoThere, !yes);
        QCOMPARE(sidecarThere, !yes);
        QCOMPARE(state->recordings().size(), yes ? 0 : 1);
    }

    // The record button over a scripted ffmpeg that quits on "q": a share that starts while it records
    // closes the part and the next one is the screen's, listed as part 2 once the recording stops.
    void aShareWhileRecordingIsPartTwo()
    {
        QTemporaryDir bin;
        const QString script = QDir(bin.path()).filePath(QStringLiteral("ffmpeg"));
        // The script exits at once, printing nothing, when its second argument is "-sources".
        // Otherwise it writes "video" to its last argument, the output file, and reads stdin one
        // key at a time until "q" or the end of input. Both "${@: -1}" and "read -n1" need bash,
        // not plain sh.
        QVERIFY(offUi([script] {
            return files::replace(script, QByteArrayLiteral("#!/bin/bash\n[ \"$2\" = \"-sources\" ] && exit 0\n"
                                                            "printf video > \"${@: -1}\"\n"
                                                            "while read -r -n1 key; do [ \"$key\" = q ] && exit 0; done\n"));
        }));
        // Without the execute bit the script could not be started as a program.
        QVERIFY(QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QByteArray ownPath = qgetenv("PATH");
        // The script's folder comes first, so the name "ffmpeg" finds it before an installed one.
        // ShellEnv is refreshed after this change and again after PATH is put back.
        qputenv("PATH", bin.path().toUtf8() + ":/usr/bin:/bin");
        QVERIFY(await(ShellEnv::refresh()).has_value());
        const QString project = QStringLiteral("shared");
        ConfVideo &video = ConfVideo::instance();
        ConfRecordButton button(project, QStringLiteral("c1"), QStringLiteral("Созвон"), false);
        ConfRecordingsList list(project);
        button.show();
        QVERIFY(waitFor([&] { return list.state()->loaded(); }, 10000));
        button.button()->click();
        // The click returns before recording has begun, so the test waits, and a timeout prints
        // the recorder's own error.
        QVERIFY2(waitFor([&] { return video.recording(); }, 10000), qPrintable(video.error()));
        QVERIFY(button.button()->text().startsWith(QStringLiteral("Стоп · ")));
        // The second argument now says that a share is on; the button was built with false, which
        // makes part 1 the meeting window's.
        button.update(QStringLiteral("Созвон"), true);
        // Both conditions matter: the second part has to be running, not just counted.
        QVERIFY(waitFor([&] { return video.recording() && video.part() == 2; }, 20000));
        button.button()->click();
        // The list is never told to reload here; it has to pick up both finished parts by itself
        // after the stop.
        QVERIFY(waitFor([&] { return !video.recording() && list.state()->recordings().size() == 2; }, 30000));
        // Put back before the comparisons below, so that one of them failing does not leave the
        // scripted ffmpeg on the PATH of later tests.
        qputenv("PATH", ownPath);
        (void)await(ShellEnv::refresh());
        const QList<ConfRecording> recordings = list.state()->recordings();
        // Both parts began within a second or two: which one sorts first is not the point here.
        const bool secondFirst = recordings.at(0).part == 2;
        // With part 2 at index 0, part 1 is at index 1, and the other way round. The start times
        // vary from run to run, so just the line endings are compared.
        const QString first = ConfRecordingsState::detailLine(recordings.at(secondFirst ? 1 : 0));
        const QString second = ConfRecordingsState::detailLine(recordings.at(secondFirst ? 0 : 1));
        QVERIFY2(first.endsWith(QStringLiteral(" · окно встречи")), qPrintable(first));
        QVERIFY2(second.endsWith(QStringLiteral(" · экран · часть 2")), qPrintable(second));
        QCOMPARE(button.button()->text(), QStringLiteral("Запись у себя"));
    }

    void aFileGoneBeforeItOpens()
    {
        const QString project = QStringLiteral("vanished");
        const QString video = put(project, QStringLiteral("conf-20260305-091000.mp4"), std::nullopt);
        auto state = loaded(project);
        QVERIFY(state);
        QStringList opened;
        // Takes the place of opening the file: it notes the path, and true reports success.
        ConfRecordingsState::hooks().open.install([&opened](QString path) {
            opened << path;
            return true;
        });
        QVERIFY(awaitVoid(state->play(state->recordings().first())));
        QCOMPARE(opened, QStringList{QDir::toNativeSeparators(video)});
        offUi([video] { return files::remove(video); });
        // The state still lists the deleted file, since nothing reloaded it. play() has to notice
        // that itself and answer with a snack; the exact comparison below also shows that the
        // first, successful play gave none.
        QVERIFY(awaitVoid(state->play(state->recordings().first())));
        QCOMPARE(_snacks, QStringList{QStringLiteral("Файла записи больше нет")});
        // The hook refers to the local list "opened", which ends with this function.
        ConfRecordingsState::hooks().open.remove();
    }
};

TRELK_TEST_MAIN(TestLocalRecordings)
#include "test_local_recordings.moc"
