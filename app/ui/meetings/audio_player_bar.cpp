/*
 * Plays and stops one audio file and shows its position, and the reason when playback failed. The
 * bar keeps no playing state of its own: a click toggles the path in the shared AudioPlayback,
 * whose changed signal brings every bar to _refresh. There each bar asks about its own path, so
 * starting another file also updates this one. Theme changes take the same route through
 * changeEvent.
 */
#include "ui/meetings/audio_player_bar.h"

#include "core/trelk_tokens.h"
#include "services/meetings/audio_playback.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/elided_label.h"
#include "ui/common/icons.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

AudioPlayerBar::AudioPlayerBar(QString path, qint64 durationMs, QString title, QWidget *parent)
    : QWidget(parent), _path(std::move(path)), _duration(durationMs)
{
    setObjectName(QStringLiteral("audioPlayerBar"));
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 12, 8);
    row->setSpacing(10);
    _button = new QPushButton(this);
    _button->setObjectName(QStringLiteral("audio.play"));
    setStyleRole(_button, "variant", QStringLiteral("tonal"));
    _button->setIconSize(QSize(20, 20));
    // The click handler holds its own copy of the path and needs nothing from the bar.
    const QString played = _path;
    connect(_button, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("audio.play"), [played] { AudioPlayback::instance().toggle(played); }));
    row->addWidget(_button);
    auto *middle = new QVBoxLayout;
    middle->setSpacing(6);
    if (!title.isEmpty()) {
        QLabel *name = plainLabel(title, 13, this, false);
        name->setObjectName(QStringLiteral("audioTitle"));
        // Ignored drops the title's width from the size hint, so a long title cannot widen the
        // bar.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        middle->addWidget(name);
    }
    // The progress bar exists only for a duration of at least 1 ms. _refresh relies on this when
    // it divides by _duration.
    if (_duration >= 1) {
        _progress = new QProgressBar(this);
        _progress->setObjectName(QStringLiteral("audioProgress"));
        _progress->setRange(0, 1000);
        _progress->setTextVisible(false);
        _progress->setFixedHeight(4);
        middle->addWidget(_progress);
    }
    // Why the file did not play, when it did not: one line, the whole of it in its tool tip.
    _failure = new ElidedLabel(this);
    _failure->setObjectName(QStringLiteral("audioFailure"));
    _failure->setFont(sizedFont(font(), 12));
    // Its whole width counts, so the bar widens as far as its caller lets it.
    _failure->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    _failure->hide();
    middle->addWidget(_failure);
    row->addLayout(middle, 1);
    _time = plainLabel(QString(), 12, this, false);
    _time->setObjectName(QStringLiteral("audioTime"));
    row->addWidget(_time);
    connect(&AudioPlayback::instance(), &Notifier::changed, this, &AudioPlayerBar::_refresh);
    // The first paint needs all the widgets above, and also picks up a playback of this path that
    // is already running.
    _refresh();
}

// Whole seconds, rounded down, and minutes that do not roll over into hours: 65400 ms gives "1:05"
// and 3600000 gives "60:00". Negative input counts as zero.
QString AudioPlayerBar::clock(qint64 ms)
{
    const qint64 seconds = std::max<qint64>(0, ms) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void AudioPlayerBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        _refresh();
}

void AudioPlayerBar::_refresh()
{
    // The bar's own sheet darkens its palette's window colour, so the theme is the application's.
    const TrelkTokens tokens = TrelkTokens::current();
    // A new sheet changes the palette again: set it only when the theme gave another colour.
    const QString sheet = QStringLiteral("QWidget#audioPlayerBar { background: %1; border-radius: 10px; }").arg(tokens.fill().name());
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
    const AudioPlayback &playback = AudioPlayback::instance();
    const bool playing = playback.isPlaying(_path);
    // Another file's elapsed time must not show here, so a bar that is not playing stands at zero.
    const qint64 position = playing ? playback.elapsedMs() : 0;
    _button->setIcon(trelkIcon(playing ? TrelkIcon::StopSquare : TrelkIcon::PlayCircle, tokens.accent(), 20));
    setPlainToolTip(_button, playing ? QStringLiteral("Стоп") : QStringLiteral("Слушать"));
    _button->setAccessibleName(_button->toolTip());
    // Thousandths of the duration: 30000 of 120000 ms gives 250. The clamp covers a playback that
    // runs past the given duration.
    if (_progress)
        _progress->setValue(int(std::clamp<qint64>(position * 1000 / _duration, 0, 1000)));
    _time->setText(_duration >= 1 ? clock(position) + QStringLiteral(" / ") + clock(_duration) : clock(position));
    const QString failure = playback.failure(_path);
    _failure->setFullText(failure);
    const QString failureSheet = QStringLiteral("color: %1;").arg(tokens.legible(tokens.danger(), tokens.fill()).name());
    // Compared first for the same reason as the bar's own sheet: setting a sheet makes the widget
    // restyle itself.
    if (_failure->styleSheet() != failureSheet)
        _failure->setStyleSheet(failureSheet);
    _failure->setVisible(!failure.isEmpty());
}
