/*
 * Shows the interview strip as a column of rows that are built once and afterwards only shown,
 * hidden and refilled. _build() wires the buttons to InterviewBarState, whose coroutines run
 * detached, and _refresh() copies the state and its recorder back into the widgets. A click does
 * not touch the widgets itself: the state changes, signals it, and the bar redraws from the new
 * values. _questionStrip() is the part of that redraw for the current question. TwoLineLabel
 * breaks its own text into lines, and its height and its painting come from the same routine.
 */
#include "ui/meetings/interview_bar.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/meetings/interview_recorder.h"
#include "services/platform_client/telemetry.h"
#include "ui/coding_chats/coding_widgets.h"
#include "ui/common/app_style.h"
#include "ui/common/icons.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/meetings/interview_bar_state.h"
#include "ui/meetings/mic_silent_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

// Creates the state without a parent on the program-wide services; the constructor it delegates to
// adopts the state.
ConferenceInterviewBar::ConferenceInterviewBar(Project project, QWidget *parent)
    : ConferenceInterviewBar(project, new InterviewBarState(project, InterviewBarState::Services::global()), parent)
{
}

ConferenceInterviewBar::ConferenceInterviewBar(Project, InterviewBarState *state, QWidget *parent) : QWidget(parent), _state(state)
{
    setObjectName(QStringLiteral("conf-interview"));
    // From here the bar owns the state, whoever created it, and Qt deletes it together with the
    // bar's other children.
    _state->setParent(this);
    _build();
    // Connected before start(), so that no change signalled by the first load is missed. The
    // direct _refresh() below gives the widgets their first contents without waiting for a signal.
    connect(_state, &Notifier::changed, this, &ConferenceInterviewBar::_refresh);
    _state->start();
    _refresh();
}

// Runs once, from the constructor, and must come before the first _refresh(), which uses these
// pointers without checking them. Texts that depend on the state are left empty here and filled
// there.
void ConferenceInterviewBar::_build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    _silent = new MicSilentBar(this);
    column->addWidget(_silent);

    _idle = new QWidget(this);
    auto *idleRow = new QHBoxLayout(_idle);
    idleRow->setContentsMargins(0, 0, 0, 0);
    idleRow->setSpacing(12);
    _record = styledButton(QStringLiteral("Запись интервью"), QString(), QStringLiteral("conf-interview.start"), _idle);
    // A click handler cannot await, so the coroutine is started detached under a name. The same
    // holds for the other buttons that start one.
    connect(_record, &QPushButton::clicked, this,
            Telemetry::on(QStringLiteral("conf-interview.start"), [this] { runDetached(_state->_start(), "conference interview start"); }));
    idleRow->addWidget(_record, 0, Qt::AlignTop);
    _deviceNote = plainLabel(QString(), 12, _idle);
    _deviceNote->setObjectName(QStringLiteral("conf-interview.note"));
    setStyleRole(_deviceNote, "role", QStringLiteral("muted"));
    idleRow->addWidget(_deviceNote, 1);
    column->addWidget(_idle);

    _live = new QWidget(this);
    auto *liveRow = new QHBoxLayout(_live);
    liveRow->setContentsMargins(0, 0, 0, 0);
    liveRow->setSpacing(8);
    _dot = new QLabel(_live);
    _dot->setTextFormat(Qt::PlainText);
    _dot->setFixedSize(16, 16);
    liveRow->addWidget(_dot);
    _elapsed = plainLabel(QString(), 13, _live, false);
    _elapsed->setObjectName(QStringLiteral("conf-interview.elapsed"));
    liveRow->addWidget(_elapsed);
    _ask = styledButton(QStringLiteral("Я задал вопрос"), QStringLiteral("tonal"), QStringLiteral("conf-interview.ask"), _live);
    connect(_ask, &QPushButton::clicked, this,
            Telemetry::on(QStringLiteral("conf-interview.ask"), [this] { runDetached(_state->_askPressed(), "conference answer track"); }));
    liveRow->addWidget(_ask);
    _answerTime = plainLabel(QString(), 13, _live, false);
    _answerTime->setObjectName(QStringLiteral("conf-interview.answer"));
    liveRow->addWidget(_answerTime);
    _pauseResume = styledButton(QString(), QString(), QStringLiteral("conf-interview.pause"), _live);
    connect(_pauseResume, &QPushButton::clicked, this, [this] {
        // One button serves two actions, so the phase is read at the moment of the click.
        // Telemetry::on() returns a callable, and the trailing () runs it at once; this way the
        // reported name matches the action taken.
        if (_state->recorder().phase() == AnswerPhase::recording)
            Telemetry::on(QStringLiteral("conf-interview.pause"), [this] { runDetached(_state->pause(), "answer pause"); })();
        else
            Telemetry::on(QStringLiteral("conf-interview.resume"), [this] { runDetached(_state->resume(), "answer resume"); })();
    });
    liveRow->addWidget(_pauseResume);
    _done = styledButton(QStringLiteral("Ответ получен"), QStringLiteral("tonal"), QStringLiteral("conf-interview.answered"), _live);
    connect(_done, &QPushButton::clicked, this,
            Telemetry::on(QStringLiteral("conf-interview.answered"), [this] { runDetached(_state->_answerDone(), "conference answer"); }));
    liveRow->addWidget(_done);
    liveRow->addStretch(1);
    _finish = new QToolButton(_live);
    _finish->setObjectName(QStringLiteral("conf-interview.finish"));
    setPlainToolTip(_finish, QStringLiteral("Завершить интервью"));
    _finish->setAutoRaise(true);
    connect(_finish, &QToolButton::clicked, this,
            Telemetry::on(QStringLiteral("conf-interview.finish"), [this] { runDetached(_state->_finish(), "conference interview finish"); }));
    liveRow->addWidget(_finish);
    column->addWidget(_live);

    _thinking = new QWidget(this);
    _thinking->setObjectName(QStringLiteral("conf-interview.thinking"));
    auto *thinkingRow = new QHBoxLayout(_thinking);
    thinkingRow->setContentsMargins(0, 0, 0, 0);
    thinkingRow->setSpacing(8);
    thinkingRow->addWidget(new SmallSpinner(_thinking, 14));
    thinkingRow->addWidget(plainLabel(QStringLiteral("Агент обдумывает ответ и готовит вопросы"), 13, _thinking), 1);
    column->addWidget(_thinking);

    _strip = new QWidget(this);
    _strip->setObjectName(QStringLiteral("conf-interview.strip"));
    // The count above the question, so that both fit a narrow panel.
    auto *stripColumn = new QVBoxLayout(_strip);
    stripColumn->setContentsMargins(0, 0, 0, 0);
    stripColumn->setSpacing(4);
    _progress = plainLabel(QString(), 12, _strip, false);
    _progress->setObjectName(QStringLiteral("conf-interview.progress"));
    // Maximum keeps the label no wider than its text, so the pill background set in _refresh()
    // does not stretch across the panel.
    _progress->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    stripColumn->addWidget(_progress, 0, Qt::AlignLeft);
    auto *stripRow = new QHBoxLayout;
    stripRow->setSpacing(8);
    stripColumn->addLayout(stripRow);
    _question = new TwoLineLabel(_strip);
    _question->setObjectName(QStringLiteral("conf-interview.question"));
    stripRow->addWidget(_question, 1);
    _prev = new QToolButton(_strip);
    _prev->setObjectName(QStringLiteral("conf-interview.prev"));
    _prev->setArrowType(Qt::LeftArrow);
    _prev->setAutoRaise(true);
    setPlainToolTip(_prev, QStringLiteral("Предыдущий вопрос"));
    // The step is relative and the state clamps it to the list, so the arrows need no range check
    // here.
    connect(_prev, &QToolButton::clicked, this, Telemetry::on(QStringLiteral("conf-interview.prev"), [this] { _state->_step(-1); }));
    stripRow->addWidget(_prev, 0, Qt::AlignTop);
    _place = plainLabel(QString(), 12, _strip, false);
    _place->setObjectName(QStringLiteral("conf-interview.place"));
    stripRow->addWidget(_place, 0, Qt::AlignTop);
    _next = new QToolButton(_strip);
    _next->setObjectName(QStringLiteral("conf-interview.next"));
    _next->setArrowType(Qt::RightArrow);
    _next->setAutoRaise(true);
    setPlainToolTip(_next, QStringLiteral("Следующий вопрос"));
    connect(_next, &QToolButton::clicked, this, Telemetry::on(QStringLiteral("conf-interview.next"), [this] { _state->_step(1); }));
    stripRow->addWidget(_next, 0, Qt::AlignTop);
    column->addWidget(_strip);

    _error = plainLabel(QString(), 12, this);
    _error->setObjectName(QStringLiteral("conf-interview.error"));
    // Lets the user select and copy the error text.
    _error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setStyleRole(_error, "role", QStringLiteral("danger"));
    column->addWidget(_error);
}

// Sets the widgets from the state and the recorder without relying on what they showed before, so
// it may run at any time after _build() and any number of times.
void ConferenceInterviewBar::_refresh()
{
    const InterviewRecorder &recorder = _state->recorder();
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const bool recording = recorder.recording();
    const QColor red = tokens.dangerText();
    const QString pill = QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; padding: 1px 8px; }").arg(tokens.muted().name(), tokens.fill().name());
    // Setting a style sheet makes Qt polish the label again, and this method runs on every change
    // of the state. The sheet is therefore replaced only when the theme colours in it differ.
    if (_progress->styleSheet() != pill)
        _progress->setStyleSheet(pill);

    _idle->setVisible(!recording);
    _record->setIcon(trelkIcon(TrelkIcon::RadioOn, red, 18));
    AppSettings *settings = AppSettings::instance();
    // Missing settings and an empty device id both count as no loopback device, and the longer
    // hint is then shown.
    const bool loopback = settings && !settings->answerDevice().isEmpty();
    _deviceNote->setText(loopback ? QStringLiteral("Дорожка ответов пишется с loopback-устройства.")
                                  : QStringLiteral("Разговор запишется с микрофона. Для чистой дорожки ответов заказчика укажите "
                                                   "loopback-устройство в настройках."));

    _silent->setVisible(recording && recorder.micSilent());
    _live->setVisible(recording);
    _dot->setPixmap(trelkPixmap(TrelkIcon::RadioOn, 16, red));
    _elapsed->setText(QStringLiteral("Интервью идёт · ") + InterviewBarState::_fmt(recorder.fullElapsed()));
    const AnswerPhase phase = recorder.phase();
    // The ask button and the answer controls exclude each other: phase none shows the button,
    // while any other phase shows the answer time, the pause button and the done button.
    _ask->setVisible(phase == AnswerPhase::none);
    // Disabled while the answer track is opening, so a second click cannot ask for another one;
    // the text tells the user why.
    _ask->setEnabled(!_state->opening());
    _ask->setText(_state->opening() ? QStringLiteral("Открываю запись…") : QStringLiteral("Я задал вопрос"));
    const bool answering = phase != AnswerPhase::none;
    _answerTime->setVisible(answering);
    _answerTime->setText(QStringLiteral("ответ ") + InterviewBarState::_fmt(recorder.answerElapsed()));
    _pauseResume->setVisible(answering);
    // The caption names who speaks next, not the present state. While the answer is paused it
    // offers to resume for the customer; otherwise it offers to pause for the interviewer.
    _pauseResume->setText(phase == AnswerPhase::paused ? QStringLiteral("Заказчик говорит") : QStringLiteral("Я говорю"));
    _done->setVisible(answering);
    _finish->setIcon(trelkIcon(TrelkIcon::Stop, red, 22));

    _thinking->setVisible(recording && _state->thinking());
    _questionStrip();

    // The text comes from the recorder, not from this bar, and the row takes no space while it is
    // empty.
    _error->setText(recorder.error());
    _error->setVisible(!recorder.error().isEmpty());
}

void ConferenceInterviewBar::_questionStrip()
{
    // A copy, so the question stays valid for the rest of the method. It is empty when no question
    // is left to ask, and the strip is then hidden with its old contents.
    const std::optional<Question> current = _state->_current();
    const bool shown = _state->recorder().recording() && current.has_value();
    _strip->setVisible(shown);
    if (!shown)
        return;
    const int pending = int(_state->_pending().size());
    _progress->setText(_state->progressText());
    _question->setFullText(current->text);
    // With a single question there is nowhere to step, so the arrows and the place between them
    // disappear together.
    const bool arrows = pending >= 2;
    _prev->setVisible(arrows);
    _place->setVisible(arrows);
    _next->setVisible(arrows);
    // Positions count from 0 and the label from 1. With 3 pending questions, position 0 shows 1/3
    // with only the right arrow enabled; position 2 shows 3/3, and since 2 < 2 is false the right
    // arrow is disabled.
    _prev->setEnabled(_state->position() > 0);
    _next->setEnabled(_state->position() < pending - 1);
    _place->setText(QString::number(_state->position() + 1) + QLatin1Char('/') + QString::number(pending));
}

void ConferenceInterviewBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The icons and the pill are made with colours taken from the palette, so a theme change has
    // to make them again.
    if (event->type() == QEvent::PaletteChange)
        _refresh();
}

TwoLineLabel::TwoLineLabel(QWidget *parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Layouts ask for heightForWidth() only if the size policy carries this flag, so without it a
    // wrapped question would not get its second line.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TwoLineLabel::setFullText(const QString &text)
{
    // The bar sets the text on every refresh, and an unchanged one must not cause a new layout and
    // repaint.
    if (text == _text)
        return;
    _text = text;
    setPlainToolTip(this, text);
    // The new text may need another number of lines, so the layout is told to ask for the size
    // again; update() alone would only repaint within the old height.
    updateGeometry();
    update();
}

// Breaks the text for the given width into no more than two entries. Empty text or a width of 0
// gives an empty list, and the callers have to cope with that.
QStringList TwoLineLabel::_lines(int width) const
{
    QStringList out;
    if (_text.isEmpty() || width <= 0)
        return out;
    QTextLayout layout(_text, font());
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        // The layout has no text left. A short question ends here with one entry, before the
        // second line is reached.
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // One entry is already stored, so this is the second line. Its start is where the first
        // line broke, and everything from there on is used. simplified() turns line breaks inside
        // the rest into spaces, since it is drawn as a single line.
        if (out.size() == 1) {
            // The second line takes the rest, cut to the width.
            out << fontMetrics().elidedText(_text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            break;
        }
        out << _text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
}

// The same lines that paintEvent() draws at the present width, with the ellipsis if the text was
// cut.
QString TwoLineLabel::shownText() const { return _lines(width()).join(QLatin1Char('\n')); }

// At least one line is counted, so an empty label keeps its height. With a line spacing of 16, two
// lines give 32 and no text gives 16.
int TwoLineLabel::heightForWidth(int width) const { return std::max<qsizetype>(1, _lines(width).size()) * fontMetrics().lineSpacing(); }

// The preferred width follows the first 60 characters, so a long question does not ask for a very
// wide panel. Before the label has a width, the height is worked out for 300 pixels.
QSize TwoLineLabel::sizeHint() const { return {fontMetrics().horizontalAdvance(_text.left(60)), heightForWidth(width() > 0 ? width() : 300)}; }

QSize TwoLineLabel::minimumSizeHint() const { return {80, fontMetrics().lineSpacing()}; }

void TwoLineLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    // drawText() takes the baseline, not the top, so the first line starts one ascent down. With
    // an ascent of 12 and a spacing of 16 the baselines lie at 12 and 28.
    int y = fontMetrics().ascent();
    for (const QString &line : _lines(width())) {
        painter.drawText(0, y, line);
        y += fontMetrics().lineSpacing();
    }
}
