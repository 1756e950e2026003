/*
 * Shows an estimate as a card with a head line, a table of work rows, totals, assumptions and the
 * actions open to the user. The state object holds the data and takes the decisions: inputs and
 * buttons call it, and its signals lead back to refresh(), which updates the existing widgets
 * instead of rebuilding them. Row widgets are keyed by the row's `_k`; syncRows() creates and
 * orders them in batches, and scrolling brings further batches through makeNearRows(). Whether a
 * part consists of inputs or plain texts is settled when it is made, and pointers to parts that
 * were not made stay null.
 */
#include "ui/wizard/estimate_doc.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "services/wizard/estimate_pdf.h"
#include "services/wizard/estimate_rules.h"
#include "ui/common/app_style.h"
#include "ui/common/divider.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/common/snack_bar.h"
#include "ui/wizard/wizard_cards.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace estimatedoc {

// The heading, the rows and the totals are separate layouts, so their columns line up only while
// all three use these widths and the same gaps. The fixed part takes 28 + 8 + 80 + 8 + 100 + 8 +
// 120 = 352 px, or 384 with the remove button; the work column gets the rest.
constexpr int numberWidth = 28;
constexpr int hoursWidth = 80;
constexpr int rateWidth = 100;
constexpr int sumWidth = 120;
constexpr int closeWidth = 32;
constexpr int gap = 8;
// Rows made in one go, and how far below the screen the next ones are made.
constexpr int rowsAtOnce = 40;
constexpr int makeAhead = 600;

// Base colours only: restyle() passes them through legible() for the theme in force before a label
// gets them.
const QColor blue{0x1B, 0x56, 0xCA};
const QColor green{0x2A, 0x9D, 0x67};
const QColor amber{0xD7, 0x96, 0x28};

// Labels that get their colour through `_inks` pass `muted` as false, so they carry no muted role
// besides that colour.
QLabel *small(const QString &text, QWidget *parent, bool muted = true)
{
    auto *label = plainLabel(text, 12, parent);
    if (muted)
        setStyleRole(label, "role", QStringLiteral("muted"));
    return label;
}

// The cell starts empty; RowLine::update() or EstimateDoc::refresh() fills it. The fixed width
// keeps the column in place whatever the number's length.
QLabel *cell(int width, QWidget *parent, bool bold = false)
{
    auto *label = plainLabel(QString(), 13, parent, false);
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    if (bold)
        label->setFont(sizedFont(label->font(), 13, QFont::DemiBold));
    return label;
}

// A text cell at the top of its row; beside inputs, level with the text inside them.
QVBoxLayout *levelled(QWidget *cell, bool besideInputs)
{
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, besideInputs ? 9 : 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(cell);
    // The stretch takes up the spare height when the work column has several lines, so the cell
    // stays at the top.
    column->addStretch(1);
    return column;
}

// A value of zero, or one that cannot be read as a number, leaves the input empty rather than
// showing "0". Other values appear in the field's own text form, not rebuilt from the double.
QString numberText(const Json &row, const char *key)
{
    const double value = estimate::readNumber(row, key).value_or(0);
    return value == 0 ? QString() : json::asText(json::field(row, key));
}

void markInvalid(QLineEdit *edit, bool invalid)
{
    // refresh() comes here after each edit, so the style is touched only when the mark really
    // changes. The property holds "true" or an empty string, which QVariant::toBool() reads as
    // true and false.
    if (edit->property("invalid").toBool() != invalid)
        setStyleRole(edit, "invalid", invalid ? QStringLiteral("true") : QString());
}

// One work item: inputs bound to its `_k` while the card may be edited, else its texts.
class RowLine : public QWidget {
public:
    // The row is used only for the first texts and is not kept. Later values arrive through
    // update(), which leaves the text of the inputs alone, so the cursor and a half-typed number
    // survive a refresh.
    RowLine(EstimateDocState *state, const Json &row, QWidget *parent) : QWidget(parent), _state(state)
    {
        // The key ties this widget to its row in the state; a row without `_k` gets -1.
        _key = int(json::integer(row, "_k", -1));
        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(0);
        _number = plainLabel(QString(), 13, this, false);
        _number->setFixedWidth(numberWidth);
        _number->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        line->addLayout(levelled(_number, state->editable()));
        auto *work = new QVBoxLayout;
        work->setSpacing(4);
        const bool editable = state->editable();
        if (editable) {
            auto *title = textInput(QStringLiteral("title"), QStringLiteral("Позиция"), json::asText(json::field(row, "title")));
            auto *description = textInput(QStringLiteral("description"), QStringLiteral("Что получит заказчик"),
                                          json::asText(json::field(row, "description")));
            work->addWidget(title);
            work->addWidget(description);
        } else {
            auto *title = plainLabel(wizard::shown(json::asText(json::field(row, "title"))), 13, this);
            title->setFont(sizedFont(title->font(), 13, QFont::DemiBold));
            work->addWidget(title);
            const QString description = json::asText(json::field(row, "description"));
            if (!description.isEmpty())
                work->addWidget(small(wizard::shown(description), this));
            // The refs are listed only in a read-only row; an editable one has just the title and
            // the description.
            QStringList refs;
            for (const Json &ref : json::array(row, "refs"))
                refs << json::textForm(ref);
            if (!refs.isEmpty())
                work->addWidget(small(wizard::shown(refs.join(QStringLiteral(", "))), this));
        }
        line->addLayout(work, 1);
        line->addSpacing(gap);
        // Either the input or the label is made, never both, and update() tells the two modes
        // apart by which pointer is null.
        if (editable) {
            _hoursInput = numberInput(QStringLiteral("hours"), hoursWidth, numberText(row, "hours"));
            line->addWidget(_hoursInput, 0, Qt::AlignTop);
        } else {
            _hours = cell(hoursWidth, this);
            line->addLayout(levelled(_hours, false));
        }
        line->addSpacing(gap);
        if (editable) {
            _rateInput = numberInput(QStringLiteral("rate"), rateWidth, numberText(row, "rate"));
            line->addWidget(_rateInput, 0, Qt::AlignTop);
        }
        // An editable row holds both a rate input and this label in the rate column, and update()
        // shows one of them. The label stays empty there and only keeps the column's width for a
        // row without hours.
        _rate = cell(rateWidth, this);
        line->addLayout(levelled(_rate, editable));
        line->addSpacing(gap);
        if (editable) {
            _priceInput = numberInput(QStringLiteral("price"), sumWidth, numberText(row, "price"));
            setPlainToolTip(_priceInput, QStringLiteral("Готовая цена — для позиций без часов"));
            line->addWidget(_priceInput, 0, Qt::AlignTop);
        }
        // In an editable row the price input and this label share the last number column. Both are
        // `sumWidth` wide, so switching between them does not shift the row.
        _sum = cell(sumWidth, this, true);
        line->addLayout(levelled(_sum, editable));
        if (editable) {
            auto *remove = new QToolButton(this);
            remove->setObjectName(QStringLiteral("estimate.row.remove"));
            setPlainToolTip(remove, QStringLiteral("Убрать позицию"));
            remove->setFixedWidth(closeWidth);
            remove->setIcon(trelkIcon(TrelkIcon::Close, TrelkTokens::of(palette()).dangerText(), 16));
            // The handler keeps the key and not the position, since positions shift when rows come
            // and go.
            const int key = _key;
            connect(remove, &QToolButton::clicked, this,
                    Telemetry::on(QStringLiteral("estimate.row.remove"), [state, key] { state->removeRow(key); }));
            line->addWidget(remove, 0, Qt::AlignTop);
        }
    }

    int key() const { return _key; }

    // Brings the numbers in line with the row. Hours decide the kind of row: above zero it is
    // priced by time and shows a rate and a computed sum, otherwise it takes a ready price. Typing
    // 8 into empty hours therefore swaps the price input for the sum and reveals the rate input;
    // clearing the hours swaps them back.
    void update(const Json &row, int number, double rate, const QSet<QString> &invalid)
    {
        _number->setText(QString::number(number));
        const double hours = estimate::readNumber(row, "hours").value_or(0);
        const bool timed = hours > 0;
        if (_hours)
            _hours->setText(hours == 0 ? QString() : EstimatePdf::_money(hours));
        const double own = estimate::readNumber(row, "rate").value_or(0);
        // The three inputs are made together, so one pointer answers for all of them.
        if (_rateInput) {
            _rateInput->setVisible(timed);
            _rate->setVisible(!timed);
            _rate->clear();
            _priceInput->setVisible(!timed);
            _sum->setVisible(timed);
            // The state names a wrong field by key and field, such as "3-hours" for the hours of
            // row 3. The inputs' object names have the same form.
            markInvalid(_hoursInput, invalid.contains(QString::number(_key) + QStringLiteral("-hours")));
            markInvalid(_rateInput, invalid.contains(QString::number(_key) + QStringLiteral("-rate")));
            markInvalid(_priceInput, invalid.contains(QString::number(_key) + QStringLiteral("-price")));
        } else {
            // The row's own rate wins over the default: with a default of 2000, an own rate of
            // 1500 shows 1500 and an own rate of 0 shows 2000. A row without hours shows no rate.
            _rate->setText(timed ? EstimatePdf::_money(own > 0 ? own : rate) : QString());
        }
        // Set even while the price input covers for it, so the label is up to date when hours make
        // it visible.
        _sum->setText(EstimatePdf::_money(estimate::rowPrice(row, rate)));
    }

private:
    // Each input reports its text to the state under the row's key and the field's name. The
    // signal is textEdited, which fires for the user's typing but not for setText(), so filling an
    // input from code never counts as an edit.
    QLineEdit *textInput(const QString &field, const QString &hint, const QString &text)
    {
        auto *edit = new QLineEdit(text, this);
        edit->setObjectName(QString::number(_key) + QLatin1Char('-') + field);
        edit->setPlaceholderText(hint);
        EstimateDocState *state = _state;
        const int key = _key;
        connect(edit, &QLineEdit::textEdited, this, [state, key, field](const QString &now) { state->_touch(key, field, now); });
        return edit;
    }
    // The hint only suggests a keyboard layout and does not restrict what is typed. The raw text
    // goes to the state like any other, and a wrong number is marked afterwards by update().
    QLineEdit *numberInput(const QString &field, int width, const QString &text)
    {
        auto *edit = textInput(field, QString(), text);
        edit->setFixedWidth(width);
        edit->setAlignment(Qt::AlignRight);
        edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        return edit;
    }

    // Not owned by the row: EstimateDoc makes the state its own child.
    EstimateDocState *_state;
    int _key = -1;
    QLabel *_number = nullptr;
    // Null in an editable row, where `_hoursInput` stands in its place.
    QLabel *_hours = nullptr;
    QLabel *_rate = nullptr;
    QLabel *_sum = nullptr;
    // These three are null in a read-only row.
    QLineEdit *_hoursInput = nullptr;
    QLineEdit *_rateInput = nullptr;
    QLineEdit *_priceInput = nullptr;
};

} // namespace estimatedoc


// The view takes over the state as its child, so the state is destroyed with it. build() has to
// come first, because syncRows() needs the rows' layout and refresh() writes to the totals' labels
// without testing them.
EstimateDoc::EstimateDoc(EstimateDocState *state, QWidget *parent) : QWidget(parent), _state(state)
{
    setObjectName(QStringLiteral("estimateDoc"));
    _state->setParent(this);
    build();
    connect(_state, &Notifier::changed, this, &EstimateDoc::refresh);
    connect(_state, &EstimateDocState::rowsChanged, this, &EstimateDoc::syncRows);
    // A keystroke changes its own row and the totals: the refresh it brings leaves the other rows alone.
    connect(_state, &EstimateDocState::rowEdited, this, [this](int key) { _edited = key; });
    connect(_state, &EstimateDocState::snackShown, this, [this](const QString &text) { showSnackBar(this, text); });
    syncRows();
    refresh();
}

// Runs once, from the constructor. What it reads here (editable, role, status) decides which
// widgets exist; refresh() later changes only their texts, visibility and enabled flags.
void EstimateDoc::build()
{
    // Remembered so that changeEvent() can tell a switch between light and dark from other palette
    // changes.
    _builtDark = TrelkTokens::of(palette()).isDark;
    const Json &doc = _state->doc();
    const bool editable = _state->editable();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _card = new wizard::Card(this);
    outer->addWidget(_card);
    QVBoxLayout *column = _card->column();
    column->setSpacing(6);

    column->addWidget(headRow(doc));
    const QString note = json::asText(json::field(doc, "note"));
    if (!note.isEmpty()) {
        auto *noted = estimatedoc::small(wizard::shown(note), _card, false);
        // A label noted in `_inks` gets its colour from the restyle() at the end of build(), and
        // again after a theme switch. An entry added later would stay uncoloured until such a
        // switch.
        _inks << std::pair(noted, estimatedoc::amber);
        column->addWidget(noted);
    }

    column->addLayout(tableHeading(editable));
    column->addWidget(new Divider(Qt::Horizontal, _card));
    // Left empty here; syncRows() fills it between the two dividers.
    _rowsColumn = new QVBoxLayout;
    _rowsColumn->setSpacing(0);
    column->addLayout(_rowsColumn);
    column->addWidget(new Divider(Qt::Horizontal, _card));
    column->addLayout(totalsRow(editable));
    if (editable) {
        _inputError = estimatedoc::small(QString(), _card, false);
        _inputError->setObjectName(QStringLiteral("estimateInputError"));
        // Hidden until refresh() finds input errors to show.
        _inputError->hide();
        _inks << std::pair(_inputError, TrelkTokens::danger());
        column->addWidget(_inputError);
    }
    addAssumptions(column, doc);

    if (_state->canManage())
        column->addWidget(actionBar(editable));
    // Offered only to the client, and only when the estimate awaited a signature at the time the
    // card was built.
    if (_state->isClient() && _state->status() == QLatin1String("pending_signature")) {
        _sign = new QPushButton(QStringLiteral("✍ Подписать смету"), _card);
        _sign->setObjectName(QStringLiteral("estimate.sign"));
        setStyleRole(_sign, "variant", QStringLiteral("filled"));
        connect(_sign, &QPushButton::clicked, this,
                Telemetry::on(QStringLiteral("estimate.sign"), [this] { runDetached(_state->_sign(), "estimate sign"); }));
        column->addWidget(_sign, 0, Qt::AlignLeft);
    }
    restyle();
}

// Builds the title line with its badges. `_status` and the badges are written once from the
// document, and refresh() does not touch them.
QWidget *EstimateDoc::headRow(const Json &doc)
{
    auto *headWidget = new QWidget(_card);
    auto *head = new FlowLayout(headWidget, 8);
    head->setCentred(true);
    head->setContentsMargins(0, 0, 0, 0);
    auto *title = plainLabel(wizard::shown(json::asText(json::field(doc, "title"))), 15, headWidget);
    title->setFont(sizedFont(title->font(), 15, QFont::Bold));
    head->addWidget(title);
    _status = plainLabel(estimate::statusLabel(_state->status()), 13, headWidget, false);
    // Only "signed" is green; any other status is blue.
    _inks << std::pair(_status, _state->status() == QLatin1String("signed") ? estimatedoc::green : estimatedoc::blue);
    head->addWidget(_status);
    // The badge is for the other side: a client is not told that the client can see the estimate.
    if (json::boolean(doc, "client_visible") && !_state->isClient())
        head->addWidget(estimatedoc::small(QStringLiteral("👁 заказчик видит"), headWidget));
    // Payment takes precedence: a paid estimate shows the paid badge and not its invoice number.
    if (json::boolean(doc, "paid")) {
        auto *paid = plainLabel(QStringLiteral("💰 оплачена"), 13, headWidget, false);
        _inks << std::pair(paid, estimatedoc::green);
        head->addWidget(paid);
    } else if (!json::object(doc, "invoice").empty()) {
        head->addWidget(estimatedoc::small(wizard::shown(QStringLiteral("счёт ") + json::asText(json::field(json::object(doc, "invoice"), "number"))
                                            + QStringLiteral(" выставлен")),
                              headWidget));
    }
    if (json::string(doc, "state") == QLatin1String("generating"))
        head->addWidget(estimatedoc::small(QStringLiteral("⏳ собирается"), headWidget));
    // The button depends on the rows in the document itself, not on the state's row list; without
    // any, `_pdf` stays null and refresh() skips its tool tip.
    if (!json::array(doc, "rows").empty()) {
        _pdf = new QPushButton(QStringLiteral("PDF"), headWidget);
        _pdf->setObjectName(QStringLiteral("estimate.pdf"));
        _pdf->setIcon(trelkIcon(TrelkIcon::Document, TrelkTokens::of(palette()).accent(), 16));
        connect(_pdf, &QPushButton::clicked, this,
                Telemetry::on(QStringLiteral("estimate.pdf"), [this] { runDetached(_state->_exportPdf(), "estimate PDF"); }));
        head->addWidget(_pdf);
    }
    return headWidget;
}

QHBoxLayout *EstimateDoc::tableHeading(bool editable)
{
    auto *heading = new QHBoxLayout;
    heading->setSpacing(0);
    const auto headCell = [&](const QString &text, int width, Qt::Alignment align) {
        auto *label = estimatedoc::small(text, _card);
        label->setWordWrap(false);
        label->setAlignment(align);
        // A width of 0 means no fixed width: the works column stretches instead, as it does in the
        // rows.
        if (width > 0)
            label->setFixedWidth(width);
        return label;
    };
    heading->addWidget(headCell(QStringLiteral("№"), estimatedoc::numberWidth, Qt::AlignLeft));
    heading->addWidget(headCell(QStringLiteral("Работы"), 0, Qt::AlignLeft), 1);
    heading->addSpacing(estimatedoc::gap);
    heading->addWidget(headCell(QStringLiteral("Часы"), estimatedoc::hoursWidth, Qt::AlignRight));
    heading->addSpacing(estimatedoc::gap);
    heading->addWidget(headCell(QStringLiteral("Ставка, ₽/ч"), estimatedoc::rateWidth, Qt::AlignRight));
    heading->addSpacing(estimatedoc::gap);
    heading->addWidget(headCell(QStringLiteral("Сумма, ₽"), estimatedoc::sumWidth, Qt::AlignRight));
    // Blank space above the remove buttons, which exist only in editable rows.
    if (editable)
        heading->addSpacing(estimatedoc::closeWidth);
    return heading;
}

QHBoxLayout *EstimateDoc::totalsRow(bool editable)
{
    auto *totals = new QHBoxLayout;
    totals->setSpacing(0);
    totals->addSpacing(estimatedoc::numberWidth);
    auto *sum = plainLabel(QStringLiteral("Итого"), 13, _card, false);
    sum->setFont(sizedFont(sum->font(), 13, QFont::Bold));
    totals->addWidget(sum, 1);
    totals->addSpacing(estimatedoc::gap);
    _totalHours = estimatedoc::cell(estimatedoc::hoursWidth, _card, true);
    totals->addWidget(_totalHours);
    // Steps over the rate column, which has no total: 8 + 100 + 8 = 116 px, so that the total
    // stands under the sums.
    totals->addSpacing(estimatedoc::gap + estimatedoc::rateWidth + estimatedoc::gap);
    _total = estimatedoc::cell(estimatedoc::sumWidth, _card, true);
    _total->setObjectName(QStringLiteral("estimateTotal"));
    _total->setFont(sizedFont(_total->font(), 13, QFont::Bold));
    totals->addWidget(_total);
    if (editable)
        totals->addSpacing(estimatedoc::closeWidth);
    return totals;
}

void EstimateDoc::addAssumptions(QVBoxLayout *column, const Json &doc)
{
    const Json assumptions = json::array(doc, "assumptions");
    // With no assumptions the lead line is left out too.
    if (assumptions.empty())
        return;
    column->addSpacing(4);
    auto *lead = plainLabel(QStringLiteral("Допущения"), 12, _card);
    lead->setFont(sizedFont(lead->font(), 12, QFont::DemiBold));
    column->addWidget(lead);
    for (const Json &assumption : assumptions)
        column->addWidget(estimatedoc::small(wizard::shown(QStringLiteral("• ") + json::textForm(assumption)), _card));
}

// Makes the three status actions whatever the status is; refresh() then shows those the state
// allows. The draft's own controls come first and only when the card is editable.
QWidget *EstimateDoc::actionBar(bool editable)
{
    auto *barWidget = new QWidget(_card);
    auto *bar = new FlowLayout(barWidget, 8);
    bar->setCentred(true);
    bar->setContentsMargins(0, 6, 0, 0);
    if (editable)
        addDraftActions(bar, barWidget);
    // The name serves both as the object name and as the telemetry action. `act` is copied into
    // the click handler, which lives on after this function returns.
    const auto action = [&](const QString &text, const QString &name, const QString &act) {
        auto *button = new QPushButton(text, barWidget);
        button->setObjectName(name);
        setStyleRole(button, "variant", QStringLiteral("tonal"));
        connect(button, &QPushButton::clicked, this,
                Telemetry::on(name, [this, act] { runDetached(_state->_act(act), "estimate action"); }));
        bar->addWidget(button);
        return button;
    };
    // These three and `_unsaved` are always made together, so refresh() tests `_approve` alone
    // before using all four.
    _approve = action(QStringLiteral("✓ Утвердить"), QStringLiteral("estimate.approve"), QStringLiteral("approve"));
    _show = action(QStringLiteral("👁 Показать заказчику"), QStringLiteral("estimate.show"), QStringLiteral("show"));
    _invoice = action(QStringLiteral("🧾 Выставить счёт"), QStringLiteral("estimate.invoice"), QStringLiteral("invoice"));
    _unsaved = estimatedoc::small(QStringLiteral("есть несохранённые правки"), barWidget, false);
    _unsaved->setWordWrap(false);
    _inks << std::pair(_unsaved, estimatedoc::amber);
    bar->addWidget(_unsaved);
    return barWidget;
}

// Called only for an editable card, so `_rateInput` and `_save` are null in any other.
void EstimateDoc::addDraftActions(FlowLayout *bar, QWidget *barWidget)
{
    auto *add = new QPushButton(QStringLiteral("+ Позиция"), barWidget);
    add->setObjectName(QStringLiteral("estimate.row.add"));
    connect(add, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("estimate.row.add"), [this] { _state->addRow(); }));
    bar->addWidget(add);
    auto *rate = new QWidget(barWidget);
    rate->setFixedWidth(210);
    auto *rateColumn = new QVBoxLayout(rate);
    rateColumn->setContentsMargins(0, 0, 0, 0);
    rateColumn->setSpacing(2);
    rateColumn->addWidget(estimatedoc::small(QStringLiteral("Ставка по умолчанию"), rate));
    _rateInput = new QLineEdit(rate);
    _rateInput->setText(json::textForm(estimate::numberJson(_state->rate())));
    _rateInput->setObjectName(QStringLiteral("estimateRate"));
    _rateInput->setAlignment(Qt::AlignRight);
    _rateInput->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // The raw text goes to the state, wrong or not; refresh() marks this input when the state
    // lists "rate" as invalid.
    connect(_rateInput, &QLineEdit::textEdited, this, [this](const QString &text) { _state->setRateText(text); });
    rateColumn->addWidget(_rateInput);
    bar->addWidget(rate);
    _save = new QPushButton(QStringLiteral("💾 Сохранить черновик"), barWidget);
    _save->setObjectName(QStringLiteral("estimate.save"));
    setStyleRole(_save, "variant", QStringLiteral("filled"));
    connect(_save, &QPushButton::clicked, this,
            Telemetry::on(QStringLiteral("estimate.save"), [this] { runDetached(_state->_save(), "estimate save"); }));
    bar->addWidget(_save);
}

// Matches the row widgets to the state's rows in three steps: drop the lines whose key is gone,
// create the missing ones up to `_made`, and put them in the state's order. Existing lines are
// reused, so their inputs keep focus and text.
void EstimateDoc::syncRows()
{
    QSet<int> wanted;
    for (const Json &row : _state->rows())
        wanted.insert(int(json::integer(row, "_k", -1)));
    for (auto it = _lines.begin(); it != _lines.end();) {
        if (!wanted.contains(it.key())) {
            // Hidden at once but deleted later, because the removal may come from a click on a
            // button inside this very line.
            it.value()->hide();
            it.value()->deleteLater();
            it = _lines.erase(it);
        } else {
            ++it;
        }
    }
    // The rows are made as they come near the screen: the first ones now, the next as the user scrolls.
    _made = std::max<int>(_made, std::min<int>(int(_state->rows().size()), estimatedoc::rowsAtOnce));
    int index = 0;
    for (const Json &row : _state->rows()) {
        if (index >= _made)
            break;
        const int key = int(json::integer(row, "_k", -1));
        estimatedoc::RowLine *line = _lines.value(key);
        if (!line) {
            line = new estimatedoc::RowLine(_state, row, _card);
            _lines.insert(key, line);
        }
        // Only a line in the wrong place is moved. A removed line stays in the layout until it is
        // deleted: after dropping the first of three, the second is found at index 1 and moved to
        // 0, then the third to 1, and the hidden one ends up last.
        if (_rowsColumn->indexOf(line) != index)
            _rowsColumn->insertWidget(index, line);
        ++index;
    }
    refresh();
    // Queued, because during construction the card may not yet sit inside its scroll area, and
    // followScroll() searches the parents for one.
    if (_made < _state->rows().size() && !_scroll)
        QMetaObject::invokeMethod(this, [this] { followScroll(); }, Qt::QueuedConnection);
}

// Finds the nearest enclosing scroll area and remembers it. With `_scroll` set the loop and the
// fallback are both skipped, so a repeated call does not connect the signals twice.
void EstimateDoc::followScroll()
{
    for (QWidget *up = parentWidget(); up && !_scroll; up = up->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(up)) {
            _scroll = area;
            // Checked once the rows made last are laid out: the scroll range follows their height.
            connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { makeNearRows(); });
            connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { makeNearRows(); });
        }
    // Outside a scroll area everything is on screen.
    if (!_scroll) {
        // With all rows counted as made, the syncRows() below creates the rest and does not queue
        // another search.
        _made = int(_state->rows().size());
        syncRows();
    }
}

void EstimateDoc::makeNearRows()
{
    if (_made >= _state->rows().size())
        return;
    bool near = false;
    if (_scroll && _rowsColumn->count() > 0)
        if (QWidget *last = _rowsColumn->itemAt(_rowsColumn->count() - 1)->widget()) {
            // The bottom edge of the last line in the viewport's coordinates. With a viewport 800
            // px high, more rows are made once that edge lies above 1400, that is, less than 600
            // px below the visible part.
            const int bottom = last->mapTo(_scroll->viewport(), QPoint(0, last->height())).y();
            near = bottom < _scroll->viewport()->height() + estimatedoc::makeAhead;
        }
    if (!near)
        return;
    // Each step lays the card out again: doubling what is made keeps the steps few however long it is.
    _made += std::max(estimatedoc::rowsAtOnce, _made);
    // The new lines change the scroll range, and that signal leads back here, so batches follow
    // each other until the last line is far enough below the screen or all rows are made.
    syncRows();
}

// Writes the state's current values into the widgets that exist. It runs on each change of the
// state and at the end of syncRows().
void EstimateDoc::refresh()
{
    int number = 0;
    // Taken and reset in one go, so a key noted by rowEdited limits only the next refresh; the one
    // after it covers all rows again. -1 means no single row was edited.
    const int edited = std::exchange(_edited, -1);
    for (const Json &row : _state->rows()) {
        // Counted before any row is skipped, so the number shown is the position among all rows:
        // if the third row was edited, it still gets 3.
        ++number;
        const int key = int(json::integer(row, "_k", -1));
        if (edited >= 0 && key != edited)
            continue;
        // A row beyond the batch made so far has no line yet; it gets its values from the refresh
        // that ends syncRows().
        if (estimatedoc::RowLine *line = _lines.value(key))
            line->update(row, number, _state->rate(), _state->invalid());
        if (edited >= 0)
            break;
    }
    // The totals come from the state and are not added up from the lines, so they do not depend on
    // how many rows have widgets.
    _totalHours->setText(EstimatePdf::_money(_state->hours()));
    _total->setText(EstimatePdf::_money(_state->total()) + QStringLiteral(" ₽"));
    if (_pdf)
        setPlainToolTip(_pdf, _state->unsaved() ? QStringLiteral("В PDF попадёт сохранённая смета — несохранённые правки в неё не войдут")
                                           : QStringLiteral("Смета в PDF: заголовок, статус и дата выгрузки"));
    if (_rateInput)
        estimatedoc::markInvalid(_rateInput, _state->invalid().contains(QStringLiteral("rate")));
    if (_inputError) {
        // Each message takes a line of its own, and the label disappears when there are none.
        const QString errors = _state->inputErrors().join(QLatin1Char('\n'));
        _inputError->setText(errors);
        _inputError->setVisible(!errors.isEmpty());
    }
    if (_save)
        _save->setEnabled(_state->maySave());
    const bool busy = _state->busy();
    if (_approve) {
        _approve->setVisible(_state->mayApprove());
        // While a request runs, the permitted actions stay visible but cannot be clicked, so the
        // bar does not jump.
        _approve->setEnabled(!busy);
        _show->setVisible(_state->mayShow());
        _show->setEnabled(!busy);
        _invoice->setVisible(_state->mayInvoice());
        _invoice->setEnabled(!busy);
        _unsaved->setVisible(_state->unsaved());
    }
    if (_sign)
        _sign->setEnabled(!busy);
}

// Works out each noted label's colour anew for the current palette; build() calls it once and
// changeEvent() after a switch between light and dark.
void EstimateDoc::restyle()
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    // The style sheet's text colour would cover a palette's.
    for (const auto &[label, colour] : _inks)
        label->setStyleSheet(QStringLiteral("color: %1;").arg(tokens.legible(colour).name()));
}

void EstimateDoc::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Only a change between light and dark counts; other palette changes leave the colours as they
    // are.
    if (event->type() == QEvent::PaletteChange && TrelkTokens::of(palette()).isDark != _builtDark) {
        // Flipped before the restyle is queued, so further palette events of the same switch no
        // longer match the test and do not queue it again.
        _builtDark = !_builtDark;
        // Queued, so the labels' style sheets are set after this event has been handled and not in
        // the middle of it.
        QMetaObject::invokeMethod(this, [this] { restyle(); }, Qt::QueuedConnection);
    }
}
