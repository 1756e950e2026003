/*
 * Tests a microphone by making a short recording in the temporary folder, measuring its peak and
 * turning the outcome into a sentence for the user. The run goes through start, a fixed wait, stop
 * and measurement in that order, and a failure at one of these steps becomes a result rather than
 * an exception. The peak is compared with a threshold to tell sound from silence. Opening the
 * system's privacy page is a separate action that runs detached.
 */
#include "services/meetings/mic_check.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/worker.h"
#include "platform/microphone_privacy.h"
#include "services/agents/child_process.h"
#include "services/meetings/interview_recorder.h"
#include "services/meetings/wav_tools.h"

#include <QDateTime>
#include <QDir>

#include <qcoro/qcorotimer.h>

#include <cmath>

// The peak is rounded to a whole percent and held within 0 to 100: 0.256 gives 26, and a level
// above 1 still gives 100.
int MicCheckResult::percent() const
{
    return int(std::clamp<long>(std::lround(level * 100), 0, 100));
}

MicCheck::Limits &MicCheck::limits()
{
    static Limits current;
    return current;
}

QCoro::Task<MicCheckResult> MicCheck::run(std::optional<InputDevice> device)
{
    const QString path = QDir::toNativeSeparators(QDir(QDir::tempPath()).filePath(
        QStringLiteral("trelk-mic-") + QString::number(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral(".wav")));
    MicCheckResult result;
    {
        // The recorder lives in this inner block so that it is destroyed before the test file is
        // deleted further down.
        std::unique_ptr<AudioRecorder> recorder = AudioRecorder::create();
        try {
            auto starting = recorder->start(InterviewRecorder::configFor(device), path);
            co_await std::move(starting);
            co_await QCoro::sleepFor(limits().listen);
            auto stopping = recorder->stop();
            co_await std::move(stopping);
            auto measuring = onWorker([path] {
                (void)repairMislabeledWav(path);
                return wavPeakLevel(path);
            });
            const std::optional<double> peak = co_await std::move(measuring);
            // Only the text is set here, since the verdict of a fresh result is already `failed`.
            if (!peak)
                result.error = QStringLiteral("Файл проверки не читается — запись не получилась");
            else
                result = {*peak >= silenceThreshold ? MicVerdict::ok : MicVerdict::silence, *peak, {}};
        } catch (...) {
            result = {MicVerdict::failed, 0, failureText()};
        }
    }
    // Stands after the try block, so it runs for a good check and a failed one alike; a coroutine
    // can't co_await inside a catch handler.
    auto clearing = onWorker([path] { (void)files::remove(path); });
    co_await std::move(clearing);
    co_return result;
}

QString MicCheck::explain(const MicCheckResult &result)
{
    switch (result.verdict) {
    case MicVerdict::ok:
        return QStringLiteral("Микрофон слышно, уровень ") + QString::number(result.percent()) + QStringLiteral("%.");
    case MicVerdict::silence:
        return QStringLiteral("Микрофон молчит. Windows не отказывает в доступе, а отдаёт тишину: откройте «Параметры → "
                              "Конфиденциальность и защита → Микрофон» и включите «Доступ к микрофону» и «Разрешить "
                              "классическим приложениям доступ к микрофону».");
    case MicVerdict::failed:
        break;
    }
    return QStringLiteral("Записать не вышло: ") + result.error;
}

void MicCheck::openSettings()
{
    const QStringList command = microphonePrivacyCommand();
    if (command.isEmpty())
        return;
    // The command is passed as a parameter, not captured: parameters are copied into the
    // coroutine's frame, while captures would die with the temporary lambda at the first
    // suspension.
    runDetached(
        [](QStringList line) -> QCoro::Task<void> {
            try {
                auto opening = ChildProcess::run(line.first(), line.mid(1), std::chrono::seconds(30));
                co_await std::move(opening);
            } catch (...) {
                logSwallowed("microphone settings");
            }
        }(command),
        "microphone settings");
}
