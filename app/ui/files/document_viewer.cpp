/*
 * Shows one document in a dialog: a head with title, status and actions over a scrolling markdown
 * body. The state object holds the data; its changed signal leads through _schedule to _rebuild,
 * which makes the head anew and replaces the body only when it has to. Button handlers call the
 * state or open a further dialog as a coroutine, and a change made there ends in
 * _state->changed(). Handlers and coroutines hold QPointers, since the dialog can go away while
 * they wait. Highlighting runs beside this: a signal starts a timer and a scroll, and _lightTarget
 * fades the tint.
 */
#include "ui/files/document_viewer.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/files/doc_rules.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/divider.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/markdown_view.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/snack_bar.h"
#include "ui/files/document_editor.h"
#include "ui/files/large_dialog.h"
#include "ui/local_run/run_panel_parts.h"
#include "ui/wizard/contradictions_dialog.h"

#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// Kept without transparency; the fade sets the alpha on a copy at each step.
const QColor viewerAmber{0xD7, 0x96, 0x28};
constexpr int viewerFadeMs = 900;
constexpr int viewerScrollMs = 400;

// The action string doubles as the object name, so a button can be found in the widget tree by the
// same key that runparts::button receives.
QPushButton *viewerButton(const QString &title, const QString &action, std::function<void()> onClick, bool enabled, QWidget *parent,
                          const char *variant)
{
    QPushButton *button = runparts::button(title, action, std::move(onClick), enabled, parent, variant);
    button->setObjectName(action);
    return button;
}

} // namespace

// One set for the whole program, built on the first call and shared by all viewers. A hook may be
// left empty, so the places that use one ask installed() first.
DocumentViewerDialog::Hooks &DocumentViewerDialog::hooks()
{
    static Hooks installed;
    return installed;
}

DocumentViewerDialog::DocumentViewerDialog(QString projectId, QString documentId, DocumentViewerOptions options, Navigator *navigator,
                                           QWidget *host)
    : _navigator(navigator)
{
    setObjectName(QStringLiteral("document"));
    // The state keeps the question function beyond this constructor, so it holds the navigator
    // weakly: once the navigator is destroyed, the function passes null instead of a dangling
    // pointer.
    QPointer<Navigator> nav = navigator;
    _state = new DocumentViewerState(std::move(projectId), std::move(documentId), std::move(options),
                                     [nav](QString title, QString text, QString confirm) {
                                         return showConfirmDialog(nav, QStringLiteral("document-confirm"), std::move(title), std::move(text),
                                                                  std::move(confirm));
                                     },
                                     this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 18);
    column->setSpacing(12);
    // _head and _bodyHost live as long as the dialog; _rebuild empties and refills only the
    // columns inside them, so the divider and the outer layout stay untouched.
    _head = new QWidget(this);
    _headColumn = new QVBoxLayout(_head);
    _headColumn->setContentsMargins(0, 0, 0, 0);
    _headColumn->setSpacing(12);
    column->addWidget(_head);
    column->addWidget(new Divider(Qt::Horizontal, this));
    _bodyHost = new QWidget(this);
    _bodyColumn = new QVBoxLayout(_bodyHost);
    _bodyColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_bodyHost, 1);
    // Started by highlightStarted below. At its end it tells the state, not the widget, so the
    // tint goes out by way of _state->highlight() like any other change.
    _highlightTimer = new QTimer(this);
    _highlightTimer->setSingleShot(true);
    _highlightTimer->setInterval(DocumentViewerState::highlightFor);
    connect(_highlightTimer, &QTimer::timeout, _state, &DocumentViewerState::endHighlight);
    _fade = new QVariantAnimation(this);
    _fade->setDuration(viewerFadeMs);
    // The animated value is the tint's opacity: at 0.18 the alpha becomes 46 of 255. The selector
    // names the box, so the colour does not spread to the views inside it. The fade can still be
    // running after the box was cleared, hence the test.
    connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        if (!_targetBox)
            return;
        QColor tint = viewerAmber;
        tint.setAlphaF(value.toDouble());
        _targetBox->setStyleSheet(QStringLiteral("QWidget#sectionTarget { background: rgba(%1, %2, %3, %4); border-radius: 6px; }")
                                      .arg(tint.red())
                                      .arg(tint.green())
                                      .arg(tint.blue())
                                      .arg(tint.alpha()));
    });
    connect(_state, &Notifier::changed, this, &DocumentViewerDialog::_schedule);
    // A message may arrive from work still under way after the dialog was hidden, and then it is
    // dropped.
    connect(_state, &DocumentViewerState::message, this, [this](const QString &text) {
        if (isVisible())
            showSnackBar(this, text);
    });
    connect(_state, &DocumentViewerState::highlightStarted, this, [this] {
        // The highlight's time counts from this signal and not from the opening, so a slow load
        // does not use it up.
        _highlightTimer->start();
        // After the next frame, once the sections are laid out.
        QTimer::singleShot(0, this, &DocumentViewerDialog::_scrollToTarget);
    });
    fitLargeDialog(this, host);
    // Called directly, ahead of the load, so the dialog opens with its waiting title and ring
    // instead of standing empty until the first change.
    _rebuild();
    runDetached(_state->load(), "document");
}

bool DocumentViewerDialog::highlightTimerRunning() const { return _highlightTimer->isActive(); }

void DocumentViewerDialog::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // A body stands only for text that is not blank, so an emptied _shownText can't match it and
    // the next _rebuild makes the views again.
    if (event->type() == QEvent::PaletteChange) {
        // The body's colours come from the theme too.
        _shownText.clear();
        _schedule();
    }
}

// Deferred because a change can come out of the click handler of a head button, and _rebuild
// clears those very buttons.
void DocumentViewerDialog::_schedule()
{
    runparts::callSoon(this, _pending, [this] { _rebuild(); });
}

// Ends in one of three ways: a message in the body's place, the old body kept with its tint
// brought up to date, or a new body. The head is remade in all three.
void DocumentViewerDialog::_rebuild()
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const std::optional<Json> &document = _state->document();
    QPointer<DocumentViewerDialog> guard = this;
    // Everything above the body is small and built anew; the body only when its text changes.
    runparts::clear(_headColumn);
    QWidget *head = _head;
    auto *headRow = new QHBoxLayout;
    headRow->setContentsMargins(0, 0, 0, 0);
    headRow->setSpacing(12);
    _headColumn->addLayout(headRow);
    QVBoxLayout *titles = _titles(tokens);
    headRow->addLayout(titles, 1);
    // The lambda sits in a button that outlives this call, so it tests the dialog through the weak
    // pointer.
    QPushButton *close = runparts::iconButton(TrelkIcon::Close, QStringLiteral("Закрыть"), QStringLiteral("document.close"), [guard] {
        if (guard)
            guard->reject();
    }, head);
    close->setObjectName(QStringLiteral("document.close"));
    headRow->addWidget(close, 0, Qt::AlignTop);

    if (document) {
        _addActions(tokens);
        if (_state->contradictions() > 0)
            _headColumn->addWidget(_contradictionsBanner(tokens));
    }

    // Without a document the text is empty too; _bodyMessage tells the two cases apart by looking
    // at the document itself.
    const QString text = document ? json::string(*document, "content_md") : QString();
    QWidget *message = _bodyMessage(tokens, text);
    // Clearing the column takes the old scroll area and box with it. Both pointers are reset so
    // that _lightTarget and _scrollToTarget, which test them, don't reach removed widgets.
    if (message) {
        runparts::clear(_bodyColumn);
        _scroll = nullptr;
        _targetBox = nullptr;
        _shownTarget = -2;
        // The ring has a fixed width and is centred; a label gets no horizontal alignment and so
        // fills the width, which leaves a long error room to be read.
        _bodyColumn->addWidget(message, 0, Qt::AlignTop | (qobject_cast<QProgressBar *>(message) ? Qt::AlignHCenter : Qt::Alignment()));
        _bodyColumn->addStretch(1);
        return;
    }
    // Keeping the body keeps the reader's scroll position. After an approval that changes just the
    // status, for example, text and target are equal, so only the head is new.
    if (_scroll && text == _shownText && _state->target() == _shownTarget) {
        _lightTarget(_state->highlight());
        return;
    }
    _buildBody(text);
}

// The title, the status, the gate's line and the critic's chip.
QVBoxLayout *DocumentViewerDialog::_titles(const TrelkTokens &tokens)
{
    // Runs before the document has arrived as well: the title then says that it is loading and the
    // status line is left out, while the gate's line needs just the options and shows from the
    // start.
    const std::optional<Json> &document = _state->document();
    QPointer<DocumentViewerDialog> guard = this;
    QWidget *head = _head;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    QLabel *title = plainLabel(document ? json::string(*document, "title") : QStringLiteral("Загрузка…"), 22, head);
    title->setObjectName(QStringLiteral("viewerTitle"));
    title->setFont(sizedFont(title->font(), 22, QFont::Bold));
    titles->addWidget(title);
    if (document) {
        QLabel *status = plainLabel(docStatusLabel(json::string(*document, "status")) + QStringLiteral(" · v") + docVersionText(*document), 13, head);
        status->setObjectName(QStringLiteral("viewerStatus"));
        status->setStyleSheet(QStringLiteral("color: %1;").arg(tokens.accent().name()));
        titles->addWidget(status);
    }
    if (const std::optional<Json> &gate = _state->options().gate) {
        QLabel *gateLine = plainLabel(QStringLiteral("для перехода на «") + json::string(*gate, "stage_name") + QStringLiteral("» документ ")
                                          + (_state->gateStatus() == QLatin1String("signed") ? QStringLiteral("подписывают")
                                                                                             : QStringLiteral("утверждает команда")),
                                      14, head);
        gateLine->setObjectName(QStringLiteral("viewerGate"));
        gateLine->setStyleSheet(QStringLiteral("color: %1;").arg(tokens.muted().name()));
        titles->addWidget(gateLine);
    }
    // The chip is drawn by a hook, which may also return null; an absent critic record is passed
    // as an empty Json. A click comes back to _critic, which opens the critic's own dialog.
    if (_state->criticShown() && hooks().criticChip.installed()) {
        QWidget *chip = hooks().criticChip(_state->critic().value_or(Json()), Telemetry::on(QStringLiteral("document.critic"), [guard] {
                                               if (guard)
                                                   runDetached(guard->_critic(), "document critic");
                                           }),
                                           head);
        if (chip)
            titles->addWidget(chip, 0, Qt::AlignLeft);
    }
    return titles;
}

// The buttons of what the user may do with the document, or the hint why signing waits.
void DocumentViewerDialog::_addActions(const TrelkTokens &tokens)
{
    // Two weak pointers for two kinds of action: editing needs the dialog, which opens the editor,
    // while approving and signing need only the state. The buttons are made disabled while the
    // state is busy, and the rebuild after a change makes them afresh.
    QPointer<DocumentViewerDialog> guard = this;
    QPointer<DocumentViewerState> state = _state;
    QWidget *head = _head;
    const bool busy = _state->busy();
    QList<QPushButton *> buttons;
    if (_state->offersEdit()) {
        QPushButton *edit = viewerButton(QStringLiteral("Править"), QStringLiteral("document.edit"), [guard] {
            if (guard)
                runDetached(guard->_edit(), "document edit");
        }, !busy, this, "outlined");
        edit->setIcon(trelkIcon(TrelkIcon::Document, tokens.accent(), 18));
        buttons << edit;
    }
    if (_state->offersApprove())
        buttons << viewerButton(QStringLiteral("✓ Утвердить"), QStringLiteral("document.approve"), [state] {
            // Filled marks the main step. When the gate asks for a signature, approving is not the
            // goal, so its button is only outlined.
            if (state)
                runDetached(state->act(DocumentViewerState::Act::approve), "document approval");
        }, !busy, this, _state->gateStatus() == QLatin1String("signed") ? "outlined" : "filled");
    if (_state->offersToSign())
        buttons << viewerButton(QStringLiteral("✍ На подпись"), QStringLiteral("document.to-sign"), [state] {
            if (state)
                runDetached(state->act(DocumentViewerState::Act::toSign), "document to signature");
        }, !busy, this, "filled");
    QLabel *hint = nullptr;
    if (_state->offersSigning()) {
        // A blocked signature never gives a button: the hint takes its place, or nothing at all
        // when the hint is empty.
        if (_state->signBlocked()) {
            if (!_state->signHint().isEmpty()) {
                hint = plainLabel(_state->signHint(), 14, this);
                hint->setObjectName(QStringLiteral("viewerSignHint"));
                hint->setStyleSheet(QStringLiteral("color: %1;").arg(tokens.controlBorder().name()));
            }
        } else {
            buttons << viewerButton(_state->signLabel(), QStringLiteral("document.sign"), [state] {
                if (state)
                    runDetached(state->act(DocumentViewerState::Act::sign), "document signature");
            }, !busy, this, "outlined");
        }
    }
    // An empty list adds no row, so the head's spacing shows no gap for it. The hint goes below
    // the buttons, not among them.
    if (!buttons.isEmpty())
        _headColumn->addWidget(flowRow(buttons, head));
    if (hint)
        _headColumn->addWidget(hint);
}

// Made by _rebuild only for a count above zero, so the sentence never speaks of none. The fill is
// the danger colour at an alpha of 15 out of 255, about 6 percent.
QWidget *DocumentViewerDialog::_contradictionsBanner(const TrelkTokens &tokens)
{
    QPointer<DocumentViewerDialog> guard = this;
    QWidget *banner = new QWidget(this);
    banner->setObjectName(QStringLiteral("viewerContradictions"));
    banner->setAttribute(Qt::WA_StyledBackground);
    const QColor red = TrelkTokens::danger();
    banner->setStyleSheet(QStringLiteral("QWidget#viewerContradictions { background: rgba(%1, %2, %3, 15); border-radius: 8px; }")
                              .arg(red.red())
                              .arg(red.green())
                              .arg(red.blue()));
    auto *line = new QHBoxLayout(banner);
    line->setContentsMargins(12, 10, 12, 10);
    line->setSpacing(10);
    line->addWidget(runparts::iconLabel(TrelkIcon::Warning, tokens.dangerText(), banner, 18), 0, Qt::AlignTop);
    QLabel *text = plainLabel(QStringLiteral("Документ противоречит ответам заказчика: ") + QString::number(_state->contradictions())
                                  + QStringLiteral(". Решите — исправить, уточнить у заказчика или оставить с пояснением."),
                              13, banner);
    text->setObjectName(QStringLiteral("viewerContradictionsText"));
    line->addWidget(text, 1);
    QPushButton *sort = viewerButton(QStringLiteral("Разобрать"), QStringLiteral("document.contradictions"),
                                     std::function<void()>([guard] {
                                         if (guard)
                                             runDetached(guard->_contradictions(), "document contradictions");
                                     }),
                                     true, banner, "outlined");
    line->addWidget(sort, 0, Qt::AlignVCenter);
    return banner;
}

// What stands in the body's place: the error, the loading ring or the empty document's line.
QWidget *DocumentViewerDialog::_bodyMessage(const TrelkTokens &tokens, const QString &text)
{
    // The order matters. An error comes first and hides even a loaded document, a missing document
    // is still loading, and text of nothing but whitespace counts as empty. Null tells _rebuild
    // that there is a body to show.
    const std::optional<Json> &document = _state->document();
    QWidget *message = nullptr;
    if (!_state->error().isEmpty()) {
        QLabel *error = plainLabel(_state->error(), 14, this);
        error->setObjectName(QStringLiteral("viewerError"));
        error->setStyleSheet(QStringLiteral("color: %1;").arg(tokens.dangerText().name()));
        // Lets the user mark and copy the error's wording.
        error->setTextInteractionFlags(Qt::TextSelectableByMouse);
        message = error;
    } else if (!document) {
        auto *ring = new QProgressBar(this);
        ring->setObjectName(QStringLiteral("viewerLoading"));
        // Equal bounds of 0 turn QProgressBar into a busy indicator with no percentage.
        ring->setRange(0, 0);
        ring->setTextVisible(false);
        ring->setFixedWidth(160);
        message = ring;
    } else if (text.trimmed().isEmpty()) {
        QLabel *empty = plainLabel(QStringLiteral("Документ пока пустой."), 14, this);
        empty->setObjectName(QStringLiteral("viewerEmpty"));
        empty->setStyleSheet(QStringLiteral("color: %1;").arg(tokens.muted().name()));
        message = empty;
    }
    return message;
}

// The document's sections, the target one in a box of its own.
void DocumentViewerDialog::_buildBody(const QString &text)
{
    runparts::clear(_bodyColumn);
    _targetBox = nullptr;
    // Records what this body stands for; _rebuild compares against both values to decide whether
    // it can stay.
    _shownText = text;
    _shownTarget = _state->target();
    _scroll = new QScrollArea(_bodyHost);
    _scroll->setObjectName(QStringLiteral("viewerBody"));
    // The content follows the viewport's width, and with the horizontal bar off long text has to
    // wrap within it.
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    auto *sections = new QVBoxLayout(content);
    sections->setContentsMargins(0, 8, 0, 8);
    sections->setSpacing(8);
    // At most three views whatever the count of sections: the text before the asked-for section, the
    // section in its box, the text after it. One view lays out only what is on screen, so a document
    // of ten thousand sections opens as fast as one of thirty.
    const QList<DocSection> &parts = _state->sections();
    const int target = _state->target();
    // Ends each part with a line break, so a heading that opens the next part starts on its own
    // line: "# A" and "# B" join as two headings instead of one line "# A# B".
    const auto joined = [&parts](int from, int to) {
        QString text;
        for (int i = from; i < to; ++i) {
            text += parts[i].text;
            if (!text.endsWith(QLatin1Char('\n')))
                text += QLatin1Char('\n');
        }
        return text;
    };
    // A target outside the list counts as none, and the whole text goes into the first view. Of
    // ten sections with target 3, the first view takes 0 to 2, the box 3 and the last view 4 to 9;
    // target 0 has no view before the box and target 9 none after it.
    const bool boxed = target >= 0 && target < parts.size();
    const int before = boxed ? target : int(parts.size());
    if (before > 0)
        sections->addWidget(new MarkdownView(joined(0, before), content));
    if (boxed) {
        auto *box = new QWidget(content);
        box->setObjectName(QStringLiteral("sectionTarget"));
        box->setAttribute(Qt::WA_StyledBackground);
        auto *inner = new QVBoxLayout(box);
        inner->setContentsMargins(6, 0, 6, 0);
        inner->addWidget(new MarkdownView(parts[target].text, box));
        sections->addWidget(box);
        _targetBox = box;
        if (target + 1 < parts.size())
            sections->addWidget(new MarkdownView(joined(target + 1, int(parts.size())), content));
    }
    // Takes up the spare height, so a short document stays at the top.
    sections->addStretch(1);
    _scroll->setWidget(content);
    _bodyColumn->addWidget(_scroll, 1);
    _lightTarget(_state->highlight());
}

// Without a box there is nothing to tint. Otherwise the fade starts from the opacity reached so
// far: a highlight switched off at 0.1 sinks from 0.1 and does not jump to 0.18 first.
void DocumentViewerDialog::_lightTarget(bool on)
{
    if (!_targetBox)
        return;
    const double target = on ? 0.18 : 0.0;
    const double from = _fade->currentValue().isValid() ? _fade->currentValue().toDouble() : 0.0;
    // A fade already heading for this value is left alone, or every rebuild would start it over.
    // Adding 1 to both sides is needed because qFuzzyCompare is unreliable near 0. Before the
    // first fade there is no end value, and the test is passed over.
    if (_fade->endValue().isValid() && qFuzzyCompare(_fade->endValue().toDouble() + 1, target + 1))
        return;
    _fade->stop();
    _fade->setStartValue(from);
    _fade->setEndValue(target);
    _fade->start();
}

// Runs a moment after the signal, by which time a message may have replaced the body, hence the
// test.
void DocumentViewerDialog::_scrollToTarget()
{
    if (!_scroll || !_targetBox)
        return;
    QScrollBar *bar = _scroll->verticalScrollBar();
    auto *slide = new QPropertyAnimation(bar, "value", this);
    slide->setDuration(viewerScrollMs);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    slide->setStartValue(bar->value());
    // The box's y is measured within the content, the same scale as the bar's value. A box at 5000
    // with a maximum of 4200 scrolls to 4200, as far as the bar goes.
    slide->setEndValue(std::min(bar->maximum(), _targetBox->y()));
    // Each call makes a new animation; this policy deletes it at the end, so they don't gather
    // under the dialog.
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

// The editor takes the document by value, so typing there leaves the state's record as it is. An
// empty result means closed without saving, and then there is nothing to report or reload.
QCoro::Task<void> DocumentViewerDialog::_edit()
{
    if (!_state->document())
        co_return;
    QPointer<DocumentViewerDialog> self = this;
    auto editing = showDocumentEditor(_navigator, _state->projectId(), *_state->document());
    const std::optional<Json> saved = co_await std::move(editing);
    // The dialog is tested first: after the wait even showSnackBar would use a destroyed object.
    if (!self || !saved)
        co_return;
    showSnackBar(this, QStringLiteral("Сохранено: v") + json::asText(json::field(*saved, "version")));
    auto reloading = _state->changed();
    co_await std::move(reloading);
}

QCoro::Task<void> DocumentViewerDialog::_contradictions()
{
    if (!_state->document())
        co_return;
    QPointer<DocumentViewerDialog> self = this;
    // A copy, because the label is added just for the contradictions dialog and must not get into
    // the state's record.
    Json document = *_state->document();
    document["label"] = json::str(json::string(document, "title"));
    auto showing = showContradictions(_navigator, _state->projectId(), document);
    const bool changed = co_await std::move(showing);
    if (!self || !changed)
        co_return;
    auto reloading = _state->changed();
    co_await std::move(reloading);
}

QCoro::Task<void> DocumentViewerDialog::_critic()
{
    // Asked again here although the chip has its own hook: one of the two may be installed without
    // the other.
    if (!hooks().showCritic.installed())
        co_return;
    QPointer<DocumentViewerDialog> self = this;
    // The dialog is told through criticMayEdit whether its user may change anything; its answer
    // then says whether something did change.
    auto showing = hooks().showCritic(_navigator, _state->projectId(), _state->documentId(), _state->criticMayEdit());
    const bool changed = co_await std::move(showing);
    if (!self || !changed)
        co_return;
    auto reloading = _state->changed();
    co_await std::move(reloading);
}

QCoro::Task<void> showDocumentViewer(Navigator *navigator, QString projectId, QString documentId, DocumentViewerOptions options)
{
    // Without a navigator there is nowhere to show the dialog, so the call ends before one is
    // created.
    if (!navigator)
        co_return;
    auto *dialog = new DocumentViewerDialog(std::move(projectId), std::move(documentId), std::move(options), navigator, hostWindow(navigator));
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("document")));
    // The caller's await lasts as long as the navigator's showing of the dialog, so code after it
    // can count on the viewing being over.
    co_await std::move(showing);
}
