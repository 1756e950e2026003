/*
 * Draws voice input as a row of controls over a DictationState, which does the recording and
 * transcribing. Clicks go to the state, the state signals a change, and _refresh() sets every
 * control again from its current values. No recording status is kept in the widget itself, so what
 * is shown depends on the state alone. A palette change takes the same path, because icons and the
 * error colour are made from the current theme.
 */
#include "ui/meetings/dictation_button.h"

#include "core/trelk_tokens.h"
#include "services/meetings/interview_recorder.h"
#include "services/platform_client/telemetry.h"
#include "ui/coding_chats/coding_widgets.h"
#include "ui/common/app_style.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/plain_label.h"
#include "ui/meetings/mic_silent_bar.h"

#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// The state is a child of this widget and dies with it, so the button callbacks may use _state
// freely. The three callbacks are moved into it.
DictationButton::DictationButton(DictationState::OnText onText, QString label, DictationState::OnAudio onAudio,
                                 DictationState::OnRecording onRecording, QWidget *parent)
    : QWidget(parent), _state(new DictationState(std::move(onText), std::move(onAudio), std::move(onRecording), this)), _label(std::move(label))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Created without a parent because this widget already has `column` as its layout; addLayout()
    // below adopts the row.
    auto *row = new FlowLayout(nullptr, 8);
    _start = new QPushButton(_label, this);
    _start->setObjectName(QStringLiteral("dictation.start"));
    connect(_start, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("dictation.start"), [this] { _state->start(); }));
    _stop = new QPushButton(this);
    _stop->setObjectName(QStringLiteral("dictation.stop"));
    setStyleRole(_stop, "variant", QStringLiteral("filled"));
    connect(_stop, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("dictation.stop"), [this] { _state->stop(); }));
    _level = new QProgressBar(this);
    _level->setObjectName(QStringLiteral("dictationLevel"));
    // A thousand steps let the bar follow a fractional level: a fill of 0.42 becomes 420.
    _level->setRange(0, 1000);
    _level->setTextVisible(false);
    _level->setFixedSize(90, 6);
    _spinner = new SmallSpinner(this, 16);
    _progress = plainLabel(QString(), 12, this, false);
    _progress->setObjectName(QStringLiteral("dictationProgress"));
    row->addWidget(_start);
    row->addWidget(_stop);
    row->addWidget(_level);
    row->addWidget(_spinner);
    row->addWidget(_progress);
    column->addLayout(row);
    _silent = new MicSilentBar(this);
    column->addWidget(_silent);
    _retry = new QPushButton(QStringLiteral("Повторить расшифровку"), this);
    _retry->setObjectName(QStringLiteral("dictation.retry"));
    setStyleRole(_retry, "variant", QStringLiteral("text"));
    connect(_retry, &QPushButton::clicked, this, [this] { _state->retry(); });
    column->addWidget(_retry, 0, Qt::AlignLeft);
    _error = plainLabel(QString(), 12, this);
    _error->setObjectName(QStringLiteral("dictationError"));
    _error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(_error);
    // Connected before the first refresh, which is needed because no change has been signalled yet
    // and all the controls would otherwise show together.
    connect(_state, &Notifier::changed, this, &DictationButton::_refresh);
    _refresh();
}

void DictationButton::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The base class handles the event first, then the controls are recoloured from the new
    // palette.
    if (event->type() == QEvent::PaletteChange)
        _refresh();
}

void DictationButton::_refresh()
{
    const TrelkTokens tokens = TrelkTokens::current();
    const VoiceNote &voice = _state->voice();
    const bool recording = voice.recording();
    const bool transcribing = voice.transcribing();
    // Start and stop take turns in the row. During transcription start stays visible but disabled,
    // so a new recording cannot begin from here until the text is ready.
    _start->setVisible(!recording);
    _start->setEnabled(!transcribing);
    _start->setIcon(trelkIcon(TrelkIcon::PersonVoice, tokens.dangerText(), 18));
    _stop->setVisible(recording);
    _level->setVisible(recording);
    // The stop label and level are updated during recording alone; at other times both are hidden,
    // so their old values do no harm.
    if (recording) {
        _stop->setIcon(trelkIcon(TrelkIcon::StopSquare, tokens.surface(), 18));
        _stop->setText(QStringLiteral("Остановить · ") + formatElapsed(voice.elapsed()));
        _level->setValue(int(voice.meterFill() * 1000));
    }
    _spinner->setVisible(transcribing);
    _progress->setVisible(transcribing);
    if (transcribing)
        _progress->setText(voice.transcribeLabel());
    _silent->setVisible(voice.micSilent());
    // Offered while a recording is kept and nothing is running, so a retry cannot overlap a
    // recording or another transcription.
    _retry->setVisible(_state->kept() && !recording && !transcribing);
    const QString error = voice.error();
    _error->setText(error);
    const QString sheet = QStringLiteral("color: %1;").arg(tokens.dangerText().name());
    // Setting a style sheet makes Qt restyle the label, and this runs on every state change, so an
    // unchanged colour is skipped.
    if (_error->styleSheet() != sheet)
        _error->setStyleSheet(sheet);
    // Hidden when empty, so the column keeps no blank line under the controls.
    _error->setVisible(!error.isEmpty());
}
