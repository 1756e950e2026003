/*
 * Builds the rows of the question list: one to be asked, one whose answer is being processed, an
 * answered one that unfolds, and a dismissed one. Rows keep their own copy of the question, so new
 * question data means a new row; the current mark, the pencil and the in-flight status change in
 * place. Clicks are passed on to InterviewScreenState, mostly as detached coroutines, and that
 * state must outlive the rows because they hold it as a plain pointer.
 */
#include "ui/interviews/interview_questions_rows.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/coding_chats/coding_widgets.h"
#include "ui/common/app_style.h"
#include "ui/common/lines_label.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/interviews/interview_screen_state.h"
#include "ui/meetings/answer_player.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The icon is coloured from the current theme at this moment and does not follow a later theme
// change.
QToolButton *iconButton(TrelkIcon icon, const QString &tip, const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(trelkIcon(icon, TrelkTokens::current().muted(), 18));
    setPlainToolTip(button, tip);
    button->setAutoRaise(true);
    return button;
}

} // namespace

InterviewQuestionRow::InterviewQuestionRow(InterviewScreenState *state, Question question, bool current, bool recording, QWidget *parent)
    : InterviewCard(Tint::plain, parent), _state(state), _question(std::move(question))
{
    setObjectName(QStringLiteral("interview.question"));
    setCursor(Qt::PointingHandCursor);
    column()->setContentsMargins(12, 8, 6, 8);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(interviewIcon(_question.status == QLatin1String("asked") ? TrelkIcon::Chat : TrelkIcon::Help, 20, this), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(plainLabel(_question.text, 14, this));
    if (!_question.rationale.isEmpty()) {
        // The rationale is given two lines, so a long one does not stretch the list.
        auto *why = new LinesLabel(2, this);
        why->setObjectName(QStringLiteral("interview.question.rationale"));
        why->setFont(sizedFont(why->font(), 12));
        why->setFullText(_question.rationale);
        setStyleRole(why, "role", QStringLiteral("muted"));
        texts->addWidget(why);
    }
    row->addLayout(texts, 1);
    // The handlers get copies of the question and the state pointer, so the work they start does
    // not read fields of this row, which the panel may delete in the meantime.
    const Question asked = _question;
    InterviewScreenState *owner = _state;
    QToolButton *clip = iconButton(TrelkIcon::Attach, QStringLiteral("Приложить файл к ответу"), QStringLiteral("interview.attach"), this);
    // Opens the same hand answer as the pencil, but this button stays visible during a recording,
    // when setState hides the pencil.
    connect(clip, &QToolButton::clicked, this, [owner, asked] { runDetached(owner->_answerByHand(asked), "answer by hand"); });
    row->addWidget(clip, 0, Qt::AlignTop);
    _pencil = iconButton(TrelkIcon::RequestChange, QStringLiteral("Вписать ответ вручную"), QStringLiteral("interview.answer-by-hand"), this);
    connect(_pencil, &QToolButton::clicked, this, Telemetry::on(QStringLiteral("interview.answer-by-hand"), [owner, asked] {
        runDetached(owner->_answerByHand(asked), "answer by hand");
    }));
    row->addWidget(_pencil, 0, Qt::AlignTop);
    QToolButton *more = iconButton(TrelkIcon::ChevronDown, QStringLiteral("Ещё"), QStringLiteral("interview.question.menu"), this);
    more->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(more);
    // Both menu entries share one handler and one telemetry name and differ by the value:
    // "dismiss" dismisses the question, and anything else leads to the hand answer.
    const auto chosen = Telemetry::onValue<QString>(QStringLiteral("interview.question.menu"), [owner, asked](QString value) {
        if (value == QLatin1String("dismiss"))
            runDetached(owner->_dismiss(asked), "question dismiss");
        else
            runDetached(owner->_answerByHand(asked), "answer by hand");
    });
    connect(menu->addAction(QStringLiteral("Вписать ответ вручную")), &QAction::triggered, this, [chosen] { chosen(QStringLiteral("answer")); });
    connect(menu->addAction(QStringLiteral("Снять вопрос")), &QAction::triggered, this, [chosen] { chosen(QStringLiteral("dismiss")); });
    more->setMenu(menu);
    row->addWidget(more, 0, Qt::AlignTop);
    column()->addLayout(row);
    // Comes last because setState uses _pencil, which has to exist by then.
    setState(current, recording);
}

// Changes the row without making it again. The panel calls it when the selection or the recording
// changes, so it has to stay cheap and repeatable.
void InterviewQuestionRow::setState(bool current, bool recording)
{
    setTint(current ? Tint::accent : Tint::plain);
    setProperty("current", current);
    _pencil->setVisible(!recording);
}

void InterviewQuestionRow::mouseReleaseEvent(QMouseEvent *event)
{
    InterviewCard::mouseReleaseEvent(event);
    // Selects on a left release inside the row, so a press dragged outside before letting go is a
    // way to back out. The buttons handle their own clicks, which therefore do not select the
    // question.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    // Telemetry::on returns a wrapped function; the last pair of brackets calls it at once.
    Telemetry::on(QStringLiteral("interview.question.select"), [this] { _state->select(_question.id); })();
}

InterviewInFlightRow::InterviewInFlightRow(InterviewScreenState *state, Question question, QWidget *parent)
    : QWidget(parent), _state(state), _question(std::move(question))
{
    setObjectName(QStringLiteral("interview.in-flight"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(10);
    row->addWidget(new SmallSpinner(this, 14), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *text = new LinesLabel(2, this);
    text->setFont(sizedFont(text->font(), 13));
    text->setFullText(_question.text);
    texts->addWidget(text);
    // Made empty and filled by refresh at the end of the constructor, so the first text and later
    // ones come from the same place.
    _status = plainLabel(QString(), 12, this);
    _status->setObjectName(QStringLiteral("interview.in-flight.status"));
    setStyleRole(_status, "role", QStringLiteral("muted"));
    texts->addWidget(_status);
    row->addLayout(texts, 1);
    refresh();
}

void InterviewInFlightRow::refresh()
{
    // Combines the stored question with the live entry for its id. An id with no entry yields a
    // default value, so a question unknown to the map still gets a text.
    _status->setText(interviewInFlightText(_question, _state->_answering().value(_question.id)));
}

InterviewAnsweredRow::InterviewAnsweredRow(InterviewScreenState *state, Question question, std::shared_ptr<QSet<QString>> opened,
                                           QWidget *parent)
    : QWidget(parent), _state(state), _question(std::move(question)), _opened(std::move(opened))
{
    setObjectName(QStringLiteral("interview.answered"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 2, 8, 2);
    column->setSpacing(4);
    auto *head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(interviewIcon(TrelkIcon::CheckCircle, 18, this, TrelkTokens::success()), 0, Qt::AlignTop);
    head->addWidget(plainLabel(_question.text, 13, this), 1);
    _fold = new QToolButton(this);
    _fold->setObjectName(QStringLiteral("interview.answered.fold"));
    _fold->setAutoRaise(true);
    _fold->setCheckable(true);
    setPlainToolTip(_fold, QStringLiteral("Показать ответ"));
    _fold->setIcon(trelkIcon(TrelkIcon::ChevronDown, TrelkTokens::current().muted(), 18));
    // Runs for a click, for setExpanded and for the restored state alike. The choice is recorded
    // first, then the body is made on the first opening, then shown or hidden; later folds reuse
    // the same body.
    connect(_fold, &QToolButton::toggled, this, [this](bool open) {
        _fold->setIcon(trelkIcon(open ? TrelkIcon::ChevronUp : TrelkIcon::ChevronDown, TrelkTokens::current().muted(), 18));
        if (_opened) {
            if (open)
                _opened->insert(_question.id);
            else
                _opened->remove(_question.id);
        }
        if (open && !_body)
            _buildBody();
        if (_body)
            _body->setVisible(open);
    });
    head->addWidget(_fold, 0, Qt::AlignTop);
    column->addLayout(head);
    // Must follow the connect and the adding of the head: setChecked fires toggled right away,
    // which builds the body and appends it to the layout below the head. Checked earlier, the
    // button would look open with nothing under it.
    if (_opened && _opened->contains(_question.id))
        _fold->setChecked(true);
}

// Goes through the button, so the icon, the shared set and the body stay in agreement. Setting the
// value it already has does nothing.
void InterviewAnsweredRow::setExpanded(bool open) { _fold->setChecked(open); }

// Put off until the row is first opened, so a long list of answered questions does not make a
// player and buttons for rows nobody unfolds.
void InterviewAnsweredRow::_buildBody()
{
    _body = new QWidget(this);
    auto *column = new QVBoxLayout(_body);
    column->setContentsMargins(28, 0, 0, 6);
    column->setSpacing(6);
    QLabel *answer = plainLabel(_question.answerText, 13, _body);
    answer->setObjectName(QStringLiteral("interview.answered.text"));
    answer->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(answer);
    for (const Json &attachment : _question.attachments) {
        const QString comment = json::string(attachment, "comment");
        // A file with a comment reads "plan.pdf — черновик"; without one, the name stands alone
        // with no dash.
        column->addWidget(plainLabel(json::string(attachment, "name") + (comment.isEmpty() ? QString() : QStringLiteral(" — ") + comment), 12, _body));
    }
    InterviewScreenState *owner = _state;
    const Question answered = _question;
    QPushButton *more = styledButton(QStringLiteral("Дослать файл"), QStringLiteral("text"), QStringLiteral("interview.answered.attach"), _body);
    more->setIcon(trelkIcon(TrelkIcon::Attach, TrelkTokens::current().accent(), 18));
    connect(more, &QPushButton::clicked, this, [owner, answered] { runDetached(owner->_answerByHand(answered), "answer file"); });
    column->addWidget(more, 0, Qt::AlignLeft);
    auto *tail = new QHBoxLayout;
    tail->addStretch(1);
    tail->addWidget(new AnswerPlayer(owner->project().id, answered.id, true, _body, &owner->queue()));
    QPushButton *edit = styledButton(QStringLiteral("Исправить ответ"), QStringLiteral("text"), QStringLiteral("interview.answer.edit"), _body);
    edit->setIcon(trelkIcon(TrelkIcon::RequestChange, TrelkTokens::current().accent(), 18));
    connect(edit, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("interview.answer.edit"), [owner, answered] {
        runDetached(owner->_editAnswer(answered), "answer edit");
    }));
    tail->addWidget(edit);
    column->addLayout(tail);
    // The cast holds because the constructor installs a QVBoxLayout on this widget; replacing that
    // layout type means changing this line too.
    static_cast<QVBoxLayout *>(layout())->addWidget(_body);
}

// A plain widget with no handlers and no state behind it. It is returned without a parent, and the
// caller must give it one.
QWidget *interviewDismissedRow(const Question &question)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("interview.dismissed"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 2, 8, 2);
    layout->setSpacing(10);
    layout->addWidget(interviewIcon(TrelkIcon::Close, 14, row), 0, Qt::AlignTop);
    QLabel *text = plainLabel(question.text, 13, row);
    // The label's font is copied, struck out and set back, which keeps the size chosen by
    // plainLabel.
    QFont font = text->font();
    font.setStrikeOut(true);
    text->setFont(font);
    setStyleRole(text, "role", QStringLiteral("muted"));
    layout->addWidget(text, 1);
    return row;
}
