/*
 * Walks the user through a list of agent questions and counts those closed on the way.
 * AgentQuestionsState holds the records, the index and the closed ids; its change signal runs the
 * dialog's _show(), which updates the card in place or builds a new body. The card acts through
 * three callbacks: one reloads the records, one is the caller's answered handler, and one closes
 * the current question and moves on. Once no open question is left, the dialog ends with the
 * closed count as its result, which showAgentQuestionsDialog() hands to its awaiting caller.
 */
#include "ui/agents/agent_questions_dialog.h"

#include "core/detached.h"
#include "core/json.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "services/platform_client/trelk_api.h"
#include "ui/agents/agent_card_parts.h"
#include "ui/agents/agent_questions_panel.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

AgentQuestionsState::AgentQuestionsState(Project project, QList<Json> questions)
    : _project(std::move(project))
    , _items(std::move(questions))
{
}

QString AgentQuestionsState::idOf(const Json &item) { return json::text(item, "id"); }

// Null for an empty list. The pointer leads into _items, so it should be used at once and not kept
// across a change of the list.
const Json *AgentQuestionsState::current() const
{
    return _items.isEmpty() ? nullptr : &_items[_index];
}

// Closing is remembered by id and not by record, so a question stays closed after reload() has
// replaced its record.
bool AgentQuestionsState::closed(const Json &item) const { return _closed.contains(idOf(item)); }

// With the second of three questions shown and one closed, this gives "Вопрос 2 из 3 · закрыто 1".
QString AgentQuestionsState::position() const
{
    QString text = QStringLiteral("Вопрос %1 из %2").arg(_index + 1).arg(_items.size());
    if (!_closed.isEmpty())
        text += QStringLiteral(" · закрыто %1").arg(_closed.size());
    return text;
}

QCoro::Task<void> AgentQuestionsState::reload()
{
    // The dialog owns this object and may be destroyed while the request is running, so the
    // members are touched after the wait only if the guard still holds.
    QPointer<AgentQuestionsState> self(this);
    auto loading = bestEffort(TrelkApi::prepQuestions(_project.id), "agent questions reload");
    const std::optional<QList<Json>> fresh = co_await std::move(loading);
    if (!self || !fresh)
        co_return;
    QHash<QString, Json> byId;
    for (const Json &record : *fresh)
        byId.insert(idOf(record), record);
    // Records are replaced in place: ids missing from the answer keep their old record and new ids
    // are not added. Order and count stay the same, so _index remains valid.
    for (Json &item : _items)
        if (const auto it = byId.constFind(idOf(item)); it != byId.cend())
            item = *it;
    notifyChanged();
}

bool AgentQuestionsState::next()
{
    if (const Json *item = current())
        _closed.insert(idOf(*item));
    const int count = int(_items.size());
    // The search starts after the current question and wraps round. With three questions, index 1
    // current and index 2 already closed, step 1 tries 2 and step 2 lands on 0. The last step
    // comes back to the current one, which was closed above, so the loop then runs out and the
    // result is false.
    for (int step = 1; step <= count; ++step) {
        const int at = (_index + step) % count;
        if (!closed(_items[at])) {
            _index = at;
            notifyChanged();
            return true;
        }
    }
    notifyChanged();
    return false;
}

void AgentQuestionsState::previous()
{
    if (_items.isEmpty())
        return;
    // The count is added before the remainder because -1 % 3 is -1 in C++; from index 0 of three
    // this gives 2. Closed questions are not skipped here or in following(), so they can be looked
    // at again.
    _index = (_index - 1 + int(_items.size())) % int(_items.size());
    notifyChanged();
}

void AgentQuestionsState::following()
{
    if (_items.isEmpty())
        return;
    _index = (_index + 1) % int(_items.size());
    notifyChanged();
}

namespace {

QPushButton *textButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    setStyleRole(button, "variant", QStringLiteral("text"));
    return button;
}

} // namespace

// _state is built from _project, which works because _project is declared earlier in the class and
// so is initialised first.
AgentQuestionsDialog::AgentQuestionsDialog(Project project, QList<Json> questions, QString title,
                                           std::function<void(QString)> answered, QHash<QString, QStringList> holds, QWidget *parent)
    : QDialog(parent)
    , _project(std::move(project))
    , _answered(std::move(answered))
    , _holds(std::move(holds))
    , _state(new AgentQuestionsState(_project, std::move(questions)))
{
    // The state is created without a parent; from here on the dialog owns and deletes it.
    _state->setParent(this);
    setObjectName(QStringLiteral("agent-questions"));
    setWindowTitle(title);
    // On this path the position label, the arrows and the scroll area stay null, and _show() is
    // neither called nor connected.
    if (_state->items().isEmpty()) {
        _buildEmpty(title);
        return;
    }
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 14);
    column->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(new CardIcon(TrelkIcon::Help, CardIcon::Colour::accent, 22, this));
    auto *heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    heading->setFont(sectionHeadingFont(heading->font()));
    header->addWidget(heading, 1);
    _previous = textButton(QStringLiteral("←"), this);
    _previous->setObjectName(QStringLiteral("agent-questions.prev"));
    setPlainToolTip(_previous, QStringLiteral("Предыдущий вопрос"));
    _previous->setAccessibleName(_previous->toolTip());
    _position = new QLabel(this);
    _position->setTextFormat(Qt::PlainText);
    _position->setObjectName(QStringLiteral("questionsPosition"));
    setStyleRole(_position, "role", QStringLiteral("muted"));
    _next = textButton(QStringLiteral("→"), this);
    _next->setObjectName(QStringLiteral("agent-questions.next"));
    setPlainToolTip(_next, QStringLiteral("Следующий вопрос"));
    _next->setAccessibleName(_next->toolTip());
    auto *close = textButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("agent-questions.close"));
    header->addWidget(_previous);
    header->addWidget(_position);
    header->addWidget(_next);
    header->addWidget(close);
    column->addLayout(header);

    _scroll = new QScrollArea(this);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(_scroll, 1);

    auto *footer = new QLabel(QStringLiteral("Ответ сразу уходит агенту в задание. Закроете последний вопрос — окно закроется, и "
                                             "разработка продолжится сама."),
                              this);
    footer->setWordWrap(true);
    footer->setTextFormat(Qt::PlainText);
    setStyleRole(footer, "role", QStringLiteral("muted"));
    column->addWidget(footer);

    connect(_previous, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-questions.prev"), [this] { _state->previous(); }));
    connect(_next, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-questions.next"), [this] { _state->following(); }));
    // Leaving early still returns the number of questions closed so far, not 0.
    connect(close, &QPushButton::clicked, this,
            Telemetry::on(QStringLiteral("agent-questions.close"), [this] { done(_state->closedCount()); }));
    connect(_state, &Notifier::changed, this, &AgentQuestionsDialog::_show);
    // The state has not signalled anything yet, so the first question has to be shown by hand.
    _show();
}

void AgentQuestionsDialog::_buildEmpty(const QString &title)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(14);
    auto *heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(sectionHeadingFont(heading->font()));
    column->addWidget(heading);
    column->addWidget(new QLabel(QStringLiteral("Вопросов нет — агенту ничего не мешает."), this));
    auto *close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("agent-questions.close"));
    connect(close, &QPushButton::clicked, this, [this] { done(0); });
    column->addWidget(close, 0, Qt::AlignRight);
}

void AgentQuestionsDialog::_show()
{
    const Json *item = _state->current();
    if (!item)
        return;
    _position->setText(_state->position());
    // With a single question the arrows would lead back to the same one, so they are disabled.
    const bool several = _state->items().size() >= 2;
    _previous->setEnabled(several);
    _next->setEnabled(several);

    const QString id = AgentQuestionsState::idOf(*item);
    const bool isClosed = _state->closed(*item);
    // The same open question after a reload keeps its card, and with it the selection and the own text.
    if (_card && !isClosed && id == _shownId) {
        // The card stays, but takes the fresh record that reload() brought.
        _card->setQuestion(*item);
        return;
    }
    _shownId = id;
    if (_body) {
        // Taking the old body out gives its ownership to this method; left in place, it would be
        // deleted at once by setWidget() below. That matters because the card's own callback can
        // lead here through next(), so the card must outlive the call and goes with deleteLater().
        QWidget *old = _scroll->takeWidget();
        old->hide();
        old->deleteLater();
    }
    // The old card goes with its body. For a closed question the pointer stays null, so the reuse
    // check above cannot match a card that is gone.
    _card = nullptr;
    _body = new QWidget;
    auto *column = new QVBoxLayout(_body);
    column->setContentsMargins(0, 4, 8, 4);
    if (isClosed) {
        auto *summary = new QLabel(json::text(*item, "summary"), _body);
        summary->setObjectName(QStringLiteral("closedSummary"));
        summary->setWordWrap(true);
        summary->setTextFormat(Qt::PlainText);
        QFont bold = summary->font();
        bold.setWeight(QFont::DemiBold);
        summary->setFont(bold);
        const Json *decision = json::field(*item, "decision");
        // The answer is quoted only when the decision is an object with an "answer" field;
        // otherwise the line says that the question was passed on to the customer.
        const Json *answer = decision && decision->is_object() ? json::field(*decision, "answer") : nullptr;
        auto *line = new QLabel(answer ? QStringLiteral("✓ Закрыт: «") + json::textForm(*answer) + QStringLiteral("»")
                                       : QStringLiteral("✓ Закрыт — передан заказчику"),
                                _body);
        line->setObjectName(QStringLiteral("closedLine"));
        line->setWordWrap(true);
        line->setTextFormat(Qt::PlainText);
        column->addWidget(summary);
        column->addWidget(line);
    } else {
        // The card keeps these callbacks and may call them after a wait, so they check a guarded
        // pointer instead of relying on the dialog being alive.
        QPointer<AgentQuestionsDialog> self(this);
        AgentQuestionCard::Callbacks callbacks{
            [self]() -> QCoro::Task<void> {
                if (!self)
                    co_return;
                auto reloading = self->_state->reload();
                co_await std::move(reloading);
            },
            _answered,
            [self] {
                // next() closes the current question and shows another open one. When it returns
                // false all are closed, and the dialog ends with their number: 3 after three
                // questions with different ids.
                if (self && !self->_state->next())
                    self->done(self->_state->closedCount());
            }};
        // An id without an entry in _holds gives the card an empty list.
        _card = new AgentQuestionCard(_project, *item, std::move(callbacks), _holds.value(id), _body);
        _card->setObjectName(QStringLiteral("dialog-") + id);
        column->addWidget(_card);
    }
    column->addStretch(1);
    _scroll->setWidget(_body);
}

QCoro::Task<int> showAgentQuestionsDialog(std::function<void(QString)> answered, Project project, QList<Json> questions,
                                          QString title, QHash<QString, QStringList> holds)
{
    Navigator *navigator = appNavigator();
    // Without a navigator nothing is shown, and the caller gets the same 0 as when no question was
    // closed.
    if (!navigator)
        co_return 0;
    QWidget *window = navigator->stack() ? navigator->stack()->window() : nullptr;
    auto *dialog = new AgentQuestionsDialog(std::move(project), std::move(questions), std::move(title), std::move(answered),
                                            std::move(holds), window);
    dialog->setWindowFlag(Qt::Dialog);
    // The dialog leaves 64 px of the window free within fixed limits: a 1000 by 600 window gives
    // 760 by 536, while a 400 px wide one gives 360, since 336 is below the minimum.
    if (window)
        dialog->setFixedSize(std::clamp(window->width() - 64, 360, 760), std::clamp(window->height() - 64, 360, 680));
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("agent-questions")));
    const int closed = co_await std::move(showing);
    // A negative dialog result counts as no question closed.
    co_return std::max(closed, 0);
}
