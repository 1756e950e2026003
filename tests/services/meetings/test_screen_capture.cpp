// The screen helpers for real: a picture of the primary screen as "shot-<ms>.png" in a folder made for it,
// on an X display of the test's own as well, the fixed permission answers, and the settings call that
// nothing answers.
#include "services/meetings/screen_capture.h"

#include "core/files.h"
#include "messenger.h"
#include "services/shell/notices.h"
#include "off_ui.h"
#include "test_env.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace testenv;

namespace {

// The colour the child paints over its whole display.
const QColor painted(0x2a, 0x7f, 0xd4);

} // namespace

// Takes real screenshots through captureScreen and checks the files it leaves. The pixel check
// needs a known screen, so capturesARealDisplay starts Xvfb and runs this same test program again
// on that display, with shootsItsDisplay as the only function. The folder travels to the child in
// an environment variable, and the result comes back as the exit code and the one file left there.
// The other tests run in the parent's own session and check naming, folder creation and the fixed
// answers.
class TestScreenCapture : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Xvfb with a window of one colour over all of it: the shot is that screen, pixel for pixel in size.
    void capturesARealDisplay()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            QFAIL("Xvfb (Debian's xvfb package) is missing");
        QProcess xvfb;
        xvfb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                                            QStringLiteral("640x480x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        // With -displayfd 1 the server picks a free display number and writes it to standard
        // output once it is ready. The line is therefore both the number and the sign that clients
        // may connect: "99" becomes ":99".
        QVERIFY(waitFor([&] { return xvfb.canReadLine(); }, 20000));
        const QString display = QStringLiteral(":") + QString::fromLatin1(xvfb.readLine().trimmed());
        QTemporaryDir dir;
        QProcess child;
        // Starts from the whole inherited environment, so the child differs from this process only
        // in the three variables set below.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("TRELK_SHOT_INTO"), dir.path());
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        // A function name as argument makes QTest run that function alone, so the child does not
        // start an Xvfb of its own.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("shootsItsDisplay")});
        // The child may spend 20 s retrying its shot, so the wait here is well above that.
        QVERIFY(waitFor([&] { return child.state() == QProcess::NotRunning; }, 60000));
        // The server is stopped before the child's result is judged, since a failing QCOMPARE
        // leaves the function at once.
        xvfb.terminate();
        (void)waitFor([&] { return xvfb.state() == QProcess::NotRunning; }, 10000);
        // The exit code means something only after a normal exit, so the status is compared first.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        const QString folder = dir.path();
        const QStringList shots = offUi([folder] { return QDir(folder).entryList({QStringLiteral("shot-*.png")}, QDir::Files); });
        // A skipped child would exit with 0 as well; the file proves that it took a shot. It is
        // exactly one because the child removes each earlier try.
        QCOMPARE(shots.size(), 1);
    }

    // Run by capturesARealDisplay under its display.
    void shootsItsDisplay()
    {
        const QString folder = qEnvironmentVariable("TRELK_SHOT_INTO");
        // In an ordinary run of the whole program the variable is not set, and this function has
        // no display of its own to paint.
        if (folder.isEmpty())
            QSKIP("run as the child of capturesARealDisplay");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // The bare server has no window manager. Bypassing it and dropping the frame lets the
        // window cover exactly the geometry set below.
        QWidget cover(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        cover.setAutoFillBackground(true);
        QPalette palette = cover.palette();
        palette.setColor(QPalette::Window, painted);
        cover.setPalette(palette);
        cover.setGeometry(QGuiApplication::primaryScreen()->geometry());
        cover.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cover));
        // The X server draws the window a moment after it is exposed; the shot is taken again until it is in.
        QImage picture;
        std::optional<QString> shot;
        // Each round removes the last shot, takes a new one and looks at its centre, pixel (320,
        // 240) of 640x480. The colour must match exactly, which a 24-bit screen and lossless PNG
        // allow. value_or folds a call that gave no result into "no shot", and both lead to
        // another round.
        QVERIFY(waitFor([&] {
            if (shot) {
                const QString old = *shot;
                offUi([old] { return files::remove(old); });
            }
            shot = await(captureScreen(folder)).value_or(std::nullopt);
            if (!shot)
                return false;
            const QString path = *shot;
            picture = offUi([path] { return QImage::fromData(files::read(path, files::Cap::document), "PNG"); });
            return !picture.isNull() && picture.pixelColor(picture.width() / 2, picture.height() / 2) == painted;
        }, 20000));
        // The same size as in the -screen argument of the parent; the two must be changed
        // together.
        QCOMPARE(picture.size(), QSize(640, 480));
        QVERIFY(QFileInfo(*shot).size() > 512);
    }

    void capturesThePrimaryScreenIntoANewFolder()
    {
        QTemporaryDir dir;
        // Neither of the two levels exists yet, so the capture has to create the parent folder
        // too.
        const QString folder = QDir(dir.path()).filePath(QStringLiteral("trelk-design-shots/deeper"));
        // Read before the capture, so the time in the file name can't be earlier.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const std::optional<QString> shot = await(captureScreen(folder)).value_or(std::nullopt);
        QVERIFY(shot.has_value());
        const QFileInfo file(*shot);
        QCOMPARE(file.absolutePath(), QFileInfo(folder).absoluteFilePath());
        const QRegularExpressionMatch name = QRegularExpression(QStringLiteral("^shot-(\\d+)\\.png$")).match(file.fileName());
        QVERIFY2(name.hasMatch(), qPrintable(file.fileName()));
        // Digits too long for a qint64 convert to 0 and fail here as well.
        QVERIFY(name.captured(1).toLongLong() >= before);
        QVERIFY(file.size() > 512);
        const QString path = *shot;
        const QImage picture = offUi([path] { return QImage::fromData(files::read(path, files::Cap::document), "PNG"); });
        QVERIFY(!picture.isNull());
    }

    void aFolderThatCannotBeMadeGivesNone()
    {
        QTemporaryDir dir;
        const QString blocker = QDir(dir.path()).filePath(QStringLiteral("file"));
        // A regular file takes the place of the parent folder, so "shots" can't be created beneath
        // it.
        offUi([blocker] { return files::replace(blocker, QByteArrayLiteral("not a folder")); });
        QVERIFY(!await(captureScreen(QDir(blocker).filePath(QStringLiteral("shots")))).value_or(std::nullopt).has_value());
    }

    void theFixedAnswers()
    {
        // The optional around the answer tells "answered false" from "no result": an empty
        // optional would not equal optional(false).
        QCOMPARE(await(ScreenCapturePermission::granted()), std::optional<bool>(true));
        QCOMPARE(await(ScreenCapturePermission::reset()), std::optional<bool>(false));
        QCOMPARE(await(ScreenCapturePermission::setFullscreen()), std::optional<bool>(false));
        QVERIFY(!await(ScreenCapturePermission::windowFrame())->has_value());
        // The runner's end has no handler for the channel: the call still completes.
        MessengerPair link;
        QStringList asked;
        link.runnerEnd().setHandler(QStringLiteral("trelk/badge"), [&asked](const QString &method, const QVariant &) {
            asked << method;
            return ChannelReply::success();
        });
        // Notices now talks to this local pair. The handler above listens on another channel and
        // records what reaches it, so an empty list at the end shows that the settings call did
        // not go there.
        Notices::useChannel(&link.moduleEnd());
        QVERIFY(awaitVoid(ScreenCapturePermission::openSettings()));
        Notices::useChannel(nullptr);
        QVERIFY(asked.isEmpty());
    }
};

TRELK_TEST_MAIN(TestScreenCapture)
#include "test_screen_capture.moc"
