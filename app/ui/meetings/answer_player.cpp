/*
 * Shows one recorded interview answer as a small control and lets the user start and stop it.
 * AnswerPlayerState finds the recording and reads the shared playback, and this widget paints what
 * the state reports. A click goes to the state's toggle, and the state's changed signal leads back
 * to _refresh, the single place where visibility, icon, progress and time are set.
 */
#include "ui/meetings/answer_player.h"

#include "core/trelk_tokens.h"
#include "services/meetings/interview_recorder.h"
#include "services/platform_client/telemetry.h"
#include "ui/coding_chats/coding_widgets.h"
#include "ui/common/icons.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/meetings/answer_player_state.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

AnswerPlayer::AnswerPlayer(QString projectId, QString questionId, bool compact, QWidget *parent, TranscribeQueue *queue)
    : QWidget(parent), _state(new AnswerPlayerState(std::move(projectId), std::move(questionId), queue, this)), _compact(compact)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(compact ? 4 : 8);
    _spinner = new SmallSpinner(this, 18);
    row->addWidget(_spinner);
    _button = new QToolButton(this);
    _button->setObjectName(QStringLiteral("answer.play"));
    _button->setAutoRaise(true);
    _button->setIconSize(QSize(20, 20));
    connect(_button, &QToolButton::clicked, this, Telemetry::on(QStringLiteral("answer.play"), [this] { _state->toggle(); }));
    row->addWidget(_button);
    if (!compact) {
        // Made in full mode only; in compact mode _progress stays null, so _refresh tests it
        // before use.
        _progress = new QProgressBar(this);
        _progress->setObjectName(QStringLiteral("answerProgress"));
        _progress->setRange(0, 1000);
        _progress->setTextVisible(false);
        _progress->setFixedHeight(4);
        row->addWidget(_progress, 1);
    }
    _time = plainLabel(QString(), 12, this, false);
    _time->setObjectName(QStringLiteral("answerTime"));
    row->addWidget(_time);
    if (compact)
        row->addStretch(1);
    connect(_state, &Notifier::changed, this, &AnswerPlayer::_refresh);
    // Comes last because _refresh uses the spinner, button and time label made above.
    _refresh();
}

void AnswerPlayer::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        _refresh();
}

void AnswerPlayer::_refresh()
{
    const bool loading = _state->loading();
    // While loading, only the spinner shows; with no recording found, nothing does; otherwise the
    // button appears. The time joins it in full mode, or in compact mode during playback.
    const bool shown = !loading && _state->path();
    _spinner->setVisible(loading);
    _button->setVisible(shown);
    if (_progress)
        _progress->setVisible(shown);
    const bool playing = shown && _state->playing();
    _time->setVisible(shown && (playing || !_compact));
    if (!shown)
        return;
    const TrelkTokens tokens = TrelkTokens::current();
    _button->setIcon(trelkIcon(playing ? TrelkIcon::Stop : TrelkIcon::PlayCircle, tokens.accent(), 20));
    setPlainToolTip(_button, playing ? QStringLiteral("Остановить") : QStringLiteral("Послушать ответ"));
    // Read back from the tool tip, so it must follow the line that sets it.
    _button->setAccessibleName(_button->toolTip());
    const qint64 total = _state->totalMs();
    const qint64 position = _state->positionMs();
    // Thousandths of the total: 15000 ms of 60000 gives 250. An unknown total (0) gives 0 and
    // avoids dividing by zero.
    if (_progress)
        _progress->setValue(total < 1 ? 0 : int(std::clamp<qint64>(position * 1000 / total, 0, 1000)));
    _time->setText(formatElapsed(std::chrono::milliseconds(position)) + QStringLiteral(" / ")
                   + formatElapsed(std::chrono::milliseconds(total)));
}
