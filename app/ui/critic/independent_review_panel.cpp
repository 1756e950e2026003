/*
 * Draws the independent review panel, the control that picks a project's code review mode, and the
 * dialog that asks for a written reason. Panel and control follow one pattern: each adopts a state
 * object, builds its widgets once, and copies the state into them in refresh() whenever the state
 * reports a change. Clicks go back to the state as detached coroutines, so widgets do not hold
 * results of their own. The panel's state is given two question functions; each shows the reason
 * dialog and yields nullopt unless it was confirmed.
 */
#include "ui/critic/independent_review_panel.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/dialog_column.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/keyed_rows.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/wrap_combo_box.h"
#include "ui/critic/critic_card.h"
#include "ui/critic/critic_dialog_parts.h"

#include <QFontMetrics>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Counted as QString::size() counts, in UTF-16 units, so a character outside the basic plane takes
// two.
constexpr int reasonLimit = 3000;

// A range of 0 to 0 makes Qt draw a moving busy bar with no percentage. The callers show and hide
// it with the state's busy flag.
QProgressBar *thinBar(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(3);
    return bar;
}

QLabel *selectable(const QString &text, int pixels, QWidget *parent)
{
    QLabel *label = plainLabel(text, pixels, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Starts empty; refresh() sets the text and hides the label when there is no error. The text can
// be selected so that an error can be copied.
QLabel *redText(QWidget *parent)
{
    auto *label = new CriticText({}, [](const QWidget *) { return criticcolour::red(); }, 13, false, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Shows the dialog and waits for it. The result is nullopt without a navigator, after a cancel, or
// if the dialog was destroyed meanwhile; otherwise it is the trimmed reason. The strings are taken
// by value so that the coroutine owns them across the wait.
QCoro::Task<std::optional<QString>> askReason(Navigator *navigator, QString title, QString label, QString help, QString confirm)
{
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new ReviewReasonDialog(title, label, help, confirm);
    // The dialog can be deleted while the coroutine is suspended. The bare pointer would not show
    // that; the guard turns null and is checked before reason() is read.
    const QPointer<ReviewReasonDialog> guard(dialog);
    // No telemetry name: neither question is a screen of its own.
    auto showing = navigator->showDialog(dialog);
    const int result = co_await std::move(showing);
    if (result != QDialog::Accepted || !guard)
        co_return std::nullopt;
    co_return guard->reason();
}

} // namespace

ReviewReasonDialog::ReviewReasonDialog(const QString &title, const QString &label, const QString &help, const QString &confirm, QWidget *parent)
    : QDialog(parent)
{
    QVBoxLayout *column = dialogColumn(this, QStringLiteral("code-review-reason"), title, 8);
    column->addWidget(criticparts::boldText(label, this, 13));
    _field = new QPlainTextEdit(this);
    _field->setObjectName(QStringLiteral("code-review-reason.text"));
    // Tab moves on to the buttons instead of typing a tab character into the reason.
    _field->setTabChangesFocus(true);
    _field->setFixedWidth(460);
    // Lets the field grow from three to six lines of its own font. With a line spacing of 17, a
    // frame width of 1 and a document margin of 4, `frame` is 2 * (1 + 4) + 4 = 14, so the height
    // runs from 3 * 17 + 14 = 65 to 6 * 17 + 14 = 116.
    const int line = QFontMetrics(_field->font()).lineSpacing();
    const int frame = 2 * (_field->frameWidth() + int(_field->document()->documentMargin())) + 4;
    _field->setMinimumHeight(3 * line + frame);
    _field->setMaximumHeight(6 * line + frame);
    column->addWidget(_field);
    QLabel *helpLine = criticparts::mutedText(help, this, 12);
    helpLine->setFixedWidth(460);
    column->addWidget(helpLine);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), this);
    setStyleRole(cancel, "variant", QStringLiteral("text"));
    _confirm = new QPushButton(confirm, this);
    _confirm->setObjectName(QStringLiteral("code-review-reason.confirm"));
    setStyleRole(_confirm, "variant", QStringLiteral("filled"));
    // The field starts empty and textChanged has not fired yet, so the disabled state must be set
    // by hand.
    _confirm->setEnabled(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(_confirm);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The text is tested again at the click, so accepting does not rest on the button's enabled
    // state alone.
    connect(_confirm, &QPushButton::clicked, this, [this] {
        if (!reason().isEmpty())
            accept();
    });
    connect(_field, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = _field->toPlainText();
        if (text.size() > reasonLimit) {
            // What was typed past the limit goes; the cursor stays where the text now ends.
            QTextCursor cursor = _field->textCursor();
            // The cut is made at the end of the text, wherever the typing was: with 2995
            // characters and 10 more put in at the start, the last 5 go.
            cursor.setPosition(reasonLimit);
            cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            // Removing text fires textChanged again from inside this handler. The nested run finds
            // exactly reasonLimit characters and skips this branch, so it does not repeat.
            cursor.removeSelectedText();
            // textCursor() returned a copy; the field's own cursor moves only when it is set back.
            _field->setTextCursor(cursor);
        }
        // Spaces and line breaks alone keep the button off, because reason() trims them.
        _confirm->setEnabled(!reason().isEmpty());
    });
    _field->setFocus();
}

// Trimmed here so that the button, the click check and the returned value agree: "  ok " counts
// and is returned as "ok".
QString ReviewReasonDialog::reason() const { return _field->toPlainText().trimmed(); }

QCoro::Task<std::optional<QString>> requestEpicAcceptance(Navigator *navigator)
{
    return askReason(navigator, QStringLiteral("Принять проверенный эпик?"), QStringLiteral("Результат ручных проверок"),
                     QStringLiteral("Что проверили на этом коммите, или почему ручных критериев нет"), QStringLiteral("Принять эпик"));
}

// The same path as requestEpicAcceptance() with other wording, so here too nullopt means that
// nothing was confirmed.
QCoro::Task<std::optional<QString>> requestCodeReviewOverride(Navigator *navigator)
{
    return askReason(navigator, QStringLiteral("Принять вопреки результату критика?"), QStringLiteral("Основание решения"),
                     QStringLiteral("Причина попадёт в журнал. Обязательные тесты остаются в силе."), QStringLiteral("Подтвердить решение"));
}

// The lambdas call appNavigator() when a question is asked, not when the panel is built, and a
// null navigator then ends in nullopt. The new state has no parent until the other constructor
// adopts it.
IndependentReviewPanel::IndependentReviewPanel(IndependentReviewPanelState::Inputs inputs, QWidget *parent)
    : IndependentReviewPanel(new IndependentReviewPanelState(std::move(inputs),
                                                             {[] { return requestEpicAcceptance(appNavigator()); },
                                                              [] { return requestCodeReviewOverride(appNavigator()); }}),
                             parent)
{
}

// The panel becomes the state's parent and so deletes it. The order matters: build() must come
// before refresh(), which dereferences the widgets, and start() comes last so that changes it
// reports meet a finished, connected panel.
IndependentReviewPanel::IndependentReviewPanel(IndependentReviewPanelState *state, QWidget *parent) : QFrame(parent), _state(state)
{
    _state->setParent(this);
    setObjectName(QStringLiteral("independent-review"));
    build();
    connect(_state, &Notifier::changed, this, &IndependentReviewPanel::refresh);
    refresh();
    _state->start();
}

// Runs once, from the constructor. It makes every widget that refresh() touches and leaves the
// texts empty for it to fill.
void IndependentReviewPanel::build()
{
    setFrameShape(QFrame::StyledPanel);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 10);
    column->setSpacing(6);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    _toggle = new QToolButton(this);
    _toggle->setObjectName(QStringLiteral("critic.review.toggle"));
    _toggle->setAutoRaise(true);
    _toggle->setArrowType(Qt::RightArrow);
    connect(_toggle, &QToolButton::clicked, this, Telemetry::on(QStringLiteral("critic.review.toggle"), [this] { setExpanded(!_expanded); }));
    header->addWidget(_toggle, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    _title = criticparts::boldText({}, this, 14);
    _subtitle = criticparts::mutedText({}, this, 12);
    _subtitle->setObjectName(QStringLiteral("critic.review.subtitle"));
    titles->addWidget(_title);
    titles->addWidget(_subtitle);
    header->addLayout(titles, 1);
    column->addLayout(header);

    _body = new QWidget(this);
    auto *lines = new QVBoxLayout(_body);
    lines->setContentsMargins(0, 4, 0, 0);
    lines->setSpacing(6);
    _progress = thinBar(_body);
    lines->addWidget(_progress);
    _error = redText(_body);
    _error->setObjectName(QStringLiteral("critic.review.error"));
    lines->addWidget(_error);
    _summary = selectable({}, 13, _body);
    _summary->setObjectName(QStringLiteral("critic.review.summary"));
    lines->addWidget(_summary);
    _details = new QWidget(_body);
    _detailLines = new QVBoxLayout(_details);
    _detailLines->setContentsMargins(0, 0, 0, 0);
    _detailLines->setSpacing(6);
    // Takes over the rows of this layout, so the layout has to exist first.
    _detailRows = KeyedRows(_detailLines);
    lines->addWidget(_details);
    // The handlers copy this guard instead of reaching through the panel, and do nothing once the
    // state is gone.
    const QPointer<IndependentReviewPanelState> state(_state);
    _refresh = new QPushButton(QStringLiteral("Обновить результат"), _body);
    _refresh->setObjectName(QStringLiteral("critic.review.refresh"));
    _refresh->setIcon(trelkIcon(TrelkIcon::Sync, TrelkTokens::of(palette()).accent(), 18));
    setStyleRole(_refresh, "variant", QStringLiteral("text"));
    connect(_refresh, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("critic.review.refresh"), [state] {
                if (state)
                    runDetached(state->_load(), "independent review refresh");
            }));
    _manual = new QPushButton(QStringLiteral("Ручная приёмка"), _body);
    _manual->setObjectName(QStringLiteral("critic.review.accept"));
    setStyleRole(_manual, "variant", QStringLiteral("filled"));
    // Both acceptance buttons run _accept(); false stands for the manual acceptance and true for
    // the administrator's override.
    connect(_manual, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("critic.review.accept"), [state] {
                if (state)
                    runDetached(state->_accept(false), "independent review acceptance");
            }));
    _override = new QPushButton(QStringLiteral("Решение администратора"), _body);
    _override->setObjectName(QStringLiteral("critic.review.override"));
    setStyleRole(_override, "variant", QStringLiteral("outlined"));
    connect(_override, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("critic.review.override"), [state] {
                if (state)
                    runDetached(state->_accept(true), "independent review override");
            }));
    lines->addWidget(flowRow({_refresh, _manual, _override}, _body, 2));
    column->addWidget(_body);
    // Folded at first, in step with the right arrow set above.
    _body->setVisible(false);
}

// Keeps the flag, the arrow and the body together. refresh() fills the body even while it is
// hidden, so unfolding needs no loading.
void IndependentReviewPanel::setExpanded(bool expanded)
{
    _expanded = expanded;
    _toggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    _body->setVisible(expanded);
}

// Copies the whole state each time, so it does not matter which change was reported or how often
// it runs.
void IndependentReviewPanel::refresh()
{
    _title->setText(_state->title());
    _subtitle->setText(_state->subtitle());
    _progress->setVisible(_state->busy());
    _error->setText(_state->error());
    _error->setVisible(!_state->error().isEmpty());
    // With no run yet an empty object stands in for the result, so the code below needs no
    // separate case.
    const Json result = _state->run() ? json::object(*_state->run(), "result") : Json::object();
    const QString summary = json::text(result, "summary");
    _summary->setText(summary);
    _summary->setVisible(!summary.isEmpty());
    // The lists are read-only lines: rebuilt only when the shown run changed.
    if (_detailsOf != _state->run()) {
        // Stored before the call, because fillDetails() reads the run from _detailsOf.
        _detailsOf = _state->run();
        fillDetails();
    }
    _refresh->setEnabled(!_state->busy());
    _manual->setVisible(_state->manualAcceptShown());
    _override->setVisible(_state->overrideShown());
    // One acceptance under way locks both buttons, since they share the same operation.
    _manual->setEnabled(!_state->accepting());
    _override->setEnabled(!_state->accepting());
}

// Flattens findings, checks and unchecked items into one list in that order, then lets KeyedRows
// match it with the rows on screen.
void IndependentReviewPanel::fillDetails()
{
    // `name` is the kind of line and also the object name of its row.
    struct Line {
        QString name;
        QString title;
        QString text;
    };
    const Json result = _detailsOf ? json::object(*_detailsOf, "result") : Json::object();
    QList<Line> shown;
    // Entries that are not objects are passed over here and in the checks; not_checked accepts any
    // value, as textForm() turns it into text.
    for (const Json &finding : json::array(result, "findings"))
        if (finding.is_object())
            shown << Line{QStringLiteral("critic.review.finding"), json::text(finding, "title"), json::text(finding, "evidence")};
    for (const Json &check : json::array(result, "checks"))
        if (check.is_object())
            shown << Line{QStringLiteral("critic.review.check"), json::text(check, "task") + QStringLiteral(" · код ") + json::text(check, "exit_code"),
                          json::text(check, "log")};
    // These lines carry no title and are drawn as a bare label, so both lambdas below treat them
    // apart.
    for (const Json &item : json::array(result, "not_checked"))
        shown << Line{QStringLiteral("critic.review.unchecked"), {}, QStringLiteral("Не проверено: ") + json::textForm(item)};
    // A log ends with a line break when it has no manual checks: no empty line under it.
    for (Line &line : shown)
        while (line.text.endsWith(QLatin1Char('\n')))
            line.text.chop(1);

    // Keyed by kind and place: a poll while the critic works mostly brings the same lines again.
    QList<KeyedRows::Item> items;
    items.reserve(shown.size());
    // Counts each kind from 0, as a key not yet in the hash starts at zero. Two findings and one
    // check get "critic.review.finding:0", "critic.review.finding:1" and "critic.review.check:0".
    QHash<QString, int> ofKind;
    // The content is the title and the text joined by a null character, so "ab" with "c" does not
    // look the same as "a" with "bc".
    for (const Line &line : std::as_const(shown))
        items << KeyedRows::Item{line.name + QLatin1Char(':') + QString::number(ofKind[line.name]++), (line.title + QChar(0) + line.text).toUtf8()};
    // Rewrites a row in place. The list is copied into the lambda, so the index stays valid
    // whatever becomes of the local one. The cast relies on make() building unchecked rows as a
    // QLabel, and on the kind being part of the key.
    const auto update = [shown](QWidget *row, int index) {
        const Line &line = shown[index];
        if (line.name == QLatin1String("critic.review.unchecked")) {
            static_cast<QLabel *>(row)->setText(line.text);
            return;
        }
        // Both lookups depend on the object names given in make(); renaming a label there would
        // make them return null here.
        auto *title = row->findChild<QLabel *>(QStringLiteral("critic.review.line.title"));
        auto *text = row->findChild<QLabel *>(QStringLiteral("critic.review.line.text"));
        title->setText(line.title);
        text->setText(line.text);
        text->setVisible(!line.text.isEmpty());
    };
    const auto make = [this, shown, update](int index) -> QWidget * {
        const Line &line = shown[index];
        if (line.name == QLatin1String("critic.review.unchecked")) {
            QLabel *label = selectable(line.text, 13, _details);
            label->setObjectName(line.name);
            return label;
        }
        // The tint asks for the palette of the widget it is drawn on, so it is not fixed at build
        // time.
        auto *box = new criticparts::TintedPanel([](const QWidget *at) { return TrelkTokens::of(at->palette()).muted(); }, 0.06, _details);
        box->setObjectName(line.name);
        auto *lines = new QVBoxLayout(box);
        lines->setContentsMargins(10, 6, 10, 6);
        lines->setSpacing(2);
        QLabel *title = criticparts::boldText({}, box, 13);
        title->setObjectName(QStringLiteral("critic.review.line.title"));
        lines->addWidget(title);
        QLabel *under = selectable({}, 12, box);
        under->setObjectName(QStringLiteral("critic.review.line.text"));
        lines->addWidget(under);
        // The labels are made empty and filled by update(), so new and changed rows get their text
        // in one place.
        update(box, index);
        return box;
    };
    _detailRows.show(items, make, update);
    _details->setVisible(_detailRows.size() > 0);
}

CodeReviewPolicyControl::CodeReviewPolicyControl(QString projectId, bool canChange, QWidget *parent)
    : CodeReviewPolicyControl(new CodeReviewPolicyState(std::move(projectId), canChange), parent)
{
}

// Same order as in the panel: adopt the state, build, connect, draw once, then load. The load
// comes last so that its news reaches a finished control.
CodeReviewPolicyControl::CodeReviewPolicyControl(CodeReviewPolicyState *state, QWidget *parent) : QWidget(parent), _state(state)
{
    _state->setParent(this);
    setObjectName(QStringLiteral("code-review-policy"));
    build();
    connect(_state, &Notifier::changed, this, &CodeReviewPolicyControl::refresh);
    refresh();
    runDetached(_state->_load(), "code review policy");
}

void CodeReviewPolicyControl::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    _progress = thinBar(this);
    column->addWidget(_progress);
    _modes = new WrapComboBox(this);
    _modes->setObjectName(QStringLiteral("code-review.mode"));
    // The label is what the user sees and the mode key is the item's data; the handler below and
    // refresh() work with the key.
    for (const QString &mode : CodeReviewPolicyState::modes())
        _modes->addItem(codeReviewLabel(mode), mode);
    const QPointer<CodeReviewPolicyState> state(_state);
    // `activated` fires on a user's choice and not when refresh() sets the index, so showing the
    // state cannot start a change.
    connect(_modes, &QComboBox::activated, this, [this, state](int index) {
        const QString mode = _modes->itemData(index).toString();
        Telemetry::tap(QStringLiteral("code-review.mode"), mode);
        // The box has already moved to the picked item. A new mode goes to the state; picking the
        // current one, or picking while no choice is allowed, ends in refresh(), which puts the
        // box back to the state's mode.
        if (state && state->choosable() && mode != state->mode().value_or(QString()))
            runDetached(state->_load(mode), "code review mode");
        else
            refresh();
    });
    column->addWidget(_modes);
    _legacy = criticparts::mutedText(QStringLiteral("Настройка станет доступна после обновления платформы."), this, 13);
    column->addWidget(_legacy);
    _error = redText(this);
    _error->setObjectName(QStringLiteral("code-review.error"));
    column->addWidget(_error);
    _retry = new QPushButton(QStringLiteral("Повторить"), this);
    _retry->setObjectName(QStringLiteral("code-review.retry"));
    setStyleRole(_retry, "variant", QStringLiteral("text"));
    connect(_retry, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("code-review.retry"), [state] {
                if (state && !state->busy())
                    runDetached(state->_load(), "code review policy retry");
            }));
    // The row wraps the button in a parent widget, which refresh() hides so that no empty row is
    // left.
    column->addWidget(flowRow({_retry}, this));
    _description = criticparts::mutedText({}, this, 13);
    _description->setObjectName(QStringLiteral("code-review.description"));
    column->addWidget(_description);
}

// Without a mode the box is hidden and its items stay as they were.
void CodeReviewPolicyControl::refresh()
{
    _progress->setVisible(_state->busy());
    const std::optional<QString> &mode = _state->mode();
    _modes->setVisible(mode.has_value());
    if (mode) {
        // Holds back the box's signals while its index and items are set from the state.
        const QSignalBlocker quiet(_modes);
        const int at = _modes->findData(*mode);
        if (at >= 0) {
            _modes->setCurrentIndex(at);
        } else {
            // A mode the program does not know yet is shown by its key.
            _modes->addItem(codeReviewLabel(*mode), *mode);
            // The item was added with its key as data, so the next refresh finds it by findData()
            // and does not add it twice.
            _modes->setCurrentIndex(_modes->count() - 1);
        }
    }
    _modes->setEnabled(_state->choosable());
    _legacy->setVisible(_state->legacy());
    _error->setText(_state->error());
    _error->setVisible(!_state->error().isEmpty());
    // Hides the whole row made by flowRow(), not the button alone.
    _retry->parentWidget()->setVisible(!_state->error().isEmpty());
    _retry->setEnabled(!_state->busy());
    _description->setText(_state->description());
}
