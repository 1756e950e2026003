// The file preview: what each kind of file shows, that nothing a system would run reaches its opener,
// the recording behind a document fetched once into a safe name, audio durations from the header and
// from the decoder through a recording sink, images zoomed up to eight times, the caller's actions, and
// the dialog at the window's size in both themes.
#include "core/detached.h"
#include "platform/lazy_library.h"
#include "fake_platform.h"
#include "hostile_files.h"
#include "layout_check.h"
#include "screenshots.h"
#include "services/files/audio_cache.h"
#include "services/meetings/audio_playback.h"
#include "shown_widgets.h"
#include "test_env.h"
#include "ui/common/app_style.h"
#include "ui/common/elided_label.h"
#include "ui/common/markdown_view.h"
#include "ui/common/navigator.h"
#include "ui/files/file_preview.h"
#include "ui/files/image_view.h"
#include "ui/files/system_opener.h"
#include "ui/meetings/audio_player_bar.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <memory>

namespace {

// The log lives apart from the backend: the backend is handed over to SystemOpener, and the test
// keeps this struct to read what was asked of it.
struct Opened {
    QStringList files;
    QStringList folders;
};

// Takes the system's place, so opening a file or folder leaves a path in the log and starts no
// outside program.
class RecordingOpener final : public SystemOpener::Backend {
public:
    explicit RecordingOpener(Opened *log) : _log(log) {}
    void openFile(const QString &path) override { _log->files << path; }
    void openFolder(const QString &folder) override { _log->folders << folder; }

private:
    // Not owned. The log must outlive the backend and stay at the same address, which is why
    // cleanup() empties it in place.
    Opened *_log;
};

// Stands in for the sound: records what it is asked to play and answers a fixed decoder length.
class FakeSink final : public AudioPlayback::Backend {
public:
    explicit FakeSink(QStringList *played) : _played(played) {}
    void play(const QString &path, std::function<void()> ended) override
    {
        *_played << path;
        // Kept but not called by the sink, so a recording does not end by itself: playing lasts
        // until stop(), and a test can tell a stop by click from a natural end.
        _ended = std::move(ended);
    }
    // Drops the callback without calling it: a stop on request is not reported as the end of the
    // recording.
    void stop() override { _ended = nullptr; }
    // A fixed 3400 ms, whatever the file holds. The bar shows it as 0:03, which tells a decoder's
    // length from one read out of a WAV header.
    QCoro::Task<qint64> durationOf(QString) override { co_return 3400; }

private:
    QStringList *_played;
    std::function<void()> _ended;
};

// Writes the lowest bytes of a number, least significant first, as WAV headers need: le(16000, 4)
// gives 80 3E 00 00. Bytes beyond the asked width are cut off, and the width must not exceed 4,
// the size of the value.
QByteArray le(quint32 value, int bytes)
{
    QByteArray out(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        out[i] = char((value >> (8 * i)) & 0xFF);
    return out;
}

// 16 kHz mono 16-bit PCM of the given length.
QByteArray wav16k(int ms)
{
    // 16,000 samples a second at 2 bytes each are 32 bytes per millisecond, so 2000 ms take 64,000
    // bytes.
    const quint32 data = quint32(ms) * 32;
    // The RIFF size leaves out its own first 8 bytes, hence 36 plus the data: 64,036 for two
    // seconds. The rates have to agree with each other, 16,000 samples times a 2-byte block giving
    // 32,000 bytes a second, since a length can be worked out from them. The samples are zeros,
    // which is silence.
    return QByteArray("RIFF") + le(36 + data, 4) + "WAVE" + "fmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(16000, 4) + le(32000, 4) + le(2, 2)
           + le(16, 2) + "data" + le(data, 4) + QByteArray(int(data), '\0');
}

// Encodes a small one-colour picture in memory, so no sample files are needed. PNG and BMP are
// built into Qt, while WEBP needs the plugin of the Qt Image Formats module.
QByteArray imageBytes(const char *format)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(0x1B, 0x56, 0xCA));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A 1×1 GIF: Qt reads GIF but does not write it.
const QByteArray tinyGif = QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==");

// Names the content by the widgets in it, and the order of the checks matters. A document with its
// recording holds both a player bar and a markdown view and has to count as "audio", so the bar is
// looked for before the text.
QString shownKind(QWidget *content)
{
    if (!content)
        return QStringLiteral("none");
    // The picture is the content widget itself, so it is cast rather than searched for:
    // findChild() looks at descendants and not at the widget it is called on.
    if (qobject_cast<ImageView *>(content))
        return QStringLiteral("image");
    if (content->findChild<AudioPlayerBar *>())
        return QStringLiteral("audio");
    if (content->findChild<QLabel *>(QStringLiteral("previewUnreadable")))
        return QStringLiteral("unreadable");
    if (content->findChild<MarkdownView *>())
        return QStringLiteral("markdown");
    if (content->findChild<QPlainTextEdit *>(QStringLiteral("previewText")))
        return QStringLiteral("text");
    if (content->objectName() == QLatin1String("previewNotShown"))
        return QStringLiteral("not shown");
    // An unknown content gives its class name, so a failed comparison tells what was shown
    // instead.
    return content->metaObject()->className();
}

} // namespace

// Content is tested at two levels: filePreviewContent() builds the widget alone, which the test
// then owns, and show() brings up the whole dialog through the navigator. The opener and the sound
// are replaced by recorders that write into _opened and _played.
class TestFilePreview : public QObject {
    Q_OBJECT
    FakePlatform _platform;
    // Holds the sample files for the whole run and is removed with the test object. Samples of the
    // same name overwrite each other.
    QTemporaryDir _tmp;
    std::unique_ptr<QStackedWidget> _window;
    std::unique_ptr<Navigator> _navigator;
    Opened _opened;
    QStringList _played;

    // Warns instead of failing, because QVERIFY returns without a value and cannot stand in a
    // function that returns a path. The file is closed on leaving, so the preview reads it
    // complete.
    QString sample(const QString &name, const QByteArray &bytes)
    {
        const QString path = _tmp.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qWarning("sample %s not written", qPrintable(name));
        return path;
    }

    // Gives null when no dialog appears within five seconds. Callers look for child widgets right
    // away, so the content has to be in the dialog by the time it is shown.
    QDialog *show(const QString &title, FilePreviewOptions options)
    {
        runDetached(showFilePreview(_navigator.get(), title, std::move(options)), "preview under test");
        if (!QTest::qWaitFor([] { return testui::shownDialog(QStringLiteral("file-preview")) != nullptr; }, 5000))
            return nullptr;
        return testui::shownDialog(QStringLiteral("file-preview"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        QVERIFY(testenv::signedInTo(_platform));
        // The recorders go in before the first preview, so no test reaches the real opener or the
        // sound device.
        SystemOpener::setBackend(std::make_unique<RecordingOpener>(&_opened));
        AudioPlayback::setBackend(std::make_unique<FakeSink>(&_played));
        _window = std::make_unique<QStackedWidget>();
        _window->resize(1280, 720);
        _window->show();
        _navigator = std::make_unique<Navigator>(_window.get());
        // Recordings are kept between previews, so a copy left in the folder would turn an
        // expected fetch into none. The folder is removed with all it holds, which is why this
        // follows isolateUserFolders(). It happens once a run and not between rows.
        QDir(AudioCache::folder()).removeRecursively();
    }

    void cleanup()
    {
        // Closes the dialogs and waits for the preview to go, since show() finds its dialog by
        // name and must not meet the one from the row before.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible())
                dialog->done(QDialog::Rejected);
        QTRY_VERIFY(!testui::shownDialog(QStringLiteral("file-preview")));
        // Both logs are emptied in place, because the recorders keep pointers to them.
        _opened = {};
        _played.clear();
        // Playback is one object for the whole program, so its state would carry over. It is
        // stopped first, then the missing library set by one test is taken away, and a new fake
        // sink goes in last, so that the next row again plays into _played.
        AudioPlayback::instance().stop();
        AudioPlayback::setLibrary(nullptr);
        AudioPlayback::setBackend(std::make_unique<FakeSink>(&_played));
    }

    // What a local file shows, and whether the header offers to open it in the system.
    void kindsOfFiles_data()
    {
        // "kind" is a word from shownKind(), and "openable" is whether the system may be handed
        // the file. The two are separate answers, and the rows cover their different combinations.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("openable");
        // The capitals here and in the next row check that the extension is matched without regard
        // to case.
        QTest::newRow("markdown in capitals") << "Notes.MD" << QByteArray("# Заметки\n\nтекст") << "markdown" << true;
        QTest::newRow("png in capitals") << "SCAN.PNG" << imageBytes("PNG") << "image" << true;
        QTest::newRow("webp") << "photo.webp" << imageBytes("WEBP") << "image" << true;
        QTest::newRow("gif") << "tiny.gif" << tinyGif << "image" << true;
        QTest::newRow("bmp") << "plan.bmp" << imageBytes("BMP") << "image" << true;
        // A picture that does not decode is reported as unreadable but may still be opened in the
        // system, where another program might cope with it.
        QTest::newRow("broken png") << "broken.png" << QByteArray("not an image") << "unreadable" << true;
        QTest::newRow("wav") << "call.wav" << wav16k(2000) << "audio" << true;
        QTest::newRow("json") << "data.json" << QByteArray("{\"a\": 1}") << "text" << true;
        // Showing and opening part ways here: the text of a batch file can be read in the preview,
        // yet opening it would run it.
        QTest::newRow("batch file as text") << "build.bat" << QByteArray("@echo off\r\nformat c:") << "text" << false;
        QTest::newRow("pdf") << "report.pdf" << QByteArray("%PDF-1.4\n%%EOF\n") << "not shown" << true;
        QTest::newRow("program") << "setup.exe" << QByteArray("MZ\x90") << "not shown" << false;
        // The length is given because the bytes hold zeros; without it the array would end after
        // the "L".
        QTest::newRow("shortcut") << "Trelk.lnk" << QByteArray("L\0\0\0", 4) << "not shown" << false;
        QTest::newRow("script") << "run.vbs" << QByteArray("MsgBox 1") << "not shown" << false;
        // Kinds the system would run, or that carry scripts, handed over by no rule.
        for (const char *refused : {"manual.chm", "app.msix", "app.appx", "app.appxbundle", "fix.diagcab", "start.jnlp", "box.wsb",
                                    "update.msu", "x.sct", "x.wsc", "x.ws", "page.xbap", "site.website", "x.vb", "db.ade", "tool.pyz"})
            QTest::newRow(refused) << QString::fromLatin1(refused) << QByteArray("x") << "not shown" << false;
        // Ordinary documents and media that the preview has no view for. The single byte "x" is no
        // valid content for them, so the answer rests on the name.
        for (const char *allowed : {"brief.docx", "sheet.xlsx", "slides.pptx", "demo.mp4", "clip.mov", "scan.tiff"})
            QTest::newRow(allowed) << QString::fromLatin1(allowed) << QByteArray("x") << "not shown" << true;
    }

    void kindsOfFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, kind);
        QFETCH(bool, openable);
        const QString path = sample(name, bytes);
        FilePreviewOptions options;
        options.file = path;
        // Two levels of absence: an empty optional means that the task did not finish, and a null
        // pointer inside it that there is nothing to show.
        const std::optional<QWidget *> content = testenv::await(filePreviewContent(name, options));
        QVERIFY(content);
        // The content has no dialog to own it here, so the test deletes it, also when a later
        // check returns early.
        const std::unique_ptr<QWidget> owned(*content);
        QCOMPARE(shownKind(*content), kind);
        // Asking and opening must agree. mayOpen() only answers, open() acts, and the log then
        // holds one absolute path for an allowed file and nothing for a refused one.
        QCOMPARE(SystemOpener::mayOpen(path), openable);
        QCOMPARE(SystemOpener::open(path), openable);
        QCOMPARE(_opened.files, openable ? QStringList{QFileInfo(path).absoluteFilePath()} : QStringList());
    }

    // A file of any shape shows at once: a link, a pipe or a folder as unreadable with the reason, a file
    // past what a view holds as its start. What a link points at never shows.
    void hostileFiles_data()
    {
        // The shape travels through the table as an int and is cast back in the test.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("shape");
        QTest::addColumn<QString>("kind");
        for (const char *name : {"notes.txt", "notes.md", "scan.png"})
            for (const hostile::Shape shape : hostile::allShapes()) {
                // These three shapes are ordinary readable text, just too much of it; the
                // remaining ones give no content to show at all.
                const bool big = shape == hostile::Shape::overCap || shape == hostile::Shape::hugeLine || shape == hostile::Shape::growing;
                if (big && QByteArray(name).endsWith(".png"))
                    continue; // a picture is decoded whole, within the cap of a document
                // The name matters just for the big shapes: an over-long notes.md is markdown and
                // notes.txt is text, while a shape that cannot be read gives "unreadable" under
                // all three names.
                const QString kind = !big ? QStringLiteral("unreadable") : QByteArray(name).endsWith(".md") ? QStringLiteral("markdown") : QStringLiteral("text");
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QString::fromLatin1(name), hostile::nameOf(shape)))) << QString::fromLatin1(name) << int(shape) << kind;
            }
    }
    void hostileFiles()
    {
        QFETCH(QString, name);
        QFETCH(int, shape);
        QFETCH(QString, kind);
        const QString path = _tmp.filePath(QStringLiteral("hostile/") + name);
        // Stopped by reset: a Planted is never assigned over a running writer.
        std::optional<hostile::Planted> planted(std::in_place, hostile::plant(hostile::Shape(shape), path, 256 * 1024));
        FilePreviewOptions options;
        options.file = path;
        // Twenty seconds instead of the default. The wait is bounded, so a read that hangs, on a
        // pipe for instance, fails the row instead of stopping the run.
        const std::optional<QWidget *> content = testenv::await(filePreviewContent(name, options), 20000);
        // Stops the writer of a growing file as soon as the content is built, so nothing changes
        // on disk during the checks.
        planted.reset();
        QVERIFY(content);
        const std::unique_ptr<QWidget> owned(*content);
        QCOMPARE(shownKind(*content), kind);
        // Stays empty for markdown, so those rows check the kind and no text.
        QString shown;
        if (auto *label = (*content)->findChild<QLabel *>(QStringLiteral("previewUnreadable")))
            shown = label->text();
        else if (auto *text = (*content)->findChild<QPlainTextEdit *>(QStringLiteral("previewText")))
            shown = text->toPlainText();
        // These words would be on screen if a link had been followed and its target read.
        QVERIFY(!shown.contains(QStringLiteral("outside the folder")));
        // The prefix is 20 characters long, so more than 21 means that a reason follows it. For
        // text the bound is 256 × 1024 characters, and the 200 on top leave room for the notice
        // that only the start is shown.
        if (kind == QLatin1String("unreadable"))
            QVERIFY2(shown.startsWith(QStringLiteral("Файл не прочитался: ")) && shown.size() > 21, qPrintable(shown));
        else if (kind == QLatin1String("text"))
            // A growing file may still be under the bound when it is read: then it shows whole.
            QVERIFY2(shown.size() <= 256 * 1024 + 200
                         && (shape == int(hostile::Shape::growing) || shown.contains(QStringLiteral("показано начало"))),
                     qPrintable(shown.right(120)));
    }

    // A program is neither shown nor opened: the dialog warns and leads to its folder, and its header
    // has no "Открыть в системе". A link named like a text file that points at a program is not opened.
    void programsNeverReachTheOpener()
    {
        const QString program = sample(QStringLiteral("installer.exe"), QByteArray("MZ"));
        // Opens the real dialog, because the header button and the folder button belong to it and
        // not to the content alone.
        QDialog *dialog = show(QStringLiteral("installer.exe"), FilePreviewOptions{.file = program});
        QVERIFY(dialog);
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("file-preview.open-system")));
        QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("previewWarning")));
        testshots::shoot(dialog, QStringLiteral("file-preview-program"));
        dialog->findChild<QPushButton *>(QStringLiteral("file-preview.show-folder"))->click();
        // The folder handed over is the one that holds the program, and the file log stays empty:
        // leading to a program must not start it.
        QCOMPARE(_opened.folders, QStringList{QFileInfo(program).absolutePath()});
        QVERIFY(_opened.files.isEmpty());

#ifndef Q_OS_WIN
        // Left out on Windows, where QFile::link() makes a .lnk shortcut and not a symbolic link.
        // Elsewhere the name says text and the target is a program, so the answer has to come from
        // the target.
        const QString disguised = _tmp.filePath(QStringLiteral("readme.txt"));
        QVERIFY(QFile::link(program, disguised));
        QVERIFY(!SystemOpener::open(disguised));
        QVERIFY(_opened.files.isEmpty());
#endif
    }

    // The recording behind a document is fetched once into the temporary folder; its length comes from
    // the header when not given, and the given length wins otherwise.
    void theRecordingBehindADocument_data()
    {
        // 0 stands for a length not given, which makes the preview take it from the file: two
        // seconds of sound give 0:02. The given 95 seconds show as 1:35, although the same file
        // lasts two.
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("time");
        QTest::newRow("from the file") << 0 << "0:00 / 0:02";
        QTest::newRow("given") << 95 << "0:00 / 1:35";
    }

    void theRecordingBehindADocument()
    {
        QFETCH(int, seconds);
        QFETCH(QString, time);
        const QString url = QStringLiteral("/api/projects/p1/recordings/r1/audio");
        _platform.reply("GET", url, 200, wav16k(2000));
        // No init() clears the requests in this class, so a test that counts them does it itself.
        _platform.clearRequests();
        FilePreviewOptions options;
        options.markdown = QStringLiteral("# Расшифровка\n\nКлиент хочет заявки онлайн.");
        options.audioUrl = url;
        options.audioStamp = QStringLiteral("2:2026-03-01T10:00:00Z:");
        options.audioSeconds = seconds;
        // The second round asks for the same recording with the same stamp and has to manage with
        // the copy the first one fetched. Each round's widget is deleted before the next begins.
        for (int round = 0; round < 2; ++round) {
            const std::optional<QWidget *> content = testenv::await(filePreviewContent(QStringLiteral("Интервью"), options));
            QVERIFY(content && *content);
            const std::unique_ptr<QWidget> owned(*content);
            QCOMPARE(shownKind(*content), QStringLiteral("audio"));
            QVERIFY((*content)->findChild<MarkdownView *>());
            QCOMPARE((*content)->findChild<QLabel *>(QStringLiteral("audioTime"))->text(), time);
            QCOMPARE((*content)->findChild<QLabel *>(QStringLiteral("audioTitle"))->text(), QStringLiteral("Запись, из которой собран текст"));
        }
        // In the first row, two previews make one request. With the length given, building the
        // preview makes none. The cache is not emptied between the rows, so the copy from the
        // first is still there for the second.
        QCOMPARE(_platform.requestCount("GET", url), seconds == 0 ? 1 : 0);
    }

    // A recording that cannot be fetched is left out; the text still shows. A new stamp fetches anew.
    void recordingsAreKeyedByTheirStamp()
    {
        // Another recording than in the test above, so a copy already cached for that one cannot
        // answer here.
        const QString url = QStringLiteral("/api/projects/p1/recordings/r2/audio");
        _platform.reply("GET", url, 404, "{}");
        FilePreviewOptions options;
        options.markdown = QStringLiteral("Текст");
        options.audioUrl = url;
        const std::optional<QWidget *> missing = testenv::await(filePreviewContent(QStringLiteral("Интервью"), options));
        QVERIFY(missing && *missing);
        const std::unique_ptr<QWidget> owned(*missing);
        QCOMPARE(shownKind(*missing), QStringLiteral("markdown"));
        // A failed fetch must not leave its half-written file behind in the cache folder.
        QVERIFY(QDir(AudioCache::folder()).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty());

        _platform.reply("GET", url, 200, wav16k(1000));
        _platform.clearRequests();
        // Three previews, two fetches: the repeated "1:a:" finds its copy, and "2:b:" names a
        // newer recording at the same address. The earlier 404 is outside the count, as the
        // requests were cleared after it.
        for (const char *stamp : {"1:a:", "1:a:", "2:b:"}) {
            options.audioStamp = QString::fromLatin1(stamp);
            const std::optional<QWidget *> content = testenv::await(filePreviewContent(QStringLiteral("Интервью"), options));
            QVERIFY(content && *content);
            delete *content;
        }
        QCOMPARE(_platform.requestCount("GET", url), 2);
    }

    void cacheNamesStayInTheFolder_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("plain") << "/api/projects/p1/recordings/r1/audio";
        QTest::newRow("climbing parts") << "/../../etc/passwd";
        // With the escapes resolved this is /a\..\..\b:c*?.wav, mixing Windows separators and
        // climbing parts with characters that Windows forbids in file names.
        QTest::newRow("windows separators") << "/a\\..\\..\\b:c*?.wav";
        // CON is a reserved device name on Windows, so it must not become the name of a file as it
        // stands.
        QTest::newRow("device name") << "/CON";
    }

    void cacheNamesStayInTheFolder()
    {
        QFETCH(QString, url);
        const QString name = AudioCache::fileName(QStringLiteral("http://127.0.0.1:1"), url, QStringLiteral("1:x:"));
        QVERIFY2(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char(':')), qPrintable(name));
        QVERIFY(name.endsWith(QLatin1String(".wav")));
        // Compares the folders after the name is joined on: whatever the address holds, the file
        // has to sit directly in the cache folder.
        QCOMPARE(QFileInfo(QDir(AudioCache::folder()).filePath(name)).absolutePath(), QFileInfo(AudioCache::folder()).absoluteFilePath());
        // The server is part of the key, so equal paths on two servers do not share a recording.
        // The stamp is too, as the next check shows.
        QVERIFY(name != AudioCache::fileName(QStringLiteral("http://127.0.0.1:2"), url, QStringLiteral("1:x:")));
        QVERIFY(name != AudioCache::fileName(QStringLiteral("http://127.0.0.1:1"), url, QStringLiteral("2:x:")));
    }

    // An audio file that is not a WAV is measured by its decoder; the button plays and stops it
    // through the program's one playback.
    void audioFilesPlay()
    {
        // The bytes are no real MP3. They need not be, as the length comes from the fake sink,
        // whose 3400 ms read 0:03 below.
        const QString path = sample(QStringLiteral("voice.mp3"), QByteArray("ID3 not really"));
        QDialog *dialog = show(QStringLiteral("voice.mp3"), FilePreviewOptions{.file = path});
        QVERIFY(dialog);
        auto *bar = dialog->findChild<AudioPlayerBar *>();
        QVERIFY(bar);
        QCOMPARE(bar->findChild<QLabel *>(QStringLiteral("audioTime"))->text(), QStringLiteral("0:00 / 0:03"));
        auto *play = bar->findChild<QPushButton *>(QStringLiteral("audio.play"));
        QCOMPARE(play->toolTip(), QStringLiteral("Слушать"));
        play->click();
        QCOMPARE(_played, QStringList{path});
        // Asks the shared playback and not the bar, so the click is shown to have reached the
        // program's one player.
        QVERIFY(AudioPlayback::instance().isPlaying(path));
        QCOMPARE(play->toolTip(), QStringLiteral("Стоп"));
        LAYOUT_CHECK(dialog, dialog->size(), QStringLiteral("audio preview"));
        testshots::shoot(dialog, QStringLiteral("file-preview-audio"));
        // The fake sink does not finish by itself, so this second click is what ends the playing.
        play->click();
        QVERIFY(!AudioPlayback::instance().isPlaying(path));
    }

    // Without the library that plays sound, the bar says why the file does not play.
    void audioWithoutItsLibrarySaysWhy()
    {
        // The first name belongs to no library, so loading fails. The second is the wording that
        // goes into the message, as the check of its beginning shows.
        AudioPlayback::setLibrary(
            std::make_shared<LazyLibrary>(QStringLiteral("app_missing"), QStringLiteral("библиотеку воспроизведения звука")));
        const QString path = sample(QStringLiteral("voice.wav"), wav16k(1200));
        QDialog *dialog = show(QStringLiteral("voice.wav"), FilePreviewOptions{.file = path});
        QVERIFY(dialog);
        auto *bar = dialog->findChild<AudioPlayerBar *>();
        QVERIFY(bar);
        auto *failure = bar->findChild<ElidedLabel *>(QStringLiteral("audioFailure"));
        // The label exists from the start but is hidden: until a play has been tried there is
        // nothing to report.
        QVERIFY(failure && failure->isHidden());
        auto *play = bar->findChild<QPushButton *>(QStringLiteral("audio.play"));
        play->click();
        // The failure appears some time after the click, once the attempt to load has ended, so it
        // is waited for.
        QVERIFY(testenv::waitFor([&] { return failure->isVisible(); }, 30000));
        // Reads the full text, because an elided label may show a shortened one. The comparison
        // stops at the bracket, and the reason that follows is left open.
        QVERIFY2(failure->fullText().startsWith(QStringLiteral("Не удалось загрузить библиотеку воспроизведения звука (")),
                 qPrintable(failure->fullText()));
        // The button has to fall back to "Слушать", as nothing is playing, and the sink must not
        // have been asked to play.
        QCOMPARE(play->toolTip(), QStringLiteral("Слушать"));
        QVERIFY(_played.isEmpty());
        LAYOUT_CHECK(dialog, dialog->size(), QStringLiteral("audio preview without its library"));
        testshots::shoot(dialog, QStringLiteral("file-preview-audio-failure"));
    }

    void imagesZoomUpToEightTimes()
    {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::white);
        ImageView view(image);
        view.resize(400, 300);
        view.show();
        // A zoom past the limit is cut to 8 and not refused, while 2.5 lies within the range and
        // is kept exactly.
        view.setZoom(20);
        QCOMPARE(view.zoom(), 8.0);
        view.setZoom(2.5);
        QCOMPARE(view.zoom(), 2.5);
    }

    // Nothing to show: no dialog. The lead and the actions close the preview before they run. The
    // dialog takes its size from the window, on both sides of the 1100 px line.
    void callersActions_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("1100") << 1100;
        QTest::newRow("1101") << 1101;
    }

    void callersActions()
    {
        QFETCH(int, width);
        _window->resize(width, 720);
        // Empty options give a finished task with a null widget, which is why the optional and the
        // pointer in it are checked one after the other.
        const std::optional<QWidget *> nothing = testenv::await(filePreviewContent(QStringLiteral("Пусто"), {}));
        QVERIFY(nothing);
        QVERIFY(!*nothing);

        bool leadRan = false;
        // Starts as true, so the check below passes only if the lead really ran and found the
        // preview gone.
        bool leadSawOpen = true;
        int downloads = 0;
        FilePreviewOptions options;
        options.markdown = QStringLiteral("# Бриф\n\nТекст брифа.");
        // The text comes from the markdown; the file is given as well so that the header can offer
        // to open it in the system.
        options.file = sample(QStringLiteral("brief.md"), "# Бриф");
        options.subtitle = QStringLiteral("v3 · утверждён");
        options.lead = PreviewLead{TrelkIcon::Document, QStringLiteral("Править"), [&] {
                                       leadRan = true;
                                       leadSawOpen = testui::shownDialog(QStringLiteral("file-preview")) != nullptr;
                                   }};
        options.onDownload = [&downloads] { ++downloads; };
        options.actions = {PreviewAction{QStringLiteral("Показать заказчику"), [] {}}};
        QDialog *dialog = show(QStringLiteral("Бриф"), options);
        QVERIFY(dialog);
        QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("file-preview.open-system")));
        LAYOUT_CHECK(dialog, dialog->size(), QStringLiteral("markdown preview at ") + QString::number(width));
        testshots::shoot(dialog, QStringLiteral("file-preview-markdown-") + QString::number(width));
        // Downloading comes first because it leaves the dialog open. The lead closes it, so
        // nothing could be clicked after that.
        dialog->findChild<QPushButton *>(QStringLiteral("file-preview.download"))->click();
        QCOMPARE(downloads, 1);
        QVERIFY(dialog->isVisible());
        dialog->findChild<QPushButton *>(QStringLiteral("file-preview.lead"))->click();
        // Checked right after the click without waiting, so the preview has to close and the lead
        // has to run within the click itself.
        QVERIFY(leadRan);
        QVERIFY(!leadSawOpen);
        // Gives the shared window back its usual size for the tests that follow.
        _window->resize(1280, 720);
    }
};

// The generated meta-object code is included after this line, because the class with Q_OBJECT is
// defined here and not in a header.
TRELK_TEST_MAIN(TestFilePreview)
#include "test_file_preview.moc"
