// The screen helpers for real: a picture of the primary screen as "shot-<ms>.png" in a folder made for it,
// the fixed permission answers, and the settings call that nothing answers.
#include "services/meetings/screen_capture.h"

#include "core/files.h"
#include "messenger.h"
#include "services/shell/notices.h"
#include "off_ui.h"
#include "test_env.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace testenv;

class TestScreenCapture : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void capturesThePrimaryScreenIntoANewFolder()
    {
        QTemporaryDir dir;
        const QString folder = QDir(dir.path()).filePath(QStringLiteral("trelk-design-shots/deeper"));
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const std::optional<QString> shot = await(captureScreen(folder)).value_or(std::nullopt);
        QVERIFY(shot.has_value());
        const QFileInfo file(*shot);
        QCOMPARE(file.absolutePath(), QFileInfo(folder).absoluteFilePath());
        const QRegularExpressionMatch name = QRegularExpression(QStringLiteral("^shot-(\\d+)\\.png$")).match(file.fileName());
        QVERIFY2(name.hasMatch(), qPrintable(file.fileName()));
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
        offUi([blocker] { return files::replace(blocker, QByteArrayLiteral("not a folder")); });
        QVERIFY(!await(captureScreen(QDir(blocker).filePath(QStringLiteral("shots")))).value_or(std::nullopt).has_value());
    }

    void theFixedAnswers()
    {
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
        Notices::useChannel(&link.moduleEnd());
        QVERIFY(awaitVoid(ScreenCapturePermission::openSettings()));
        Notices::useChannel(nullptr);
        QVERIFY(asked.isEmpty());
    }
};

TRELK_TEST_MAIN(TestScreenCapture)
#include "test_screen_capture.moc"
