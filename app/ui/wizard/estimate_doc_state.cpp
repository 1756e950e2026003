/*
 * Keeps an editable copy of an estimate's rows beside the document it came from, and turns typed
 * text into row values, marks on bad fields and requests. Edits change _rows or _rate and end in
 * touched(), which sets the unsaved flag that maySave() needs and mayApprove() and mayShow()
 * refuse. The document itself is not altered by edits, so the status, the saved amount and the PDF
 * still describe it as it was handed in. Requests go through _run(), and code that continues after
 * an await first checks that the object still exists.
 */
#include "ui/wizard/estimate_doc_state.h"

#include "core/app_error.h"
#include "services/platform_client/documents_api.h"
#include "services/platform_client/wizard_api.h"
#include "services/wizard/estimate_pdf.h"
#include "services/wizard/estimate_rules.h"

namespace {

// Row 3's hours are marked as "3-hours"; the default rate uses plain "rate", which cannot clash
// with a row's "3-rate".
QString fieldKey(int key, const QString &field) { return QString::number(key) + QLatin1Char('-') + field; }

bool textField(const QString &field) { return field == QLatin1String("title") || field == QLatin1String("description"); }

// A rate alone does not count, since addRow() fills it in by itself: an untouched new row has zero
// hours and price and is dropped on save without a question.
bool holdsAmount(const Json &row)
{
    return estimate::readNumber(row, "hours").value_or(0) != 0 || estimate::readNumber(row, "price").value_or(0) != 0;
}

} // namespace

// _rate is read from the member _doc, as the doc parameter has been moved from by then; this
// relies on _doc being declared before _rate.
EstimateDocState::EstimateDocState(QString projectId, QString projectName, Json doc, bool canManage, bool isClient, Services services,
                                   QObject *parent)
    : Notifier(parent), _projectId(std::move(projectId)), _projectName(std::move(projectName)), _doc(std::move(doc)),
      _canManage(canManage), _isClient(isClient), _services(std::move(services)), _rate(estimate::documentRate(_doc))
{
    for (const Json &row : json::array(_doc, "rows")) {
        if (!row.is_object())
            continue;
        Json copy = row;
        // The key is a running number, not a position, so it still fits when rows above are
        // removed, and a removed row's number is not given out again.
        copy["_k"] = _nextKey++;
        _rows << copy;
    }
}

QString EstimateDocState::status() const { return json::string(_doc, "status"); }

bool EstimateDocState::editable() const
{
    return _canManage && status() != QLatin1String("signed") && json::string(_doc, "state") != QLatin1String("generating");
}

double EstimateDocState::hours() const
{
    double sum = 0;
    for (const Json &row : _rows)
        sum += estimate::readNumber(row, "hours").value_or(0);
    return sum;
}

// Priced from the rows as they are edited now, with the current _rate; savedAmount() reads the
// document's own total, so the two can differ.
double EstimateDocState::total() const
{
    double sum = 0;
    for (const Json &row : _rows)
        sum += estimate::rowPrice(row, _rate);
    return sum;
}

bool EstimateDocState::mayApprove() const { return status() == QLatin1String("draft") && !_unsaved && !_rows.isEmpty(); }
bool EstimateDocState::mayShow() const { return status() == QLatin1String("approved") && !_unsaved; }

bool EstimateDocState::mayInvoice() const
{
    return status() == QLatin1String("signed") && json::object(_doc, "invoice").empty();
}

bool EstimateDocState::maySign() const { return _isClient && status() == QLatin1String("pending_signature"); }

QString EstimateDocState::savedAmount() const
{
    return EstimatePdf::_money(estimate::readNumber(json::object(_doc, "totals"), "price").value_or(0));
}

// A number within its bound goes into the row and clears the field's marks. One past its bound, or
// text that is no number, leaves the row's earlier value in place, so hours() and total() go on
// using that while the mark blocks saving. An unknown key changes and emits nothing.
void EstimateDocState::_touch(int key, const QString &field, const QString &text)
{
    for (Json &row : _rows) {
        if (json::integer(row, "_k", -1) != key)
            continue;
        if (textField(field)) {
            row[field.toStdString()] = text.toStdString();
        } else if (const std::optional<double> value = estimate::parseInput(text)) {
            const QString bound = estimate::inputBoundError(field, *value);
            if (bound.isEmpty())
                row[field.toStdString()] = estimate::numberJson(*value);
            mark(fieldKey(key, field), true, bound);
        } else {
            mark(fieldKey(key, field), false, {});
        }
        // Goes out before changed(), so a listener already knows which row was typed into when it
        // refreshes.
        Q_EMIT rowEdited(key);
        touched();
        return;
    }
}

void EstimateDocState::setRateText(const QString &text)
{
    // Blank text counts as valid here: it clears the marks and keeps the rate used so far.
    if (text.trimmed().isEmpty()) {
        mark(QStringLiteral("rate"), true, {});
    } else if (const std::optional<double> value = estimate::parseInput(text)) {
        const QString bound = estimate::inputBoundError(QStringLiteral("rate"), *value);
        if (bound.isEmpty())
            _rate = *value;
        mark(QStringLiteral("rate"), true, bound);
    } else {
        mark(QStringLiteral("rate"), false, {});
    }
    touched();
}

// Each field in _bounds is also in _invalid. A number with no bound text leaves both, and one with
// a bound text enters both. Without a number the field is only in _invalid, so typing letters over
// a too large number drops the old reason.
void EstimateDocState::mark(const QString &field, bool number, const QString &bound)
{
    if (number && bound.isEmpty()) {
        _invalid.remove(field);
        _bounds.remove(field);
        return;
    }
    _invalid.insert(field);
    if (bound.isEmpty())
        _bounds.remove(field);
    else
        _bounds.insert(field, bound);
}

// _bounds is a hash with no stable order, so fields are looked up in a fixed one: the default
// rate, then each row's hours, rate and price. Two rows giving the same text list it once.
QStringList EstimateDocState::inputErrors() const
{
    QStringList errors;
    if (_bounds.isEmpty())
        return errors;
    const auto add = [&](const QString &field) {
        const QString bound = _bounds.value(field);
        if (!bound.isEmpty() && !errors.contains(bound))
            errors << bound;
    };
    add(QStringLiteral("rate"));
    for (const Json &row : _rows)
        for (const char *field : {"hours", "rate", "price"})
            add(fieldKey(int(json::integer(row, "_k", -1)), QString::fromLatin1(field)));
    return errors;
}

void EstimateDocState::addRow()
{
    _rows << Json{{"title", ""}, {"description", ""}, {"hours", 0}, {"rate", estimate::numberJson(_rate)}, {"price", 0}, {"manual", true},
                  {"_k", _nextKey++}};
    Q_EMIT rowsChanged();
    touched();
}

void EstimateDocState::removeRow(int key)
{
    for (qsizetype i = 0; i < _rows.size(); ++i) {
        if (json::integer(_rows[i], "_k", -1) == key) {
            _rows.removeAt(i);
            // Marks left behind would keep _invalid non-empty and maySave() false, with no field
            // left to correct.
            for (const QString &field : {QStringLiteral("hours"), QStringLiteral("rate"), QStringLiteral("price")})
                mark(fieldKey(key, field), true, {});
            Q_EMIT rowsChanged();
            touched();
            return;
        }
    }
}

void EstimateDocState::touched()
{
    _unsaved = true;
    notifyChanged();
}

QCoro::Task<bool> EstimateDocState::ask(QString title, QString message, QString confirmLabel)
{
    // With no confirm service the answer is no, so the action that asked does not go ahead.
    if (!_services.confirm)
        co_return false;
    auto asking = _services.confirm(std::move(title), std::move(message), std::move(confirmLabel));
    co_return co_await std::move(asking);
}

QCoro::Task<void> EstimateDocState::_save()
{
    // The object can be destroyed while a dialog or request is pending; the pointer then turns
    // null and the coroutine ends early.
    const QPointer<EstimateDocState> self(this);
    if (!maySave())
        co_return;
    if (json::boolean(_doc, "client_visible")) {
        auto asking = ask(QStringLiteral("Смета уже у заказчика"), QStringLiteral("Сохранение правок снова закроет её от заказчика до нового утверждения."),
                          QStringLiteral("Сохранить черновик"));
        const bool confirmed = co_await std::move(asking);
        if (!alive(self) || !confirmed)
            co_return;
    }
    // Rows are sent as copies without "_k", which only has meaning here. Given a titled row, an
    // untitled one with 3 hours and an untitled one with zeros, one row is sent and dropped is 1,
    // so the question below is asked.
    Json rows = Json::array();
    int dropped = 0;
    for (const Json &row : _rows) {
        if (json::asText(json::field(row, "title")).trimmed().isEmpty()) {
            dropped += holdsAmount(row) ? 1 : 0;
            continue;
        }
        Json sent = row;
        sent.erase("_k");
        rows.push_back(std::move(sent));
    }
    if (dropped > 0) {
        // Hours or a price typed into a row with no title would be lost without a word.
        auto asking = ask(QStringLiteral("Строки без названия не сохранятся (%1). Сохранить?").arg(dropped), QString(), QStringLiteral("Сохранить"));
        const bool confirmed = co_await std::move(asking);
        if (!alive(self) || !confirmed)
            co_return;
    }
    // Copied into locals so that the request carries its own values instead of reading this object
    // later.
    const QString projectId = _projectId;
    const QString id = json::asText(json::field(_doc, "id"));
    const double rate = _rate;
    auto running = _run([projectId, id, rate, rows]() { return WizardApi::saveEstimate(projectId, id, rate, rows); },
                        QStringLiteral("Черновик сметы сохранён"));
    co_await std::move(running);
}

QCoro::Task<void> EstimateDocState::_act(QString action)
{
    const QPointer<EstimateDocState> self(this);
    if (_busy)
        co_return;
    QString title;
    QString message;
    QString label;
    if (action == QLatin1String("approve")) {
        title = QStringLiteral("Утвердить смету?");
        message = QStringLiteral("После утверждения её можно показать заказчику.");
        label = QStringLiteral("Утвердить");
    } else if (action == QLatin1String("show")) {
        title = QStringLiteral("Показать смету заказчику?");
        message = QStringLiteral("Заказчик увидит смету и сможет её подписать. Если потом её поправить, она снова закроется до нового утверждения.");
        label = QStringLiteral("Показать заказчику");
    } else if (action == QLatin1String("invoice")) {
        title = QStringLiteral("Выставить счёт по смете?");
        message = QStringLiteral("Будет выставлен счёт на ") + savedAmount() + QStringLiteral(" ₽. Оплату отмечают во вкладке «Финансы».");
        label = QStringLiteral("Выставить счёт");
    } else {
        co_return;
    }
    auto asking = ask(title, message, label);
    const bool confirmed = co_await std::move(asking);
    if (!alive(self) || !confirmed)
        co_return;
    const QString projectId = _projectId;
    const QString id = json::asText(json::field(_doc, "id"));
    const QString chosen = action;
    auto running = _run([projectId, id, chosen]() { return WizardApi::estimateAction(projectId, id, chosen); });
    co_await std::move(running);
}

QCoro::Task<void> EstimateDocState::_sign()
{
    const QPointer<EstimateDocState> self(this);
    if (_busy)
        co_return;
    auto asking = ask(QStringLiteral("Подписать смету?"),
                      QStringLiteral("Подписывая, вы соглашаетесь с составом работ и итогом ") + savedAmount() + QStringLiteral(" ₽."),
                      QStringLiteral("Подписать"));
    const bool confirmed = co_await std::move(asking);
    if (!alive(self) || !confirmed)
        co_return;
    const QString projectId = _projectId;
    const QString id = json::asText(json::field(_doc, "id"));
    auto running = _run([projectId, id]() { return DocumentsApi::signDocument(projectId, id); }, QStringLiteral("Смета подписана"));
    co_await std::move(running);
}

// Sets _busy before the first await, so a second call returns at once, and holds it through the
// reload. A throw from either the request or the reload ends in the catch and is shown as a
// message.
QCoro::Task<void> EstimateDocState::_run(std::function<QCoro::Task<Json>()> request, QString okText)
{
    const QPointer<EstimateDocState> self(this);
    if (_busy)
        co_return;
    _busy = true;
    notifyChanged();
    try {
        auto sending = request();
        co_await std::move(sending);
        if (!alive(self))
            co_return;
        if (!okText.isEmpty())
            Q_EMIT snackShown(okText);
        if (_services.reload) {
            auto reloading = _services.reload();
            co_await std::move(reloading);
        }
    } catch (...) {
        if (alive(self))
            Q_EMIT snackShown(failureText());
    }
    // Reached after success and failure alike, since a _busy left true would block later saves,
    // actions and signing.
    if (alive(self)) {
        _busy = false;
        notifyChanged();
    }
}

// Does not touch _busy, so it can run beside a request; it passes _doc, so unsaved edits are not
// in the PDF.
QCoro::Task<void> EstimateDocState::_exportPdf()
{
    const QPointer<EstimateDocState> self(this);
    if (!_services.exportPdf)
        co_return;
    try {
        auto saving = _services.exportPdf(_doc, _projectName, estimate::statusLabel(status()));
        const QString path = co_await std::move(saving);
        if (!alive(self))
            co_return;
        Q_EMIT snackShown(QStringLiteral("PDF сохранён: ") + path);
        if (_services.openFile)
            _services.openFile(path);
    } catch (...) {
        if (alive(self))
            Q_EMIT snackShown(QStringLiteral("PDF не получился: ") + failureText());
    }
}
