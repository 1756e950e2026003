/*
 * Shows the contradictions of a document as cards and passes each button press to the state
 * object, which talks to the platform. Control runs in a loop: a button starts a coroutine of the
 * state, the state signals a change, and the dialog compares a key of the list and the running
 * work with what it last drew, rebuilding the cards only when they differ. The entry coroutine
 * creates state and dialog, wires the state's prompt, editor and snack bar callbacks, and only
 * then starts loading. The dialog owns the state, so button handlers reach it through guarded
 * pointers.
 */
#include "ui/wizard/contradictions_dialog.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "services/shell/error_info.h"
#include "ui/common/app_style.h"
#include "ui/common/error_notice.h"
#include "ui/common/flow_layout.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/common/scroll_content.h"
#include "ui/common/snack_bar.h"
#include "ui/local_run/run_panel_parts.h"
#include "ui/wizard/doc_block_parts.h"
#include "ui/wizard/wizard_cards.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// "open" and "answered" share a colour because both wait for the user's decision. A state not
// listed here still gets a neutral colour, so a new one does not break the card.
QColor contradictionColour(const QString &state)
{
    if (state == QLatin1String("open") || state == QLatin1String("answered"))
        return wizard::waiting;
    if (state == QLatin1String("fixing"))
        return wizard::current;
    if (state == QLatin1String("asked"))
        return wizard::warning;
    if (state == QLatin1String("accepted") || state == QLatin1String("resolved"))
        return wizard::done;
    return wizard::other;
}

QLabel *contradictionLine(const QString &text, QWidget *parent, const QColor &colour = QColor(), bool bold = false)
{
    return docparts::selectable(text, parent, 13, colour, bold ? QFont::DemiBold : QFont::Normal);
}

QLabel *contradictionMuted(const QString &text, QWidget *parent)
{
    QLabel *label = docparts::muted(text, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A rounded frame in one colour.
class ContradictionFrame : public QFrame {
public:
    // The colour is fixed at construction; a change of theme is followed by building new frames,
    // not by recolouring these.
    ContradictionFrame(QColor border, QWidget *parent) : QFrame(parent), _border(border) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(_border, 1));
        painter.setBrush(Qt::NoBrush);
        // A 1 px pen is centred on its path, so the half-pixel inset keeps the whole line inside
        // the widget: at a width of 100 the path runs from 0.5 to 99.5 and the stroke covers 0 to
        // 100.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    QColor _border;
};

} // namespace

ContradictionsDialog::ContradictionsDialog(ContradictionsDialogState *state, QWidget *parent) : QDialog(parent), _state(state)
{
    // The dialog takes the state over, whoever created it, so the state is deleted together with
    // the dialog and needs no delete of its own.
    _state->setParent(this);
    QVBoxLayout *column = docparts::dialogColumn(this, QStringLiteral("contradictions"), QStringLiteral("Противоречия ответам заказчика · ") + _state->label(), 8);
    column->addWidget(contradictionMuted(QStringLiteral("Проверка новой версии нашла, где документ разошёлся с ответами заказчика из интервью. Решите по каждому: "
                                                        "исправить документ, уточнить у заказчика или оставить как есть с пояснением."),
                                         this));
    // Stays empty here; each rebuild puts in the "fix all" row, the note about a running fix, or
    // nothing.
    _fixHolder = new QVBoxLayout;
    _fixHolder->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_fixHolder);
    _error = new ErrorNotice(this);
    _error->setObjectName(QStringLiteral("contradictions.error"));
    _error->setCompact(true);
    _error->hide();
    column->addWidget(_error);

    _content = new QStackedWidget(this);
    _waiting = new QWidget(_content);
    auto *waitingColumn = new QVBoxLayout(_waiting);
    waitingColumn->addStretch(1);
    waitingColumn->addWidget(runparts::spinner(_waiting), 0, Qt::AlignHCenter);
    waitingColumn->addStretch(1);
    _empty = docparts::line(QStringLiteral("Противоречий нет"), _content, 14);
    _empty->setObjectName(QStringLiteral("contradictions.empty"));
    _empty->setAlignment(Qt::AlignCenter);
    auto *scrollPage = new QWidget(_content);
    _scroll = fillWithScroll(scrollPage);
    _scroll->setObjectName(QStringLiteral("contradictions.list"));
    _content->addWidget(_waiting);
    _content->addWidget(_empty);
    _content->addWidget(scrollPage);
    // With the vertical hint ignored, a long list cannot push the fixed-size window's other rows
    // out: the stack takes the height left over and scrolls, down to the 60 px minimum.
    _content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    _content->setMinimumHeight(60);
    column->addWidget(_content, 1);

    _allResolved = contradictionLine(QStringLiteral("✓ Все противоречия решены"), this, wizard::done);
    _allResolved->setObjectName(QStringLiteral("contradictions.all-resolved"));
    column->addWidget(_allResolved);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    // The handler holds a QPointer because it belongs to a button, and the state may already be
    // gone when it runs.
    const QPointer<ContradictionsDialogState> guard(_state);
    QPushButton *refresh = docparts::button(QStringLiteral("Обновить"), QStringLiteral("contradictions.refresh"), [guard] {
        if (guard)
            runDetached(guard->_load(), "contradictions refresh");
    }, true, this, "text");
    refresh->setObjectName(QStringLiteral("contradictions.refresh"));
    QPushButton *finish = docparts::button(QStringLiteral("Готово"), QStringLiteral("contradictions.done"), [this] { accept(); }, true, this, "filled");
    finish->setObjectName(QStringLiteral("contradictions.done"));
    buttons->addWidget(refresh);
    buttons->addWidget(finish);
    column->addLayout(buttons);

    setFixedSize(720, 520);
    // Connected before the first refresh, which then draws whatever the state holds at this
    // moment: the spinner page if nothing has loaded.
    connect(_state, &Notifier::changed, this, [this] { _refresh(); });
    _refresh();
}

// accept(), reject() and Escape all end up in done(), so this is the one place that stops the
// polling. The state is closed before the base class announces the result.
void ContradictionsDialog::done(int result)
{
    _state->close();
    QDialog::done(result);
}

void ContradictionsDialog::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // The cards' colours follow the theme: lay them out again, after the restyle.
        _shown.clear();
        // The zero timer lets the running restyle finish first. Several palette changes in a row
        // cost one rebuild: the first timer redraws and stores the key, and the next finds it
        // unchanged.
        const QPointer<ContradictionsDialog> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->_refresh();
        });
    }
}

// Brings the view in line with the state on each change signal. The error and the "all resolved"
// line are updated every time because they are not part of the key; the cards are rebuilt only
// when the key differs, which spares the scroll position and the buttons during polls that bring
// nothing new.
void ContradictionsDialog::_refresh()
{
    if (!_state->error().isEmpty()) {
        _error->setError(ErrorSubject::fromText(_state->error()));
        _error->show();
    } else {
        _error->hide();
    }
    const std::optional<QList<Json>> &items = _state->items();
    _allResolved->setVisible(_state->allResolved());
    Json shown = Json::array();
    if (items)
        for (const Json &item : *items)
            shown.push_back(item);
    QString running = _state->busy(QStringLiteral("all")) ? QStringLiteral("all") : QString();
    if (items)
        for (const Json &item : *items)
            if (const QString id = json::asText(json::field(item, "id")); _state->busy(id))
                running += QLatin1Char(',') + id;
    // The key joins the dumped list and the busy work. Before a load it is "-|", an empty list
    // gives "[]|", and a list whose item 7 is being decided ends in "|,7". The "|" is in every
    // key, so an emptied _shown matches none and forces a rebuild.
    const QString key = (items ? QString::fromUtf8(json::dump(shown)) : QStringLiteral("-")) + QLatin1Char('|') + running;
    if (key == _shown)
        return;
    // Stored before the rebuild, so a refresh set off while the cards are being laid out finds the
    // key current and returns.
    _shown = key;
    _rebuild();
}

// Draws the fix row first, then picks one of three pages: spinner, empty message or cards.
// Everything is built anew from the state, with no card reused, so a card needs no code for
// updating itself.
void ContradictionsDialog::_rebuild()
{
    const QPointer<ContradictionsDialogState> state(_state);
    runparts::clear(_fixHolder);
    // A running fix takes precedence over the "fix all" button, so no second fix can be started
    // from this row.
    if (_state->fixing()) {
        QLabel *note = contradictionLine(QStringLiteral("ИИ правит документ. Новые правки — после него: две правки от одной редакции затёрли бы друг друга. Список обновится сам."),
                                         this, wizard::current);
        note->setObjectName(QStringLiteral("contradictions.fixing"));
        _fixHolder->addWidget(note);
        // Shown with the cards, not a turn of the event loop after them.
        note->show();
    } else if (_state->toFix() > 1) {
        auto *row = new QWidget(this);
        auto *flow = new FlowLayout(row, 8);
        flow->setCentred(true);
        flow->setContentsMargins(0, 0, 0, 0);
        QPushButton *all = docparts::button(QStringLiteral("Исправить все ИИ (") + QString::number(_state->toFix()) + QLatin1Char(')'),
                                            QStringLiteral("contradictions.fix-all"), [state] {
                                                if (state)
                                                    runDetached(state->_fixAll(), "contradictions fix all");
                                            }, !_state->anyBusy(), row, "tonal");
        all->setObjectName(QStringLiteral("contradictions.fix-all"));
        flow->addWidget(all);
        QLabel *aside = contradictionMuted(QStringLiteral("одной правкой — одна новая версия документа"), row);
        aside->setWordWrap(false);
        flow->addWidget(aside);
        _fixHolder->addWidget(row);
        row->show();
    }

    const std::optional<QList<Json>> &items = _state->items();
    // No list means that no load has succeeded yet, which is different from a loaded list with
    // nothing in it.
    if (!items) {
        _content->setCurrentWidget(_waiting);
        return;
    }
    if (items->isEmpty()) {
        _content->setCurrentWidget(_empty);
        return;
    }
    ScrollContent content(_scroll);
    content.column()->setContentsMargins(0, 4, 4, 4);
    content.column()->setSpacing(8);
    for (const Json &item : *items)
        content.column()->addWidget(_item(item, content.widget()));
    content.column()->addStretch(1);
    // takeWidget() hands the old cards over to the caller, so they must be deleted here. The
    // deletion is deferred because a rebuild can start from a click on a button inside those very
    // cards, and deleting it at once would pull the button from under its own handler.
    if (QWidget *old = _scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    content.show();
    // Index 2 is the scroll page, the third one added in the constructor; the order of the
    // addWidget calls there must stay the same.
    _content->setCurrentIndex(2);
}

// Builds one card from top to bottom: question and state, the texts that matter in that state,
// then either a progress bar or the buttons the state permits. It only reads the item, and missing
// optional texts leave no empty line behind.
QWidget *ContradictionsDialog::_item(const Json &item, QWidget *parent)
{
    const QString state = json::string(item, "state");
    const QString id = json::asText(json::field(item, "id"));
    const bool resolved = state == QLatin1String("resolved");
    QColor border = contradictionColour(state);
    border.setAlphaF(0.4);
    // A resolved card steps back: a plain theme border instead of the state's colour, and the
    // whole card faded. The border is read from the palette now, which is why a palette change
    // must rebuild the cards.
    if (resolved)
        border = TrelkTokens::of(palette()).border();
    auto *card = new ContradictionFrame(border, parent);
    card->setObjectName(QStringLiteral("contradictions.item"));
    card->setProperty("contradiction", id);
    if (resolved) {
        auto *faded = new QGraphicsOpacityEffect(card);
        faded->setOpacity(0.6);
        card->setGraphicsEffect(faded);
    }
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(4);

    auto *head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(contradictionLine(json::asText(json::field(item, "question")), card, QColor(), true), 1);
    QLabel *label = contradictionLine(ContradictionsDialogState::stateLabel(state), card, contradictionColour(state));
    label->setObjectName(QStringLiteral("contradictions.state"));
    label->setWordWrap(false);
    head->addWidget(label, 0, Qt::AlignTop);
    column->addLayout(head);
    if (const QString answer = json::asText(json::field(item, "answer")); !answer.isEmpty())
        column->addWidget(contradictionLine(QStringLiteral("Заказчик ответил: ") + answer, card));
    column->addWidget(contradictionMuted(QStringLiteral("В документе: ") + json::asText(json::field(item, "explanation")), card));
    // The question put to the customer is shown while the answer is awaited and once it has come;
    // the clarification below exists only in the second case.
    if (state == QLatin1String("answered") || state == QLatin1String("asked"))
        column->addWidget(contradictionMuted(QStringLiteral("Вопрос в интервью: ") + json::asText(json::field(item, "asked_text")), card));
    if (state == QLatin1String("answered"))
        column->addWidget(contradictionLine(QStringLiteral("Заказчик уточнил: ") + json::asText(json::field(item, "clarified")), card, QColor(), true));
    if (const QString note = json::asText(json::field(item, "note")); !note.isEmpty()) {
        const QString by = json::asText(json::field(item, "decided_by"));
        // The same note field reads as a justification on an accepted item and as a plain remark
        // elsewhere. The author is added after a dash only when known.
        column->addWidget(contradictionLine((state == QLatin1String("accepted") ? QStringLiteral("Почему документ прав") : QStringLiteral("Заметка"))
                                                + QStringLiteral(": ") + note + (by.isEmpty() ? QString() : QStringLiteral(" — ") + by),
                                            card));
    }

    // A "fix all" covers just the open and answered items, so only those cards show its progress.
    // An accepted card, for example, keeps its usual look while it runs.
    const bool toSettle = state == QLatin1String("open") || state == QLatin1String("answered");
    const bool all = _state->busy(QStringLiteral("all"));
    if (_state->busy(id) || (all && toSettle)) {
        QWidget *bar = runparts::busyBar(card);
        bar->setObjectName(QStringLiteral("contradictions.progress"));
        column->addSpacing(4);
        column->addWidget(bar);
        // Returning here leaves a busy card without buttons, so its decision cannot be sent twice
        // from the view.
        return card;
    }
    const QPointer<ContradictionsDialogState> guard(_state);
    QList<QPushButton *> buttons;
    // Collects the buttons for the row below. It captures the list by reference and must not
    // outlive this call; the click handlers passed in capture their own copies.
    const auto add = [&buttons, card](const QString &title, const QString &action, std::function<void()> run, bool enabled) {
        QPushButton *button = docparts::button(title, action, std::move(run), enabled, card, "outlined");
        button->setObjectName(action);
        buttons << button;
        return button;
    };
    if (toSettle) {
        // A fix needs the document to itself, so it waits for any running fix or decision. The
        // other choices stay enabled.
        const bool mayFix = !_state->fixing() && !_state->anyBusy();
        // The item is captured by value: a later load replaces the state's list, and a reference
        // into it would dangle.
        QPushButton *fix = add(QStringLiteral("Исправить ИИ"), QStringLiteral("contradictions.fix-ai"), [guard, item] {
            if (guard)
                runDetached(guard->_decide(item, QStringLiteral("fix")), "contradiction fix");
        }, mayFix);
        if (!mayFix)
            setPlainToolTip(fix, QStringLiteral("ИИ правит документ — дождитесь новой версии"));
        add(QStringLiteral("Править вручную"), QStringLiteral("contradictions.edit"), [guard] {
            if (guard)
                runDetached(guard->_edit(), "contradiction edit");
        }, true);
        // An answered item has already been through the interview, so the question is offered only
        // for an open one.
        if (state == QLatin1String("open"))
            add(QStringLiteral("Спросить заказчика"), QStringLiteral("contradictions.ask-customer"), [guard, item] {
                if (guard)
                    runDetached(guard->_ask(item), "contradiction ask");
            }, true);
        add(QStringLiteral("Документ прав"), QStringLiteral("contradictions.accept"), [guard, item] {
            if (guard)
                runDetached(guard->_accept(item), "contradiction accept");
        }, true);
    } else if (state == QLatin1String("asked") || state == QLatin1String("accepted")) {
        add(QStringLiteral("Вернуть на решение"), QStringLiteral("contradictions.reopen"), [guard, item] {
            if (guard)
                runDetached(guard->_decide(item, QStringLiteral("reopen")), "contradiction reopen");
        }, true);
    }
    if (!buttons.isEmpty())
        column->addWidget(flowRow(buttons, card, 4));
    return card;
}

// Builds a text prompt from the given description and suspends until it closes. The text is copied
// into a shared result by the confirming button, since the dialog's field may be gone when the
// coroutine resumes.
QCoro::Task<std::optional<QString>> showContradictionPrompt(Navigator *navigator, ContradictionPrompt prompt)
{
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new QDialog;
    QVBoxLayout *column = docparts::dialogColumn(dialog, prompt.name, prompt.title, 8);
    dialog->setFixedWidth(520);
    auto *field = new QPlainTextEdit(prompt.initialText, dialog);
    field->setObjectName(QStringLiteral("contradiction-text.field"));
    field->setPlaceholderText(prompt.label);
    field->setFont(sizedFont(field->font(), 13));
    field->setTabChangesFocus(true);
    if (!prompt.presets.isEmpty()) {
        QList<QPushButton *> chips;
        for (const QString &preset : prompt.presets) {
            // A preset replaces the whole text, including anything typed, and can then be edited
            // like any other input.
            QPushButton *chip = docparts::button(preset, QStringLiteral("contradiction-text.preset"), [field, preset] { field->setPlainText(preset); }, true,
                                                 dialog, "outlined");
            chip->setObjectName(QStringLiteral("contradiction-text.preset"));
            chips << chip;
        }
        column->addWidget(flowRow(chips, dialog));
    }
    column->addWidget(docparts::line(prompt.label, dialog, 12));
    // Three lines at first, growing with the text up to eight.
    const int line = field->fontMetrics().lineSpacing();
    const auto fit = [field, line] {
        // For a plain text edit the document's height is counted in lines, not pixels. With a line
        // of 17 px, one line of text is raised to 3 and gives 3 * 17 + 16 = 67 px, while twelve
        // lines are held at 8 and give 152 px.
        const int lines = std::clamp(int(field->document()->size().height()), 3, 8);
        field->setFixedHeight(lines * line + 16);
    };
    fit();
    column->addWidget(field);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    QPushButton *cancel = docparts::button(QStringLiteral("Отмена"), QStringLiteral("contradiction-text.cancel"), [dialog] { dialog->reject(); }, true, dialog);
    auto result = std::make_shared<std::optional<QString>>();
    QPushButton *ok = docparts::button(prompt.okLabel, QStringLiteral("contradiction-text.ok"), [dialog, field, result] {
        *result = field->toPlainText().trimmed();
        dialog->accept();
    }, true, dialog, "filled");
    ok->setObjectName(QStringLiteral("contradiction-text.ok"));
    row->addWidget(cancel);
    row->addWidget(ok);
    column->addSpacing(6);
    column->addLayout(row);
    const bool optional = prompt.optional;
    // Uses the same trimming as the result, so a required text of spaces alone cannot be
    // confirmed.
    const auto allow = [ok, field, optional] { ok->setEnabled(optional || !field->toPlainText().trimmed().isEmpty()); };
    allow();
    QObject::connect(field, &QPlainTextEdit::textChanged, ok, [allow, fit] {
        allow();
        fit();
    });
    field->setFocus();
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(prompt.name));
    const int closed = co_await std::move(showing);
    // A cancel gives no value, but an optional prompt confirmed with no text gives an empty
    // string. Callers rely on that difference.
    if (closed != QDialog::Accepted)
        co_return std::nullopt;
    co_return *result;
}

// Creates the state and its dialog, connects them to the navigator and waits for the close. The
// order matters: callbacks first, then the change listener, then open(), so that the first load
// finds everything in place.
QCoro::Task<bool> showContradictions(Navigator *navigator, QString projectId, Json document)
{
    if (!navigator)
        co_return false;
    const QPointer<Navigator> at(navigator);
    auto *state = new ContradictionsDialogState(std::move(projectId), std::move(document));
    auto *dialog = new ContradictionsDialog(state);
    const QPointer<ContradictionsDialog> shown(dialog);
    ContradictionsDialogState::Dialogs dialogs;
    // The navigator is held weakly, as the callbacks live in the state. If it is gone, data()
    // gives null and the prompt returns as if cancelled.
    dialogs.prompt = [at](ContradictionPrompt prompt) { return showContradictionPrompt(at.data(), std::move(prompt)); };
    const QString project = state->projectId();
    dialogs.edit = [at, project](Json fetched) -> QCoro::Task<std::optional<Json>> {
        // With no editor installed the callback still has to return a task, so a small coroutine
        // gives "nothing saved" at once. It captures nothing and so does not depend on the
        // temporary lambda.
        if (!ContradictionsDialogState::hooks().editDocument.installed())
            return []() -> QCoro::Task<std::optional<Json>> { co_return std::nullopt; }();
        return ContradictionsDialogState::hooks().editDocument(at.data(), project, std::move(fetched));
    };
    // The message appears on the dialog itself and is dropped if the dialog has gone by then.
    dialogs.snack = [shown](QString text) {
        if (shown)
            showSnackBar(shown, text);
    };
    state->setDialogs(std::move(dialogs));
    // The result is what the state knew when the dialog closed, however it was closed.
    auto changed = std::make_shared<bool>(false);
    // The state is deleted with the dialog, so the flag is copied out on each change instead of
    // being read after the wait.
    QObject::connect(state, &Notifier::changed, dialog, [state, changed] { *changed = state->changed(); });
    state->open();
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("contradictions")));
    co_await std::move(showing);
    co_return *changed;
}
