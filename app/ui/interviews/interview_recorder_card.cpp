/*
 * Builds the recorder's controls once and then shows, hides and relabels them as the recording
 * moves on. The constructor creates the widgets for the whole course of an interview and ends with
 * refresh(), which works out what to show from the recorder, the recording part of the screen
 * state and the current question. A click changes no widget itself: it goes through Telemetry::on
 * and launches an action of `_state->recording()` with runDetached. The card listens to no change
 * signal here, so its owner has to call refresh() after a change.
 */
#include "ui/interviews/interview_recorder_card.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/meetings/interview_recorder.h"
#include "services/platform_client/telemetry.h"
#include "ui/coding_chats/coding_widgets.h"
#include "ui/common/app_style.h"
#include "ui/common/flow_layout.h"
#include "ui/common/plain_label.h"
#include "ui/interviews/interview_screen_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// `_state` is kept as a plain pointer that the button handlers and refresh() use unchecked, so the
// state has to live as long as the card. The order of the addWidget calls is the order on screen.
InterviewRecorderCard::InterviewRecorderCard(InterviewScreenState *state, QWidget *parent)
    : InterviewCard(Tint::plain, parent), _state(state)
{
    setObjectName(QStringLiteral("interview.recorder"));
    QVBoxLayout *column = this->column();
    // Starts empty; refresh() fills it and hides it while the recorder reports no error.
    _error = plainLabel(QString(), 13, this);
    _error->setObjectName(QStringLiteral("interview.recorder.error"));
    // Lets the user select and copy the error text with the mouse.
    _error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setStyleRole(_error, "role", QStringLiteral("danger"));
    column->addWidget(_error);

    _start = styledButton(QStringLiteral("Начать интервью"), QStringLiteral("filled"), QStringLiteral("interview.record.start"), this);
    // The connections name the card as their context object, so Qt drops them when it is destroyed
    // and the captured `this` is not used afterwards.
    connect(_start, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("interview.record.start"), [this] {
        runDetached(_state->recording()._start(), "interview start");
    }));
    column->addWidget(_start);
    _startNote = plainLabel(QStringLiteral("Запись пойдёт одной общей дорожкой: ваш голос и голос заказчика из звонка. "
                                           "Отдельная дорожка ответа открывается кнопкой «Я задал вопрос»."),
                            12, this);
    setStyleRole(_startNote, "role", QStringLiteral("muted"));
    column->addWidget(_startNote);

    _elsewhere = plainLabel(QStringLiteral("Идёт запись интервью в другом проекте"), 13, this);
    _elsewhere->setObjectName(QStringLiteral("interview.recorder.elsewhere"));
    column->addWidget(_elsewhere);
    _allClosed = plainLabel(QStringLiteral("Все вопросы закрыты — можно завершать интервью или дождаться новых от агента."), 13, this);
    column->addWidget(_allClosed);
    _currentTitle = plainLabel(QStringLiteral("Текущий вопрос"), 12, this);
    setStyleRole(_currentTitle, "role", QStringLiteral("muted"));
    column->addWidget(_currentTitle);
    _current = plainLabel(QString(), 14, this);
    _current->setObjectName(QStringLiteral("interview.recorder.current"));
    column->addWidget(_current);

    _ask = styledButton(QStringLiteral("Я задал вопрос"), QStringLiteral("filled"), QStringLiteral("interview.question.ask"), this);
    connect(_ask, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("interview.question.ask"), [this] {
        runDetached(_state->recording()._askPressed(), "answer track");
    }));
    _askSpinner = new SmallSpinner(this, 14);
    auto *askRow = new QHBoxLayout;
    askRow->setSpacing(8);
    askRow->addWidget(_askSpinner);
    // The stretch gives the button the width the spinner leaves: the whole row while the spinner
    // is hidden, since a hidden widget takes no room in the layout.
    askRow->addWidget(_ask, 1);
    column->addLayout(askRow);

    // A container for the answer track's time, buttons and note, so that refresh() can show or
    // hide them with one call.
    _answerLine = new QWidget(this);
    auto *answerColumn = new QVBoxLayout(_answerLine);
    answerColumn->setContentsMargins(0, 0, 0, 0);
    answerColumn->setSpacing(8);
    auto *timeRow = new QHBoxLayout;
    _wave = new QLabel(_answerLine);
    _wave->setTextFormat(Qt::PlainText);
    // Same size as the 18 pixel icon refresh() puts in it.
    _wave->setFixedSize(18, 18);
    timeRow->addWidget(_wave);
    _answerTime = plainLabel(QString(), 13, _answerLine, false);
    _answerTime->setObjectName(QStringLiteral("interview.recorder.answer"));
    timeRow->addWidget(_answerTime, 1);
    answerColumn->addLayout(timeRow);
    // Side by side while they fit, one under the other in a narrow column.
    auto *answerButtons = new FlowLayout(nullptr, 8);
    // Created without text or icon because both depend on the phase: one button pauses and resumes
    // through pauseOrResume(), and refresh() names the action it would do next.
    _pause = styledButton(QString(), QString(), QStringLiteral("interview.answer.pause"), _answerLine);
    connect(_pause, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("interview.answer.pause"), [this] {
        runDetached(_state->recording().pauseOrResume(), "answer pause");
    }));
    _done = styledButton(QStringLiteral("Ответ получен"), QStringLiteral("filled"), QStringLiteral("interview.answer.done"), _answerLine);
    connect(_done, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("interview.answer.done"), [this] {
        runDetached(_state->recording()._answerDone(), "answer done");
    }));
    answerButtons->addWidget(_pause);
    answerButtons->addWidget(_done);
    answerColumn->addLayout(answerButtons);
    _answerNote = plainLabel(QStringLiteral("«Я говорю» ставит дорожку ответа на паузу, чтобы ваш голос в неё не попадал."), 12, _answerLine);
    setStyleRole(_answerNote, "role", QStringLiteral("muted"));
    answerColumn->addWidget(_answerNote);
    column->addWidget(_answerLine);

    _finish = styledButton(QStringLiteral("Завершить интервью"), QStringLiteral("text"), QStringLiteral("interview.record.finish"), this);
    connect(_finish, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("interview.record.finish"), [this] {
        runDetached(_state->recording()._finish(), "interview finish");
    }));
    // Left alignment keeps the button at its own width; without it the column would stretch it.
    column->addWidget(_finish, 0, Qt::AlignLeft);
    // Has to come last: refresh() uses the widget pointers, which have no default value in the
    // header.
    refresh();
}

// Recomputes the card from the current state and remembers nothing between calls, so it can be
// called at any time after construction and any number of times.
void InterviewRecorderCard::refresh()
{
    const InterviewRecorder &recorder = _state->recorder();
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const bool recording = recorder.recording();
    const bool elsewhere = _state->recording().recordingElsewhere();
    // True while the recording belongs to this project. With a recording of another project
    // `recording` and `elsewhere` are true and `here` is false, which leaves the notice and the
    // finish button and hides the question and answer controls.
    const bool here = recording && !elsewhere;
    const AnswerPhase phase = recorder.phase();
    const std::optional<Question> current = _state->_current();

    // Icons are drawn in colours taken from the palette, so they are made again on each refresh
    // and not once in the constructor.
    _start->setIcon(trelkIcon(TrelkIcon::PersonVoice, tokens.onAccent(), 18));
    _done->setIcon(trelkIcon(TrelkIcon::Check, tokens.onAccent(), 18));
    _error->setText(recorder.error());
    _error->setVisible(!recorder.error().isEmpty());
    // Start depends on `recording` alone, so after a recording that broke off it stands on the
    // card together with the finish button.
    _start->setVisible(!recording);
    _startNote->setVisible(!recording);
    _elsewhere->setVisible(elsewhere);
    // This line and the current question exclude each other: during a recording here, one or the
    // other is shown.
    _allClosed->setVisible(here && !current);
    _currentTitle->setVisible(here && current);
    _current->setVisible(here && current);
    // Without a current question the old text stays in the label, which the line above has hidden.
    if (current)
        _current->setText(current->text);

    // The ask button needs phase none and the answer block any other phase, so the two are not
    // shown together.
    const bool askShown = here && phase == AnswerPhase::none;
    _ask->setVisible(askShown);
    _askSpinner->setVisible(askShown && _state->recording().opening());
    if (_state->recording().opening()) {
        _ask->setText(QStringLiteral("Открываю запись ответа…"));
        _ask->setIcon({});
        // Disabled while the track is being opened, so a second click can't ask for it again.
        _ask->setEnabled(false);
    } else {
        _ask->setText(QStringLiteral("Я задал вопрос"));
        _ask->setIcon(trelkIcon(TrelkIcon::Chat, tokens.onAccent(), 18));
        // With no question left the button stays visible but disabled, under the line saying that
        // all are closed.
        _ask->setEnabled(current.has_value());
    }

    const bool answering = here && phase != AnswerPhase::none;
    _answerLine->setVisible(answering);
    if (answering) {
        // Any phase other than none and recording is drawn as paused. Recording gives a red icon
        // and "Я говорю" with the pause sign; otherwise the icon is muted and the button offers
        // "Заказчик отвечает" with the play sign.
        const bool live = phase == AnswerPhase::recording;
        _wave->setPixmap(trelkPixmap(TrelkIcon::PersonVoice, 18, live ? TrelkTokens::danger() : tokens.muted()));
        _answerTime->setText(QStringLiteral("Ответ заказчика · ") + formatElapsed(recorder.answerElapsed()));
        _pause->setText(live ? QStringLiteral("Я говорю") : QStringLiteral("Заказчик отвечает"));
        _pause->setIcon(trelkIcon(live ? TrelkIcon::PauseCircle : TrelkIcon::PlayCircle, tokens.mainText(), 18));
    }
    // A recording that broke off still hands over what it captured.
    _finish->setVisible(recording || recorder.brokeOff());
    _finish->setIcon(trelkIcon(TrelkIcon::Stop, tokens.accent(), 18));
}
