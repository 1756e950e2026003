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

CriticDialog::CriticDialog(CriticDialogState *state, QWidget *parent) : QDialog(parent), _state(state)
{
    setObjectName(QStringLiteral("critic"));
    setWindowTitle(QStringLiteral("Критик"));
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

    _content = new QStackedWidget(this);
    _waiting = new QWidget(_content);
    auto *waitingRow = new QVBoxLayout(_waiting);
    waitingRow->addStretch(1);
    waitingRow->addWidget(runparts::spinner(_waiting), 0, Qt::AlignHCenter);
    waitingRow->addStretch(1);
    _loadError = new ErrorNotice(_content);
    _loadError->setObjectName(QStringLiteral("critic.load-error"));
    const QPointer<CriticDialogState> guard(_state);
    _loadError->setOnRetry([guard] {
        if (guard)
            runDetached(guard->_load(), "critic retry");
    });
    auto *scrollPage = new QWidget(_content);
    _scroll = fillWithScroll(scrollPage);
    _scroll->setObjectName(QStringLiteral("critic.scroll"));
    _content->addWidget(_waiting);
    _content->addWidget(_loadError);
    _content->addWidget(scrollPage);
    // The content scrolls: the frame above it keeps its room in a short window.
    _content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    _content->setMinimumHeight(40);
    column->addWidget(_content, 1);

    _actionsHolder = new QVBoxLayout;
    _actionsHolder->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_actionsHolder);

    connect(_state, &Notifier::changed, this, [this] { _refresh(); });
    connect(_state, &CriticDialogState::scrollWanted, this, [this](const QString &anchor, bool animated) { _scrollTo(anchor, animated); });
    _refresh();
}

void CriticDialog::done(int result)
{
    // The dialog ends its poll, its delay and its subscription with it.
    _state->close();
    QDialog::done(result);
}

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
    if (!detail) {
        if (const std::exception_ptr failure = _state->loadError()) {
            _loadError->setError(ErrorSubject::fromException(failure));
            _content->setCurrentWidget(_loadError);
        } else {
            _content->setCurrentWidget(_waiting);
        }
    }
    const Shown now{_state->detailGeneration(), _state->busy(), bool(_state->actionError()), _state->canEdit()};
    if (now == _shown) {
        _updateTicks();
        return;
    }
    _shown = now;
    _rebuild();
}

void CriticDialog::_rebuild()
{
    const std::optional<CriticDetail> &detail = _state->detail();
    const QPointer<CriticDialogState> state(_state);
    const bool idle = _state->busy().isEmpty();
    const bool mayEdit = _state->canEdit();

    runparts::clear(_nextHolder);
    if (detail)
        _nextHolder->addWidget(_nextBlock(*detail, this));

    // The actions row; its old buttons go later, as one of them may be the sender.
    runparts::clear(_actionsHolder);
    auto *actions = new QWidget(this);
    QList<QPushButton *> buttons;
    if (detail && mayEdit && detail->review) {
        std::function<void()> onFull;
        if (idle && !detail->working())
            onFull = [state] {
                if (state)
                    runDetached(state->_fullReview(), "critic full review");
            };
        const bool on = bool(onFull);
        QPushButton *full = runparts::button(QStringLiteral("Полная проверка заново"), QStringLiteral("critic.full-review"), std::move(onFull), on, actions,
                                             "text");
        if (_state->busy() == QLatin1String("full"))
            runparts::spinIcon(full, TrelkTokens::of(palette()).accent());
        buttons << full;
    }
    buttons << runparts::button(QStringLiteral("Обновить"), QStringLiteral("critic.refresh"), [state] {
        if (state)
            runDetached(state->_load(), "critic refresh");
    }, actions, "text");
    buttons << runparts::button(QStringLiteral("Готово"), QStringLiteral("critic.done"), [this] { accept(); }, actions, "filled");
    buttons.first()->setObjectName(detail && mayEdit && detail->review ? QStringLiteral("critic.full-review") : QStringLiteral("critic.refresh"));
    buttons[buttons.size() - 2]->setObjectName(QStringLiteral("critic.refresh"));
    buttons.last()->setObjectName(QStringLiteral("critic.done"));
    auto *row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(buttons.first());
    row->addStretch(1);
    for (int i = 1; i < buttons.size(); ++i)
        row->addWidget(buttons[i]);
    _actionsHolder->addWidget(actions);

    if (!detail)
        return;
    ScrollContent content(_scroll);
    QVBoxLayout *column = content.column();
    column->addWidget(_head(*detail, content.widget()));
    // The blocks of the proposal, the re-check, the findings and the history come under these anchors.
    QWidget *proposal = _proposal(*detail, content.widget());
    _proposalKey = proposal;
    if (proposal)
        column->addWidget(proposal);
    if (QWidget *check = _checkBlock(*detail, content.widget()))
        column->addWidget(check);
    auto *findingsKey = new QWidget(content.widget());
    findingsKey->setObjectName(QStringLiteral("critic.findings-key"));
    findingsKey->setFixedHeight(0);
    column->addWidget(findingsKey);
    _findingsKey = detail->review ? findingsKey : nullptr;
    if (QWidget *findings = _findings(*detail, content.widget()))
        column->addWidget(findings);
    if (QWidget *history = _history(*detail, content.widget())) {
        column->addSpacing(8);
        column->addWidget(history);
    }
    column->addStretch(1);
    // The old content goes later: a button in it may have started this.
    if (QWidget *old = _scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    content.show();
    _content->setCurrentIndex(2);
    if (_pendingScroll) {
        const QString anchor = *_pendingScroll;
        _pendingScroll.reset();
        _scrollTo(anchor, true);
    }
}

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
        const int top = target->mapTo(guard->_scroll->widget(), QPoint(0, 0)).y();
        const int value = std::clamp(top - int(guard->_scroll->viewport()->height() * 0.02), bar->minimum(), bar->maximum());
        if (!animated) {
            bar->setValue(value);
            return;
        }
        auto *slide = new QPropertyAnimation(bar, "value", guard);
        slide->setDuration(300);
        slide->setEndValue(value);
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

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
        if (next.waiting() || (detail.proposal && detail.proposal->running())) {
            column->addWidget(new CriticProgress(next.hint, panel));
        } else {
            QLabel *hint = plainLabel(next.hint, 13, panel);
            hint->setTextInteractionFlags(Qt::TextSelectableByMouse);
            column->addWidget(hint);
        }
    }
    const std::optional<std::pair<TrelkIcon, QString>> look = criticNextButton(next.action);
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
        if (_state->busy() == QLatin1String("next"))
            runparts::spinIcon(button, colour);
        else
            button->setIcon(trelkIcon(look->first, colour, 18));
        column->addWidget(flowRow({button}, panel));
    }
    return panel;
}

QWidget *CriticDialog::_head(const CriticDetail &detail, QWidget *parent)
{
    auto *head = new QWidget(parent);
    head->setObjectName(QStringLiteral("critic.head"));
    auto *column = new QVBoxLayout(head);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const std::optional<CriticReview> &review = detail.review;

    auto *rowHolder = new QWidget(head);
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
    if (review && review->stale && detail.next().action != QLatin1String("check"))
        column->addWidget(mutedText(QStringLiteral("Оценка относится к редакции ") + QString::number(review->subjectVersion) + QStringLiteral(": ")
                                        + CriticDialogState::_subject(detail) + QStringLiteral(" с тех пор изменился."),
                                    head, 13));
    if (detail.failed && !detail.running) {
        QString text = detail.failed->text();
        if (detail.failed->at)
            text += QStringLiteral(" (") + CriticDialogState::_stamp(detail.failed->at) + QLatin1Char(')');
        text += QStringLiteral(". ");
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

QCoro::Task<bool> showCritic(Navigator *context, QString projectId, QString documentId, bool canEdit, QString focus)
{
    if (!context)
        co_return false;
    const QPointer<Navigator> at(context);
    auto *state = new CriticDialogState(std::move(projectId), std::move(documentId), canEdit, std::move(focus));
    auto *dialog = new CriticDialog(state);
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
    const QSize window = context->stack() && context->stack()->window() ? context->stack()->window()->size() : QSize(1280, 720);
    // Its size follows the window; the navigator's fit to the screen keeps no less.
    dialog->setMinimumSize(std::clamp(window.width() - 160, 480, 920), std::max(window.height() - 240, 360));
    // The result is what the state knew when the dialog closed.
    auto changed = std::make_shared<bool>(false);
    QObject::connect(state, &Notifier::changed, dialog, [state, changed] { *changed = state->changed(); });
    state->open();
    auto showing = context->showDialog(dialog, Telemetry::dialog(QStringLiteral("critic")));
    co_await std::move(showing);
    co_return *changed;
}
