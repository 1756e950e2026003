// The settings screen's recogniser status: its texts for each phase as a table, and the block itself
// driving a real installation (no build for this system and nothing found: the failure with its log;
// a program and a model in the settings: ready), whole at the panel's width in both themes.
#include "core/app_settings.h"
#include "services/meetings/whisper.h"
#include "ui/common/app_style.h"
#include "ui/meetings/meetings_step.h"
#include "ui/meetings/recogniser_settings.h"
#include "ui/meetings/recogniser_settings_state.h"
#include "ui/shell/settings_screen.h"

#include "layout_check.h"
#include "off_ui.h"
#include "screenshots.h"
#include "test_env.h"
#include "test_files.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Checks the recogniser status in two layers. The table feeds recogniserStatus() plain values and
// compares the texts it returns, without a widget or an installation. The second test clicks the
// button in a real SettingsScreen and follows the shared Whisper instance from failed to ready,
// reading the label, button and progress bar on the way. Both rest on initTestCase(), which
// narrows PATH and turns off the prebuilt program, so that the first click has nothing to install.
const QString manualInstall = QStringLiteral("Можно поставить вручную: укажите в настройках путь к whisper-cli и к файлу модели ggml-*.bin");

QString lines(int count)
{
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out << QStringLiteral("line %1").arg(i);
    return out.join(QLatin1Char('\n'));
}

} // namespace

class TestRecogniserSettings : public QObject {
    Q_OBJECT
private:
    // Holds the program and the model that the second half of the block test names in the
    // settings; the folder is deleted together with this object.
    QTemporaryDir _dir;
    AppSettings *_settings = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        // No recogniser of this machine is found by accident.
        qputenv("PATH", "/usr/bin:/bin");
        _settings = *testenv::await(AppSettings::init());
        QVERIFY(_settings);
        installMeetingsHooks();
        Whisper::sources() = Whisper::defaultSources();
        // Has to follow the assignment of the defaults, which would overwrite it.
        Whisper::sources().prebuiltHere = false;
    }

    void status_data()
    {
        QTest::addColumn<bool>("installed");
        // The enums travel through the table as int and are cast back in status().
        QTest::addColumn<int>("phase");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("log");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shownLog");
        const int ready = int(RecogniserStatus::Shown::ready), working = int(RecogniserStatus::Shown::working),
                  offer = int(RecogniserStatus::Shown::offer);
        const QString offerText =
            QStringLiteral("Для расшифровки на этом компьютере установите Whisper и модель. Пока запись обрабатывает сервер Trelk.");
        QTest::newRow("installed") << true << int(WhisperPhase::idle) << 0.0 << "" << ready << "whisper готов к работе" << "";
        // Work under way wins over an installed program: the status shows the running
        // installation, not "ready".
        QTest::newRow("installed, reinstalling") << true << int(WhisperPhase::installing) << -1.0 << "a" << working << "Установка whisper…" << "a";
        // 0.426 is 42.6%, rounded to 43 and not cut to 42.
        QTest::newRow("model at 42.6%") << false << int(WhisperPhase::downloadingModel) << 0.426 << "" << working
                                        << "Скачивается модель 43%" << "";
        // A negative progress means the size is unknown, so the text carries no percentage.
        QTest::newRow("model, size unknown") << false << int(WhisperPhase::downloadingModel) << -1.0 << "" << working
                                             << "Скачивается модель…" << "";
        QTest::newRow("long log cut") << false << int(WhisperPhase::installing) << -1.0 << lines(12) << working << "Установка whisper…"
                                      << lines(10) + QStringLiteral("\n…");
        // The edge of that cut: exactly ten lines stay whole and get no "…".
        QTest::newRow("ten lines whole") << false << int(WhisperPhase::installing) << -1.0 << lines(10) << working
                                         << "Установка whisper…" << lines(10);
        // After a failure nothing is cut: all twelve lines stay, so the reason can be read even at
        // the end of the log.
        QTest::newRow("failed: whole log") << false << int(WhisperPhase::failed) << 0.0 << lines(12) << offer
                                           << "Установка не получилась: HTTP 404" << lines(12);
        QTest::newRow("never installed") << false << int(WhisperPhase::idle) << 0.0 << "" << offer << offerText << "";
        // The installed flag decides, not the phase: a phase still at ready, with the files no
        // longer there, goes back to the offer.
        QTest::newRow("ready phase, files gone") << false << int(WhisperPhase::ready) << 1.0 << "" << offer << offerText << "";
    }
    void status()
    {
        QFETCH(bool, installed);
        QFETCH(int, phase);
        QFETCH(double, progress);
        QFETCH(QString, log);
        QFETCH(int, shown);
        QFETCH(QString, text);
        QFETCH(QString, shownLog);
        // Every row passes the error "HTTP 404", but it may appear in the text of the failed row
        // alone.
        const RecogniserStatus status = recogniserStatus(installed, WhisperPhase(phase), progress, QStringLiteral("HTTP 404"), log);
        QCOMPARE(int(status.shown), shown);
        QCOMPARE(status.text, text);
        QCOMPARE(status.log, shownLog);
        // A failure and a recogniser never installed are both shown as the offer; this flag is
        // what tells them apart.
        QCOMPARE(status.failed, WhisperPhase(phase) == WhisperPhase::failed);
    }

    // The button runs the installation; the block follows it in place.
    void installsFromTheBlock()
    {
        SettingsScreen screen;
        screen.resize(layoutcheck::panelSize);
        screen.show();
        // The block is looked for in a loop, so it may be added after show() has returned.
        QVERIFY(testenv::waitFor([&] { return screen.findChild<RecogniserSettings *>() != nullptr; }, 5000));
        auto *block = screen.findChild<RecogniserSettings *>();
        auto *button = block->findChild<QPushButton *>(QStringLiteral("settings.whisper.install"));
        auto *text = block->findChild<QLabel *>(QStringLiteral("whisperStatus"));
        QVERIFY(button && text);
        QVERIFY(!button->isHidden());

        // Nothing here and no build for this system: the manual way, selectable, in the danger colour.
        button->click();
        // The click just starts the installation; this runs the event loop until the phase changes
        // or 10 s pass.
        QTRY_COMPARE_WITH_TIMEOUT(Whisper::instance().phase(), WhisperPhase::failed, 10000);
        QCOMPARE(text->text(), QStringLiteral("Установка не получилась: ") + manualInstall);
        QCOMPARE(text->property("role").toString(), QStringLiteral("danger"));
        QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByMouse);
        // The button stays after a failure, because it is also the way to try again, as the second
        // half does. The progress bar goes, since nothing is running.
        QVERIFY(!button->isHidden());
        QVERIFY(block->findChild<QProgressBar *>()->isHidden());
        LAYOUT_CHECK(&screen, layoutcheck::panelSize, QStringLiteral("settings with a failed recogniser installation"));
        testshots::shoot(block, QStringLiteral("recogniser-failed"));

        // A program and a model named in the settings: probed, stored, ready; the button goes.
        const QString program = _dir.filePath(QStringLiteral("bin/whisper-cli"));
        // The program answers any call with its usage line and exit code 0, which is enough for it
        // to be accepted.
        testfiles::writeFile(program, "#!/bin/sh\necho 'usage: whisper-cli [options] file0.wav'\n", true);
        const QString model = _dir.filePath(QStringLiteral("models/ggml-base.bin"));
        // Five bytes of text are no real model, so reaching ready here says that a model file was
        // found, not that it can be loaded.
        testfiles::writeFile(model, "model");
        // Both paths are stored before the click, so the installation it starts can already see
        // them.
        QVERIFY(testenv::awaitVoid(_settings->setWhisperPath(program)));
        QVERIFY(testenv::awaitVoid(_settings->setWhisperModel(model)));
        // The second click starts from the failed phase, so this also covers recovering without a
        // new screen or a restart.
        button->click();
        QTRY_COMPARE_WITH_TIMEOUT(Whisper::instance().phase(), WhisperPhase::ready, 10000);
        QCOMPARE(text->text(), QStringLiteral("whisper готов к работе"));
        QVERIFY(button->isHidden());
        // The danger role set by the failure has to be cleared, or the "ready" text would keep the
        // colour of an error.
        QCOMPARE(text->property("role").toString(), QString());
        LAYOUT_CHECK(&screen, layoutcheck::panelSize, QStringLiteral("settings with the recogniser ready"));
    }
};

TRELK_TEST_MAIN(TestRecogniserSettings)
#include "test_recogniser_settings.moc"
