#include "ui/interviews/interview_questions_panel.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/meetings/interview_recorder.h"
#include "services/platform_client/telemetry.h"
#include "ui/coding_chats/coding_widgets.h"
#include "ui/common/app_style.h"
#include "ui/common/plain_label.h"
#include "ui/interviews/interview_questions_rows.h"
#include "ui/interviews/interview_screen_state.h"
#include "ui/interviews/interview_status_cards.h"
#include "ui/wizard/zero_idea_card.h"

#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

QString countTitle(const char *name, qsizetype count)
{
    return QString::fromUtf8(name) + QStringLiteral(" (") + QString::number(count) + QLatin1Char(')');
}

} // namespace

InterviewQuestionsPanel::InterviewQuestionsPanel(InterviewScreenState *state, QWidget *parent)
    : QScrollArea(parent), _state(state)
{
    setObjectName(QStringLiteral("interview.questions"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(this);
    _column = new QVBoxLayout(content);
    _column->setContentsMargins(16, 12, 16, 16);
    _column->setSpacing(8);
    _ideaHolder = new QVBoxLayout;
    _column->addLayout(_ideaHolder);
    _thinking = new InterviewThinkingCard(content);
    _column->addWidget(_thinking);
    _failed = new InterviewFailedCard([this] { runDetached(_state->retryStep(), "interview step retry"); }, content);
    _column->addWidget(_failed);
    _pendingTitle = interviewSectionTitle(QString(), TrelkIcon::Help, content);
    _column->addWidget(_pendingTitle);
    _note = plainLabel(QStringLiteral("Интервью не идёт: ответы, прозвучавшие вне записи, можно вписать руками — кнопка с карандашом в строке вопроса."),
                       12, content);
    setStyleRole(_note, "role", QStringLiteral("muted"));
    _column->addWidget(_note);
    _noPending = new InterviewNoPendingCard([this] { runDetached(_state->retryStep(), "interview question search"); }, content);
    _column->addWidget(_noPending);
    _rows = new QVBoxLayout;
    _rows->setSpacing(6);
    _column->addLayout(_rows);
    _column->addStretch(1);
    setWidget(content);
    connect(_state, &Notifier::changed, this, &InterviewQuestionsPanel::refresh);
    // More rows are made from a zero timer, a few at a time, so that input and painting get their
    // turn between batches instead of waiting for the whole chain of them.
    _more.setSingleShot(true);
    _more.setInterval(0);
    connect(&_more, &QTimer::timeout, this, &InterviewQuestionsPanel::_buildNeeded);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, &_more, qOverload<>(&QTimer::start));
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, &_more, qOverload<>(&QTimer::start));
    refresh();
}

void InterviewQuestionsPanel::changeEvent(QEvent *event)
{
    QScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // Rows made for the other theme are made again.
        _shown.clear();
        refresh();
    }
}

QString InterviewQuestionsPanel::_signature() const
{
    QString out;
    const std::optional<InterviewState> &state = _state->state();
    if (!state)
        return out;
    const std::optional<Question> current = _state->_current();
    out += (current ? current->id : QString()) + QLatin1Char('|') + QString::number(_state->recorder().recording() ? 1 : 0);
    const QHash<QString, TranscribeJobRef> answering = _state->_answering();
    for (const Question &question : state->questions) {
        out += QLatin1Char('\n') + question.id + QLatin1Char('\t') + question.status + QLatin1Char('\t') + question.text
               + QLatin1Char('\t') + question.rationale + QLatin1Char('\t') + question.answerText + QLatin1Char('\t')
               + QString::number(question.transcribing) + QString::number(answering.contains(question.id));
        for (const Json &attachment : question.attachments)
            out += QLatin1Char('\t') + json::string(attachment, "name") + QLatin1Char('/') + json::string(attachment, "comment");
    }
    return out;
}

void InterviewQuestionsPanel::refresh()
{
    const std::optional<InterviewState> &state = _state->state();
    if (!state)
        return;
    const bool recording = _state->recorder().recording();

    if (_state->needIdea() && !_idea) {
        const QPointer<InterviewScreenState> owner(_state);
        _idea = new ZeroIdeaCard(_state->project().id, QString(), [owner] {
            if (owner)
                owner->ideaSaved();
        }, widget());
        _ideaHolder->addWidget(_idea);
    } else if (!_state->needIdea() && _idea) {
        _idea->hide();
        _idea->deleteLater();
        _idea = nullptr;
    }
    const bool thinking = _state->thinking() || state->agentState == QLatin1String("thinking");
    _thinking->setVisible(thinking);
    _thinking->setTexts(state->questions.isEmpty() ? QStringLiteral("Агент разбирает идею и материалы проекта — первые вопросы появятся здесь сами")
                                                   : QStringLiteral("Агент обдумывает ответ и готовит следующие вопросы"),
                        {});
    _failed->setVisible(!thinking && state->agentState == QLatin1String("failed"));
    _failed->setError(state->agentError);

    const QList<Question> pending = _state->_pending();
    _pendingTitle->findChild<QLabel *>(QStringLiteral("interview.section"))->setText(countTitle("Нужно задать", pending.size()));
    _note->setVisible(!recording && !pending.isEmpty());
    const bool none = state->pending().isEmpty() && state->agentState == QLatin1String("idle") && !_state->thinking();
    _noPending->setVisible(none);
    if (none) {
        QStringList open;
        for (const Topic &topic : state->topics)
            if (!topic.covered)
                open << topic.title;
        _noPending->setTopics(open, state->readyForRequirements);
    }

    const QString signature = _signature();
    if (signature == _shown) {
        // Only the in-flight rows' status lines move (progress); they follow in place.
        for (InterviewInFlightRow *row : widget()->findChildren<InterviewInFlightRow *>())
            row->refresh();
        return;
    }
    _shown = signature;
    const int keep = std::max(_built, rowsPerStep);
    while (QLayoutItem *item = _rows->takeAt(0)) {
        if (QWidget *row = item->widget()) {
            row->hide();
            row->deleteLater();
        }
        delete item;
    }
    _plan.clear();
    _built = 0;

    InterviewScreenState *owner = _state;
    const std::optional<Question> current = _state->_current();
    for (const Question &question : pending) {
        const bool isCurrent = current && current->id == question.id;
        _plan.push_back([owner, question, isCurrent, recording] { return new InterviewQuestionRow(owner, question, isCurrent, recording); });
    }
    const QList<Question> inFlight = _state->_inFlight();
    if (!inFlight.isEmpty()) {
        const QString title = countTitle("Ответ в обработке", inFlight.size());
        _plan.push_back([title] { return interviewSectionTitle(title, TrelkIcon::Hourglass, nullptr); });
        for (const Question &question : inFlight)
            _plan.push_back([owner, question] { return new InterviewInFlightRow(owner, question); });
    }
    const QList<Question> answered = state->answered();
    if (!answered.isEmpty()) {
        const QString title = countTitle("Отвечено", answered.size());
        _plan.push_back([title] { return interviewSectionTitle(title, TrelkIcon::CheckCircle, nullptr); });
        for (const Question &question : answered)
            _plan.push_back([owner, question, opened = _opened] { return new InterviewAnsweredRow(owner, question, opened); });
    }
    const QList<Question> dismissed = state->dismissed();
    if (!dismissed.isEmpty()) {
        const QString title = countTitle("Снято", dismissed.size());
        _plan.push_back([title] { return interviewSectionTitle(title, TrelkIcon::Close, nullptr); });
        for (const Question &question : dismissed)
            _plan.push_back([question] { return interviewDismissedRow(question); });
    }
    while (_built < std::min(keep, int(_plan.size())))
        _buildMore();
}

void InterviewQuestionsPanel::_buildMore()
{
    const int end = std::min(int(_plan.size()), _built + rowsPerStep);
    for (; _built < end; ++_built) {
        QWidget *row = _plan[size_t(_built)]();
        row->setParent(widget());
        _rows->addWidget(row);
        row->show();
    }
    // A list still shorter than the view changes no scroll range: look again once it is laid out.
    if (_built < int(_plan.size()))
        _more.start();
}

void InterviewQuestionsPanel::_buildNeeded()
{
    if (_built >= int(_plan.size()))
        return;
    const QScrollBar *bar = verticalScrollBar();
    if (bar->maximum() - bar->value() < viewport()->height())
        _buildMore();
}
