/*
 * Turns the fields of the shared Whisper object into one status for the settings screen.
 * RecogniserSettingsState stores no copy of them: it passes on the changed signal, and status()
 * works the answer out anew from the current values.
 */
#include "ui/meetings/recogniser_settings_state.h"

#include "core/detached.h"

#include <QPointer>
#include <QStringList>

#include <cmath>

namespace {

constexpr int shownLogLines = 10;

// Keeps the first ten lines: a log of 12 gives ten and a line with "…". A closing newline counts
// as one more, empty line.
QString cutLog(const QString &log)
{
    const QStringList lines = log.split(QLatin1Char('\n'));
    if (lines.size() <= shownLogLines)
        return log;
    return lines.mid(0, shownLogLines).join(QLatin1Char('\n')) + QStringLiteral("\n…");
}

} // namespace

// Depends on its arguments alone. Work under way comes first: with whisper installed and the model
// still downloading, the status is `working`, not `ready`. Once installed and idle it is `ready`,
// even if the last phase was a failure.
RecogniserStatus recogniserStatus(bool installed, WhisperPhase phase, double progress, const QString &message, const QString &log)
{
    RecogniserStatus status;
    const bool working = phase == WhisperPhase::installing || phase == WhisperPhase::downloadingModel;
    if (installed && !working) {
        status.shown = RecogniserStatus::Shown::ready;
        status.text = QStringLiteral("whisper готов к работе");
        return status;
    }
    if (working) {
        status.shown = RecogniserStatus::Shown::working;
        status.progress = progress;
        if (phase == WhisperPhase::installing)
            status.text = QStringLiteral("Установка whisper…");
        else if (progress >= 0)
            status.text = QStringLiteral("Скачивается модель ") + QString::number(std::lround(progress * 100)) + QLatin1Char('%');
        else
            status.text = QStringLiteral("Скачивается модель…");
        status.log = cutLog(log);
        return status;
    }
    status.shown = RecogniserStatus::Shown::offer;
    status.failed = phase == WhisperPhase::failed;
    if (status.failed) {
        status.text = QStringLiteral("Установка не получилась: ") + message;
        status.log = log;
    } else {
        status.text = QStringLiteral("Для расшифровки на этом компьютере установите Whisper и модель. Пока запись обрабатывает сервер Trelk.");
    }
    return status;
}

RecogniserSettingsState::RecogniserSettingsState(QObject *parent) : Notifier(parent)
{
    connect(&Whisper::instance(), &Notifier::changed, this, [this] { notifyChanged(); });
    runDetached(_look(), "whisper presence");
}

RecogniserStatus RecogniserSettingsState::status() const
{
    const Whisper &whisper = Whisper::instance();
    return recogniserStatus(whisper.installed(), whisper.phase(), whisper.progress(), whisper.message(), whisper.log());
}

// The answer itself is not used: the wait lets the check finish, and listeners then read
// installed() through status().
QCoro::Task<void> RecogniserSettingsState::_look()
{
    QPointer<RecogniserSettingsState> self = this;
    auto looking = Whisper::instance().isAvailable();
    co_await std::move(looking);
    if (self)
        notifyChanged();
}

QCoro::Task<void> RecogniserSettingsState::install()
{
    QPointer<RecogniserSettingsState> self = this;
    auto installing = Whisper::instance().install();
    co_await std::move(installing);
    // The settings block may be closed during a long installation; the coroutine then ends without
    // notifying.
    if (self)
        notifyChanged();
}
