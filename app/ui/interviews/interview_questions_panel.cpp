/*
 * Shows an interview's status cards and question sections and keeps them in step with
 * InterviewScreenState. Each change runs refresh, which updates the cards, plans the rows as keys
 * with maker functions, and compares the keys with the previous plan. Widgets whose key is
 * unchanged are reused, and the rest are made in small batches from a zero timer as the user nears
 * the end of the list. The first _built entries of _plan match the items of _rows index by index,
 * and the methods that add or drop rows must keep it so.
 */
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

#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// The name is a narrow UTF-8 literal, hence fromUtf8. "Снято" with 3 gives "Снято (3)".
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
    // An empty layout that keeps a place at the top, so the idea card can be added or removed
    // later without moving the other cards.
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
    // Holds the planned rows and nothing else, because its item indexes are used as indexes into
    // _plan. Cards and the stretch belong in _column.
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
    // Scrolling and layout changes both restart the same single-shot timer, so a burst of signals
    // ends in one call of _buildNeeded.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, &_more, qOverload<>(&QTimer::start));
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, &_more, qOverload<>(&QTimer::start));
    refresh();
}

void InterviewQuestionsPanel::changeEvent(QEvent *event)
{
    QScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // Rows paint their icons in the theme's colours when they are made, so after a palette
        // change even rows with equal keys have to be replaced.
        _remake = true;
        refresh();
    }
}

// Lists the rows in display order without making a widget. A key joins the row kind, the question
// id and what the row shows with tabs, such as "ask", "q7", "asked", text, rationale. Whatever a
// row shows must be in its key or be updated in place by refresh; otherwise a kept row goes on
// showing the old value. The makers capture copies of the questions, since they may run long after
// this call.
std::vector<InterviewQuestionsPanel::Planned> InterviewQuestionsPanel::_planFor(const InterviewState &state) const
{
    std::vector<Planned> plan;
    InterviewScreenState *owner = _state;
    // Names and comments of the attachments go into the key, so a file added to an answered
    // question makes its row anew.
    const auto attachments = [](const Question &question) {
        QString out;
        for (const Json &attachment : question.attachments)
            out += QLatin1Char('\t') + json::string(attachment, "name") + QLatin1Char('/') + json::string(attachment, "comment");
        return out;
    };
    // Whether a row is current and whether the recorder records change in place, not in the key.
    for (const Question &question : _state->_pending())
        plan.push_back({QStringLiteral("ask\t") + question.id + QLatin1Char('\t') + question.status + QLatin1Char('\t') + question.text
                            + QLatin1Char('\t') + question.rationale,
                        [owner, question] { return new InterviewQuestionRow(owner, question, false, false); }});
    const QList<Question> inFlight = _state->_inFlight();
    if (!inFlight.isEmpty()) {
        // The count is part of the title and so of its key: going from 2 to 3 replaces the heading
        // while the unchanged rows below it stay.
        const QString title = countTitle("Ответ в обработке", inFlight.size());
        plan.push_back({QStringLiteral("title\t") + title, [title] { return interviewSectionTitle(title, TrelkIcon::Hourglass, nullptr); }});
        for (const Question &question : inFlight)
            plan.push_back({QStringLiteral("flight\t") + question.id + QLatin1Char('\t') + question.text + QLatin1Char('\t')
                                + QString::number(question.transcribing),
                            [owner, question] { return new InterviewInFlightRow(owner, question); }});
    }
    const QList<Question> answered = state.answered();
    if (!answered.isEmpty()) {
        const QString title = countTitle("Отвечено", answered.size());
        plan.push_back({QStringLiteral("title\t") + title, [title] { return interviewSectionTitle(title, TrelkIcon::CheckCircle, nullptr); }});
        // The set of opened ids is shared rather than copied, so a row made again after its answer
        // changed unfolds as the user left it.
        for (const Question &question : answered)
            plan.push_back({QStringLiteral("answered\t") + question.id + QLatin1Char('\t') + question.text + QLatin1Char('\t')
                                + question.answerText + attachments(question),
                            [owner, question, opened = _opened] { return new InterviewAnsweredRow(owner, question, opened); }});
    }
    const QList<Question> dismissed = state.dismissed();
    if (!dismissed.isEmpty()) {
        const QString title = countTitle("Снято", dismissed.size());
        plan.push_back({QStringLiteral("title\t") + title, [title] { return interviewSectionTitle(title, TrelkIcon::Close, nullptr); }});
        for (const Question &question : dismissed)
            plan.push_back({QStringLiteral("dismissed\t") + question.id + QLatin1Char('\t') + question.text,
                            [question] { return interviewDismissedRow(question); }});
    }
    return plan;
}

void InterviewQuestionsPanel::refresh()
{
    // Until a state is there, the panel stays as it was built.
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
        // The card may still be on the call stack if this change came from its own callback, so it
        // is hidden now and deleted later from the event loop.
        _idea->hide();
        _idea->deleteLater();
        _idea = nullptr;
    }
    const bool thinking = _state->agent().thinking() || state->agentState == QLatin1String("thinking");
    _thinking->setVisible(thinking);
    _thinking->setTexts(state->questions.isEmpty() ? QStringLiteral("Агент разбирает идею и материалы проекта — первые вопросы появятся здесь сами")
                                                   : QStringLiteral("Агент обдумывает ответ и готовит следующие вопросы"),
                        {});
    // Thinking wins over a failure, so the error card goes away as soon as a retry has the agent
    // thinking.
    _failed->setVisible(!thinking && state->agentState == QLatin1String("failed"));
    _failed->setError(state->agentError);

    const QList<Question> pending = _state->_pending();
    _pendingTitle->findChild<QLabel *>(QStringLiteral("interview.section"))->setText(countTitle("Нужно задать", pending.size()));
    _note->setVisible(!recording && !pending.isEmpty());
    // The search card needs three things at once: nothing pending, an agent state of "idle" and no
    // thinking reported by the agent itself.
    const bool none = state->pending().isEmpty() && state->agentState == QLatin1String("idle") && !_state->agent().thinking();
    _noPending->setVisible(none);
    if (none) {
        QStringList open;
        for (const Topic &topic : state->topics)
            if (!topic.covered)
                open << topic.title;
        _noPending->setTopics(open, state->readyForRequirements);
    }

    std::vector<Planned> plan = _planFor(*state);
    // Only keys are compared, as the makers cannot be. When they all match, the old plan stays,
    // and the new one with its copies is dropped.
    const bool same = !_remake && plan.size() == _plan.size()
                      && std::equal(plan.begin(), plan.end(), _plan.begin(), [](const Planned &a, const Planned &b) { return a.key == b.key; });
    if (!same) {
        // The rows already made for an unchanged key stay (a long list is not made again for one
        // changed question); the others go.
        QHash<QString, QWidget *> made;
        // Keys must be unique within a plan, because the map holds one widget for each.
        for (int i = 0; i < _built; ++i)
            made.insert(_plan[size_t(i)].key, _rows->itemAt(i)->widget());
        // Deleting a layout item leaves its widget alive under the content widget, so the rows in
        // the map can be placed again.
        while (QLayoutItem *item = _rows->takeAt(0))
            delete item;
        if (_remake) {
            for (QWidget *row : std::as_const(made)) {
                row->hide();
                row->deleteLater();
            }
            made.clear();
            _remake = false;
        }
        // At least as many rows as before are put back at once, so the list does not shrink under
        // the scroll position. With 9 built and 12 planned, 9 are placed and 3 wait for the timer;
        // on the first run 3 are placed.
        const int keep = std::max(_built, rowsPerStep);
        _plan = std::move(plan);
        _built = 0;
        for (; _built < std::min(keep, int(_plan.size())); ++_built) {
            // take removes the reused row from the map, so what is left after the loop is exactly
            // what must go. That includes a row whose key has moved past the kept range; it is
            // made again when its turn comes.
            QWidget *row = made.take(_plan[size_t(_built)].key);
            _place(row ? row : _plan[size_t(_built)].make());
        }
        for (QWidget *row : std::as_const(made)) {
            row->hide();
            row->deleteLater();
        }
        if (_built < int(_plan.size()))
            _more.start();
    }
    // What moves in place: the current question, the pencil while nothing records, the in-flight lines.
    const std::optional<Question> current = _state->_current();
    // Headings, answered and dismissed rows match neither cast and are left alone.
    for (int i = 0; i < _built; ++i) {
        QWidget *row = _rows->itemAt(i)->widget();
        if (auto *asked = qobject_cast<InterviewQuestionRow *>(row))
            asked->setState(current && current->id == asked->questionId(), recording);
        else if (auto *flight = qobject_cast<InterviewInFlightRow *>(row))
            flight->refresh();
    }
}

// Adds at the end, so it must be called in plan order. Makers return rows without a parent; the
// parent is set before show, or the row would open as a window of its own, and show is needed
// because a change of parent hides a widget.
void InterviewQuestionsPanel::_place(QWidget *row)
{
    row->setParent(widget());
    _rows->addWidget(row);
    row->show();
}

// Makes the next rowsPerStep rows or what is left: with 6 built and 8 planned it stops at 8.
void InterviewQuestionsPanel::_buildMore()
{
    const int end = std::min(int(_plan.size()), _built + rowsPerStep);
    const std::optional<Question> current = _state->_current();
    const bool recording = _state->recorder().recording();
    for (; _built < end; ++_built) {
        QWidget *row = _plan[size_t(_built)].make();
        // The maker passes false for both flags, and the loop in refresh has not seen this row, so
        // its real state is set here.
        if (auto *asked = qobject_cast<InterviewQuestionRow *>(row))
            asked->setState(current && current->id == asked->questionId(), recording);
        _place(row);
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
    // Builds while less than one view height is left below. With a maximum of 1000 and a view of
    // 400, a value of 700 leaves 300 and builds, while 500 leaves 500 and waits. A list shorter
    // than the view has a maximum of 0 and so goes on building.
    if (bar->maximum() - bar->value() < viewport()->height())
        _buildMore();
}
