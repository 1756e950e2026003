/*
 * Draws the critic window and keeps it in step with a CriticDialogState, which loads the detail
 * and runs the actions. showCritic creates the pair, gives the state its question dialogs, opens
 * it, then waits for the window to close and for running actions to settle. A change signal leads
 * to _refresh, which updates title, errors and notice in place and goes on to _showDetail only
 * when something the content depends on differs. _showDetail hands KeyedRows a key and a digest
 * per block, so a digest has to cover what its block draws. Buttons call back into the state, and
 * the outcome returns as another change signal.
 */
#include "ui/critic/critic_dialog.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "services/shell/error_info.h"
#include "ui/common/app_style.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/error_notice.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/scroll_content.h"
#include "ui/critic/critic_card.h"
#include "ui/critic/critic_dialog_parts.h"
#include "ui/critic/critic_dialog_state.h"
#include "ui/local_run/run_panel_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace criticparts;

// Builds the fixed frame once: title, next step, action error, notice, the stacked pages and the
// bottom buttons. The parts that depend on the detail are left as empty holders for KeyedRows to
// fill. The state must not be null, as it is used from the first lines on.
CriticDialog::CriticDialog(CriticDialogState *state, QWidget *parent) : QDialog(parent), _state(state)
{
    setObjectName(QStringLiteral("critic"));
    setWindowTitle(QStringLiteral("Критик"));
    // The dialog takes ownership here: showCritic creates the state without a parent, so this is
    // what deletes it together with the dialog.
    _state->setParent(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(8);
    _title = new QLabel(QStringLiteral("Критик"), this);
    _title->setObjectName(QStringLiteral("critic.title"));
    _title->setTextFormat(Qt::PlainText);
    setStyleRole(_title, "role", QStringLiteral("title"));
    column->addWidget(_title);
    column->addWidget(mutedText(QStringLiteral("Критик оценивает результат этапа по материалам проекта и объясняет, где он расходится с задачей заказчика, "
                                               "с материалами и сам с собой. Сам ничего не меняет и переход дальше не держит — решает команда."),
                                this, 13));
    _nextHolder = new QVBoxLayout;
    _nextHolder->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_nextHolder);
    _actionError = new ErrorNotice(this);
    _actionError->setObjectName(QStringLiteral("critic.action-error"));
    _actionError->setCompact(true);
    _actionError->hide();
    column->addWidget(_actionError);
    _notice = plainLabel(QString(), 13, this);
    _notice->setObjectName(QStringLiteral("critic.notice"));
    _notice->hide();
    column->addWidget(_notice);
    _nextRow = KeyedRows(_nextHolder);

    _content = new QStackedWidget(this);
    _waiting = new QWidget(_content);
    auto *waitingRow = new QVBoxLayout(_waiting);
    waitingRow->addStretch(1);
    waitingRow->addWidget(runparts::spinner(_waiting), 0, Qt::AlignHCenter);
    waitingRow->addStretch(1);
    _loadError = new ErrorNotice(_content);
    _loadError->setObjectName(QStringLiteral("critic.load-error"));
    // The retry callback holds a QPointer rather than `this` or the raw state, so a press that
    // comes after the state is gone does nothing.
    const QPointer<CriticDialogState> guard(_state);
    _loadError->setOnRetry([guard] {
        if (guard)
            runDetached(guard->_load(), "critic retry");
    });
    auto *scrollPage = new QWidget(_content);
    _scroll = fillWithScroll(scrollPage);
    _scroll->setObjectName(QStringLiteral("critic.scroll"));
    ScrollContent blocks(_scroll);
    _blocks = KeyedRows(blocks.column());
    blocks.column()->addStretch(1);
    blocks.show();
    // The order of these three calls matters: _showDetail selects the scrolled page by its index,
    // 2, while the other two pages are selected by pointer.
    _content->addWidget(_waiting);
    _content->addWidget(_loadError);
    _content->addWidget(scrollPage);
    // The content scrolls: the frame above it keeps its room in a short window.
    _content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    // With the vertical policy Ignored the stack's size hint no longer counts, so this is the
    // floor that keeps a strip of content visible.
    _content->setMinimumHeight(40);
    column->addWidget(_content, 1);

    _actionsHolder = new QVBoxLayout;
    _actionsHolder->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_actionsHolder);
    _actionRow = KeyedRows(_actionsHolder);

    // Both connections are in place before showCritic calls open(), so the first load's signals
    // reach the dialog. The direct _refresh() below shows the waiting page until then, as there is
    // no detail yet.
    connect(_state, &Notifier::changed, this, [this] { _refresh(); });
    connect(_state, &CriticDialogState::scrollWanted, this, [this](const QString &anchor, bool animated) { _scrollTo(anchor, animated); });
    _refresh();
}

// Accepting, rejecting and Escape pass through here in QDialog, so closing the state at this one
// point covers them. It comes before the base call, so late replies find the state closed and no
// longer change the window while it finishes.
void CriticDialog::done(int result)
{
    // The dialog ends its poll, its delay and its subscription with it.
    _state->close();
    QDialog::done(result);
}

// Runs on every change signal, so the cheap labels are set directly and the blocks are touched
// only when the Shown key differs. The title falls back to the bare word when the document has no
// title.
void CriticDialog::_refresh()
{
    const std::optional<CriticDetail> &detail = _state->detail();
    _title->setText(detail && !detail->document.title.isEmpty() ? QStringLiteral("Критик · ") + detail->document.title : QStringLiteral("Критик"));
    if (const std::exception_ptr failure = _state->actionError()) {
        _actionError->setError(ErrorSubject::fromException(failure));
        _actionError->show();
    } else {
        _actionError->hide();
    }
    _notice->setText(_state->notice());
    _notice->setVisible(!_state->notice().isEmpty());
    // A load failure takes over the page only while there is no detail. Once a detail has been
    // shown, a failed reload leaves that content on screen.
    if (!detail) {
        if (const std::exception_ptr failure = _state->loadError()) {
            _loadError->setError(ErrorSubject::fromException(failure));
            _content->setCurrentWidget(_loadError);
        } else {
            _content->setCurrentWidget(_waiting);
        }
    }
    // These four values decide whether the content is shown again. Ticking a finding changes none
    // of them, so generation 3 with no busy key compares equal before and after the tick, and only
    // _updateTicks runs, without building any block.
    const Shown now{_state->detailGeneration(), _state->busy(), bool(_state->actionError()), _state->canEdit()};
    if (now == _shown) {
        _updateTicks();
        return;
    }
    _shown = now;
    _showDetail();
}

namespace {

// Joins the pieces with a unit separator, so that different splits of the same letters stay
// different: "a","bc" and "ab","c" would both be "abc" without it.
QByteArray joined(std::initializer_list<QByteArray> pieces) { return QByteArrayList(pieces).join('\x1f'); }

QByteArray flag(bool on) { return on ? "1" : "0"; }

} // namespace

// Shows the next step, the bottom buttons and the scrolled blocks for the current detail. The make
// functions passed to KeyedRows capture `detail` and locals by reference, so they must run before
// this method returns; button callbacks live longer and therefore hold only the QPointer or
// `this`.
void CriticDialog::_showDetail()
{
    const std::optional<CriticDetail> &detail = _state->detail();
    const QPointer<CriticDialogState> state(_state);
    const QString busy = _state->busy();
    const bool idle = busy.isEmpty();
    const bool mayEdit = _state->canEdit();

    if (detail) {
        const CriticNext next = detail->next();
        // Covers what _nextBlock reads: the action, its hint, a running proposal, the right and
        // the busy key. Anything new that _nextBlock comes to depend on has to be added here, or
        // the old panel stays on screen.
        const QByteArray digest = joined({next.action.toUtf8(), next.hint.toUtf8(), flag(detail->proposal && detail->proposal->running()),
                                          flag(mayEdit), busy.toUtf8()});
        _nextRow.show({{QStringLiteral("next"), digest}}, [this, &detail](int) { return _nextBlock(*detail, this); });
    } else {
        _nextRow.clear();
    }

    // The full review is offered only to someone who may edit and only when there is a review to
    // repeat. Without it the row holds just the refresh and done buttons.
    const bool full = detail && mayEdit && detail->review;
    // For an editor with a review and nothing running the flags are 1, 1, 0. While the full review
    // request runs they become 1, 0, 1, so the row is rebuilt with the button disabled and its
    // icon spinning.
    const QByteArray actionsDigest = joined({flag(full), flag(idle && detail && !detail->working()), flag(busy == QLatin1String("full"))});
    _actionRow.show({{QStringLiteral("actions"), actionsDigest}}, [this, state, full, idle, &detail](int) -> QWidget * {
        auto *actions = new QWidget(this);
        QList<QPushButton *> buttons;
        if (full) {
            std::function<void()> onFull;
            // The callback stays empty while an action runs or the critic is working, and that
            // emptiness is what disables the button below.
            if (idle && !detail->working())
                onFull = [state] {
                    if (state)
                        runDetached(state->_fullReview(), "critic full review");
                };
            // Read before the call, because the callback is moved in the same argument list and a
            // moved-from std::function can no longer tell whether it was set.
            const bool on = bool(onFull);
            QPushButton *button = runparts::button(QStringLiteral("Полная проверка заново"), QStringLiteral("critic.full-review"), std::move(onFull), on,
                                                   actions, "text");
            if (_state->busy() == QLatin1String("full"))
                runparts::spinIcon(button, TrelkTokens::of(palette()).accent());
            buttons << button;
        }
        buttons << runparts::button(QStringLiteral("Обновить"), QStringLiteral("critic.refresh"), [state] {
            if (state)
                runDetached(state->_load(), "critic refresh");
        }, actions, "text");
        buttons << runparts::button(QStringLiteral("Готово"), QStringLiteral("critic.done"), [this] { accept(); }, actions, "filled");
        buttons.first()->setObjectName(full ? QStringLiteral("critic.full-review") : QStringLiteral("critic.refresh"));
        // Counting from the end fits both layouts: with three buttons this is index 1, with two it
        // is index 0, which is also first() and already has the same name.
        buttons[buttons.size() - 2]->setObjectName(QStringLiteral("critic.refresh"));
        buttons.last()->setObjectName(QStringLiteral("critic.done"));
        auto *row = new QHBoxLayout(actions);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(buttons.first());
        row->addStretch(1);
        // The first button stands at the left edge, the stretch takes the free width, and the rest
        // gather at the right.
        for (int i = 1; i < buttons.size(); ++i)
            row->addWidget(buttons[i]);
        return actions;
    });

    if (!detail)
        return;
    // Each block under its key, with what it shows as its digest: an unchanged block stays as it is.
    QWidget *content = _scroll->widget();
    // The head is rebuilt when a part it may draw changes. The four skipped parts belong to other
    // blocks or to the keep question, so a new history entry, for instance, leaves the head alone.
    // The next action leads the digest because _head hides its stale line when that action is
    // "check".
    const QByteArray headDigest = [&detail] {
        QByteArrayList pieces{detail->next().action.toUtf8()};
        for (const auto &[key, text] : detail->parts)
            if (key != "history" && key != "proposal" && key != "check" && key != "keep_reasons")
                pieces << QByteArray::fromStdString(key) + '=' + text;
        return pieces.join('\x1f');
    }();
    // A block's make function runs only when KeyedRows asks for the widget, so describing an
    // unchanged block costs a digest but no widgets.
    struct Block {
        QString key;
        QByteArray digest;
        std::function<QWidget *()> make;
    };
    QList<Block> blocks;
    blocks.append({QStringLiteral("head"), headDigest, [this, &detail, content] { return _head(*detail, content); }});
    // The busy key and the right are in this digest, so the proposal is drawn again when an action
    // starts or ends. The finding numbers are there because they come from the findings rather
    // than from the proposal's own part.
    if (detail->proposal)
        blocks.append({QStringLiteral("proposal"),
                       joined({detail->part("proposal"), detail->part("document"), busy.toUtf8(), flag(mayEdit),
                               detail->numbersOf(detail->proposal->findingIds).toUtf8()}),
                       [this, &detail, content] { return _proposal(*detail, content); }});
    if (detail->check && !detail->check->running())
        blocks.append({QStringLiteral("check"),
                       joined({detail->part("check"), detail->part("failed"), detail->numbersOf(detail->check->findingIds).toUtf8()}),
                       [this, &detail, content]() -> QWidget * {
                           // _checkBlock may return null when it has nothing to show. An empty
                           // widget then stands in, so the row still gets a widget.
                           QWidget *check = _checkBlock(*detail, content);
                           return check ? check : new QWidget(content);
                       }});
    if (detail->review) {
        // A marker of zero height just above the findings, used as the scroll target. Its digest
        // is empty and so never changes, which keeps the target in place while findings come and
        // go.
        blocks.append({QStringLiteral("findings-key"), {}, [content] {
                           auto *key = new QWidget(content);
                           key->setObjectName(QStringLiteral("critic.findings-key"));
                           key->setFixedHeight(0);
                           return key;
                       }});
        // The empty digest keeps this section across new details; its rows are updated inside it
        // by _showFindings through _findingRows. Whenever the section is built anew, _findingRows
        // has to be bound to the new column, which is why that happens in the make function.
        blocks.append({QStringLiteral("findings"), {}, [this, content] {
                           auto *section = new QWidget(content);
                           section->setObjectName(QStringLiteral("critic.findings"));
                           auto *column = new QVBoxLayout(section);
                           column->setContentsMargins(0, 0, 0, 0);
                           column->setSpacing(8);
                           _findingRows = KeyedRows(column);
                           return section;
                       }});
    }
    if (!detail->history.isEmpty())
        blocks.append({QStringLiteral("history"), detail->part("history"), [this, &detail, content] { return _history(*detail, content); }});
    QList<KeyedRows::Item> items;
    for (const Block &block : blocks)
        items.append({block.key, block.digest});
    // The index given to the callback is a position in `items`, which was filled from `blocks` in
    // the same order.
    _blocks.show(items, [&blocks](int index) { return blocks[index].make(); });
    // Looked up after each show, since a rebuilt block is a different widget. _scrollTo copes with
    // a null target.
    _proposalKey = _blocks.row(QStringLiteral("proposal"));
    _findingsKey = _blocks.row(QStringLiteral("findings-key"));
    // Findings come last because _showFindings needs the section and _findingRows that the show()
    // above sets up. Without a review that section is absent, so the pointers to its boxes and
    // buttons are dropped.
    if (detail->review) {
        _showFindings(*detail);
    } else {
        _ticks.clear();
        _selectAll = nullptr;
        _fixButton = nullptr;
        _checkButton = nullptr;
    }
    _content->setCurrentIndex(2);
    if (_pendingScroll) {
        const QString anchor = *_pendingScroll;
        _pendingScroll.reset();
        _scrollTo(anchor, true);
    }
}

// Brings the proposal or the findings near the top of the view; any anchor other than "proposal"
// means the findings. The work waits for the event loop, and the target is looked up only then, so
// a block rebuilt in between is found in its new form.
void CriticDialog::_scrollTo(const QString &anchor, bool animated)
{
    // After the next frame, once the new content has its geometry.
    const QPointer<CriticDialog> guard(this);
    QTimer::singleShot(0, this, [guard, anchor, animated] {
        if (!guard)
            return;
        QWidget *target = anchor == QLatin1String("proposal") ? guard->_proposalKey.data() : guard->_findingsKey.data();
        if (!target || !guard->_scroll->widget())
            return;
        QScrollBar *bar = guard->_scroll->verticalScrollBar();
        // The position is taken relative to the scrolled widget, not the viewport, so it does not
        // depend on where the bar stands now.
        const int top = target->mapTo(guard->_scroll->widget(), QPoint(0, 0)).y();
        // Leaves a gap of 2% of the viewport above the target. With the target at 900 and a
        // viewport 500 high this gives 890; if the bar ends at 700, the clamp stops it there.
        const int value = std::clamp(top - int(guard->_scroll->viewport()->height() * 0.02), bar->minimum(), bar->maximum());
        if (!animated) {
            bar->setValue(value);
            return;
        }
        // No start value is set, so the slide begins at the bar's current position. The animation
        // deletes itself when it stops, and the dialog is its parent in case it closes earlier.
        auto *slide = new QPropertyAnimation(bar, "value", guard);
        slide->setDuration(300);
        slide->setEndValue(value);
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

// Builds the "what next" panel: the hint, as progress or as selectable text, and at most one
// button for the next action. The button's callback goes to CriticDialogState::_next, which works
// out the action afresh from the detail it holds at that moment.
QWidget *CriticDialog::_nextBlock(const CriticDetail &detail, QWidget *parent)
{
    auto *panel = new TintedPanel([](const QWidget *at) { return criticcolour::blue(at); }, 0.06, parent);
    panel->setObjectName(QStringLiteral("critic.next"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    column->addWidget(boldText(QStringLiteral("Что дальше"), panel, 14));
    const CriticNext next = detail.next();
    if (!next.hint.isEmpty()) {
        // A running proposal shows progress even if the next step itself is not a waiting one.
        if (next.waiting() || (detail.proposal && detail.proposal->running())) {
            column->addWidget(new CriticProgress(next.hint, panel));
        } else {
            QLabel *hint = plainLabel(next.hint, 13, panel);
            hint->setTextInteractionFlags(Qt::TextSelectableByMouse);
            column->addWidget(hint);
        }
    }
    const std::optional<std::pair<TrelkIcon, QString>> look = criticNextButton(next.action);
    // Without the right to edit, the button remains only for actions that do not need it. In
    // _next, "review" and "check" test the right again, while "proposal" and "decide" merely
    // scroll.
    if (look && (_state->canEdit() || !criticNextNeedsEdit(next.action))) {
        const QPointer<CriticDialogState> state(_state);
        std::function<void()> onNext;
        if (_state->busy().isEmpty())
            onNext = [state] {
                if (state)
                    runDetached(state->_next(), "critic next");
            };
        const bool on = bool(onNext);
        QPushButton *button = runparts::button(look->second, QStringLiteral("critic.next.") + next.action, std::move(onNext), on, panel, "tonal");
        button->setObjectName(QStringLiteral("critic.next.") + next.action);
        const QColor colour = TrelkTokens::of(palette()).legible(criticcolour::blue(this));
        // "next" is the busy key _next passes on, for a review and for a check alike. Other
        // actions disable the button through the empty callback but leave its normal icon.
        if (_state->busy() == QLatin1String("next"))
            runparts::spinIcon(button, colour);
        else
            button->setIcon(trelkIcon(look->first, colour, 18));
        column->addWidget(flowRow({button}, panel));
    }
    return panel;
}

// Builds the summary block from what the detail has: each line is added only when its value is
// present, so a document without a review still gets its stage, version and any failure.
QWidget *CriticDialog::_head(const CriticDetail &detail, QWidget *parent)
{
    auto *head = new QWidget(parent);
    head->setObjectName(QStringLiteral("critic.head"));
    auto *column = new QVBoxLayout(head);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const std::optional<CriticReview> &review = detail.review;

    auto *rowHolder = new QWidget(head);
    // A flow layout lets the score, verdict and counters wrap onto further lines in a narrow
    // window.
    auto *row = new FlowLayout(rowHolder, 8);
    row->setCentred(true);
    row->setContentsMargins(0, 0, 0, 0);
    if (review && review->score)
        row->addWidget(new CriticScore(*review, 16, rowHolder));
    if (review && !review->verdict.isEmpty())
        row->addWidget(boldText(review->verdict, rowHolder, 14));
    const QString stage = detail.document.stageTitle.isEmpty() ? QStringLiteral("Документ") : detail.document.stageTitle;
    row->addWidget(plainLabel(stage + QStringLiteral(" · редакция ") + QString::number(detail.document.version), 14, rowHolder, false));
    if (review && review->pending > 0)
        row->addWidget(new CriticText(QStringLiteral("ждут решения: ") + QString::number(review->pending), [](const QWidget *) { return criticcolour::amber(); },
                                      14, false, rowHolder));
    if (!detail.roundsText().isEmpty())
        row->addWidget(mutedText(detail.roundsText(), rowHolder, 13, false));
    column->addWidget(rowHolder);

    if (review && !review->countsText().isEmpty())
        column->addWidget(mutedText(review->countsText(), head, 13));
    if (review && review->repeat)
        column->addWidget(plainLabel(QStringLiteral("Повторная проверка: новых замечаний — ") + QString::number(review->newCount), 13, head));
    // The line names the version the review was made for. It depends on the next action as well as
    // on the review, which is why _showDetail puts that action into the head's digest.
    if (review && review->stale && detail.next().action != QLatin1String("check"))
        column->addWidget(mutedText(QStringLiteral("Оценка относится к редакции ") + QString::number(review->subjectVersion) + QStringLiteral(": ")
                                        + CriticDialogState::_subject(detail) + QStringLiteral(" с тех пор изменился."),
                                    head, 13));
    // An earlier failure is hidden while a new run is going. Otherwise the text is the failure,
    // its time in brackets if known, a full stop, and one closing sentence.
    if (detail.failed && !detail.running) {
        QString text = detail.failed->text();
        if (detail.failed->at)
            text += QStringLiteral(" (") + CriticDialogState::_stamp(detail.failed->at) + QLatin1Char(')');
        text += QStringLiteral(". ");
        // The order decides the sentence: a failed check of fixes comes first, whether or not
        // there is a review; only then does it matter whether an earlier review remains.
        if (detail.failed->fixes())
            text += QStringLiteral("Замечания ждут повторной проверки правок.");
        else if (!review)
            text += QStringLiteral("Оценки ещё не было — запустите проверку снова.");
        else
            text += QStringLiteral("Прежняя оценка и замечания остались.");
        QWidget *note = redNote(text, head);
        note->setObjectName(QStringLiteral("critic.failure"));
        column->addWidget(note);
    }
    if (review) {
        if (!review->summary.isEmpty()) {
            QLabel *summary = plainLabel(review->summary, 14, head);
            summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
            column->addWidget(summary);
        }
        // listBlock returns null for an empty list, so each of these sections disappears together
        // with its title.
        if (QWidget *good = listBlock(QStringLiteral("Что получилось"), review->good, head))
            column->addWidget(good);
        if (!review->drift.isEmpty()) {
            column->addWidget(boldText(QStringLiteral("Дрейф от цели"), head, 14));
            column->addWidget(plainLabel(review->drift, 14, head));
        }
        if (QWidget *keep = listBlock(QStringLiteral("Если оставить три функции"), review->keepTop3, head))
            column->addWidget(keep);
        if (QWidget *unchecked = listBlock(QStringLiteral("Что не проверено"), review->notChecked, head))
            column->addWidget(unchecked);
        // Collects the known facts about the run and joins them with dots; when none is known
        // there is no stamp line at all.
        QStringList pieces;
        if (review->finishedAt)
            pieces << QStringLiteral("проверено ") + CriticDialogState::_stamp(review->finishedAt);
        if (review->isAuto)
            pieces << QStringLiteral("критик посмотрел сам");
        if (!review->model.isEmpty())
            pieces << QStringLiteral("модель ") + review->model;
        if (review->promptVersion)
            pieces << QStringLiteral("промпт v") + QString::number(*review->promptVersion);
        if (!pieces.isEmpty()) {
            QLabel *stamp = mutedText(pieces.join(QStringLiteral(" · ")), head, 12);
            stamp->setObjectName(QStringLiteral("critic.stamp"));
            column->addWidget(stamp);
        }
    }
    return head;
}

// A coroutine that outlives the call, so the strings are taken by value. It returns false at once
// without a navigator; otherwise the result tells whether an action succeeded.
QCoro::Task<bool> showCritic(Navigator *context, QString projectId, QString documentId, bool canEdit, QString focus)
{
    if (!context)
        co_return false;
    // The question dialogs are opened much later, after suspension points, so they go through this
    // guarded pointer rather than through `context`.
    const QPointer<Navigator> at(context);
    auto *state = new CriticDialogState(std::move(projectId), std::move(documentId), canEdit, std::move(focus));
    auto *dialog = new CriticDialog(state);
    // The state asks its questions only through these functions and skips an action whose question
    // is not set, so they are handed over before open().
    CriticDialogState::Dialogs dialogs;
    dialogs.fullReview = [at](QString subject) -> QCoro::Task<bool> { return confirmCriticFullReview(at.data(), std::move(subject)); };
    dialogs.ask = [at](CriticFinding finding) { return showCriticAsk(at.data(), std::move(finding)); };
    dialogs.keep = [at](CriticFinding finding, QList<CriticKeepReason> reasons) {
        return showCriticKeep(at.data(), std::move(finding), std::move(reasons));
    };
    dialogs.limit = [at](QString message) -> QCoro::Task<bool> {
        return showConfirmDialog(at.data(), QStringLiteral("critic-limit"), QStringLiteral("Раунды правок исчерпаны"), CriticDialogState::limitText(message),
                                 QStringLiteral("Продолжить"));
    };
    state->setDialogs(std::move(dialogs));
    // A window of 1280 by 720 gives 920 by 480: 1120 is cut to the maximum width, and 720 - 240 is
    // above the floor of 360. An 800 by 560 window gives 640 by 360. The first size is also the
    // fallback when there is no window to measure.
    const QSize window = context->stack() && context->stack()->window() ? context->stack()->window()->size() : QSize(1280, 720);
    // Its size follows the window; the navigator's fit to the screen keeps no less.
    dialog->setMinimumSize(std::clamp(window.width() - 160, 480, 920), std::max(window.height() - 240, 360));
    // The ledger outlives the dialog: an action still running when it closed tells its outcome when it ends.
    const std::shared_ptr<ActionLedger> ledger = state->actions().ledger();
    // Loading starts before the dialog is shown, so the request is already under way while it
    // opens.
    state->open();
    auto showing = context->showDialog(dialog, Telemetry::dialog(QStringLiteral("critic")));
    co_await std::move(showing);
    // Reached once the dialog has closed. From here on only the ledger is used, since the dialog
    // and its state may be gone.
    auto settling = actionsSettled(ledger);
    const bool acted = co_await std::move(settling);
    co_return acted;
}
