/*
 * Holds the contradictions of one document and carries out the user's decisions about them. Loads
 * and decisions both end in a fresh list, which is stored under a request number so that a late
 * older reply cannot replace a newer one. Decisions and fixes share one path that blocks clashing
 * work, sends the request, and records either the new list or the error. Each coroutine checks
 * after a wait that the object still exists before touching it, and then whether it is still open.
 * Views learn of everything through the change signal.
 */
#include "ui/wizard/contradictions_dialog_state.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/poller.h"
#include "services/files/doc_rules.h"
#include "services/platform_client/trelk_api.h"
#include "services/wizard/doc_ai.h"

#include <QPointer>

namespace {

bool stateIs(const Json &item, const char *state) { return json::string(item, "state") == QLatin1String(state); }

// An answered item still needs a decision: the customer has spoken, but the document has not been
// brought in line.
bool toSettle(const Json &item) { return stateIs(item, "open") || stateIs(item, "answered"); }

} // namespace

// One set of hooks serves all instances; it is created on the first call.
ContradictionsDialogState::Hooks &ContradictionsDialogState::hooks()
{
    static Hooks installed;
    return installed;
}

ContradictionsDialogState::ContradictionsDialogState(QString projectId, Json document, QObject *parent)
    : Notifier(parent), _projectId(std::move(projectId)), _document(std::move(document))
{
    // It follows an AI fix running on the platform, but never under a decision of the user's.
    _timer = new Poller(pollPeriod, [this] {
        // A poll is skipped while another load is under way, so slow replies do not pile up, and
        // it runs only while some item is being fixed, so an idle list causes no traffic.
        if (!_closed && fixing() && !anyBusy() && !_loading)
            runDetached(_load(), "contradictions poll");
    }, this);
    // The start and end of an action change which cards are busy, so the ledger's signal is passed
    // on to the view.
    connect(_actions.notifier(), &ActionLedger::changed, this, [this] {
        if (alive())
            notifyChanged();
    });
}

// Closing twice is harmless, so the destructor need not know whether the dialog has already done
// it.
ContradictionsDialogState::~ContradictionsDialogState() { close(); }

void ContradictionsDialogState::open()
{
    runDetached(_load(), "contradictions load");
    _timer->start();
}

void ContradictionsDialogState::close()
{
    _closed = true;
    _timer->stop();
}

QString ContradictionsDialogState::docId() const { return json::asText(json::field(_document, "id")); }

// Falls back to the title when the label is missing or empty.
QString ContradictionsDialogState::label() const
{
    const QString shown = json::asText(json::field(_document, "label"));
    return shown.isEmpty() ? json::asText(json::field(_document, "title")) : shown;
}

bool ContradictionsDialogState::fixing() const
{
    if (_items)
        for (const Json &item : *_items)
            if (stateIs(item, "fixing"))
                return true;
    return false;
}

int ContradictionsDialogState::toFix() const
{
    int count = 0;
    if (_items)
        for (const Json &item : *_items)
            count += toSettle(item) ? 1 : 0;
    return count;
}

bool ContradictionsDialogState::allResolved() const
{
    // An unloaded or empty list does not count as resolved, as there was nothing to resolve;
    // without this check the loop below would answer true for an empty one.
    if (!_items || _items->isEmpty())
        return false;
    for (const Json &item : *_items)
        if (!stateIs(item, "resolved"))
            return false;
    return true;
}

QString ContradictionsDialogState::stateLabel(const QString &state)
{
    static const QList<std::pair<QLatin1String, QString>> labels{
        {QLatin1String("open"), QStringLiteral("ждёт решения")},
        {QLatin1String("answered"), QStringLiteral("заказчик уточнил — поправьте документ")},
        {QLatin1String("fixing"), QStringLiteral("ИИ правит документ…")},
        {QLatin1String("asked"), QStringLiteral("спросили заказчика — ждём ответа")},
        {QLatin1String("accepted"), QStringLiteral("документ прав — решил аналитик")},
        {QLatin1String("resolved"), QStringLiteral("снято новой версией")},
    };
    for (const auto &[key, text] : labels)
        if (state == key)
            return text;
    // An unknown state is shown by its raw key, so the card still says something.
    return state;
}

// Keeps the newest reply. If a poll holds ticket 4 and a decision ticket 5, and the decision's
// reply comes first, _shown becomes 5 and the poll's older list is dropped because 4 < 5.
void ContradictionsDialogState::take(quint64 ticket, QList<Json> items)
{
    if (ticket < _shown)
        return;
    _shown = ticket;
    _items = std::move(items);
}

// Fetches the list and stores it under its ticket. A failure leaves the earlier list in place and
// sets only the error, so the cards do not vanish when a poll fails.
QCoro::Task<void> ContradictionsDialogState::_load()
{
    const QPointer<ContradictionsDialogState> self(this);
    const quint64 ticket = ++_requests;
    _loading = true;
    std::optional<QList<Json>> loaded;
    QString failure;
    try {
        auto fetching = TrelkApi::contradictions(_projectId, docId());
        loaded = co_await std::move(fetching);
    } catch (...) {
        failure = failureText();
    }
    // The object may have been deleted during the wait, so this comes before any member is
    // touched. _loading is then cleared even if the dialog was closed.
    if (!self)
        co_return;
    _loading = false;
    if (!alive())
        co_return;
    if (loaded)
        take(ticket, std::move(*loaded));
    else
        _error = failure;
    notifyChanged();
}

// The shared path of single decisions and "fix all". It refuses clashing work, takes a ticket,
// signals the busy state, sends, and stores the returned list. `send` is a parameter held by this
// coroutine, so its captures last through the wait.
QCoro::Task<void> ContradictionsDialogState::_settle(QString busyKey, std::function<QCoro::Task<QList<Json>>()> send)
{
    const QPointer<ContradictionsDialogState> self(this);
    // A fix of all covers every card, so it runs with no card's decision and none runs beside it.
    const bool all = busyKey == QLatin1String("all");
    // While "all" runs, every call is refused; with decisions on items 3 and 7 running, a call for
    // 9 may start but one for "all" may not.
    if (busy(QStringLiteral("all")) || (all && anyBusy()))
        co_return;
    ActionOnce::Run run = _actions.start(busyKey);
    if (!run)
        co_return;
    // The ticket is taken before sending, so the reply outranks any load that started earlier and
    // might still show the old state.
    const quint64 ticket = ++_requests;
    _error.clear();
    notifyChanged();
    try {
        auto sending = send();
        QList<Json> items = co_await std::move(sending);
        if (!self)
            co_return;
        // Set only after a successful reply, so a failed request does not make the caller reload.
        _changed = true;
        take(ticket, std::move(items));
    } catch (...) {
        const QString failure = failureText();
        if (!self)
            co_return;
        _error = failure;
    }
    if (alive())
        notifyChanged();
}

// Sends one decision with the item's id as the busy key, so different cards can be decided side by
// side. "fix" goes to the AI service and does not use `text`; other actions go to the platform
// with both note and text.
QCoro::Task<void> ContradictionsDialogState::_decide(Json item, QString action, QString note, QString text)
{
    const QString project = _projectId;
    const QString document = docId();
    const QString id = json::asText(json::field(item, "id"));
    // Copies: a lambda of a coroutine does not capture the coroutine's parameters (g++ 12).
    const QString what = action;
    const QString why = note;
    const QString asked = text;
    auto settling = _settle(id, [project, document, id, what, why, asked]() -> QCoro::Task<QList<Json>> {
        if (what == QLatin1String("fix"))
            return DocAi::fix(project, document, id, why);
        return TrelkApi::decideContradiction(project, document, id, what, why, asked);
    });
    co_await std::move(settling);
}

QCoro::Task<void> ContradictionsDialogState::_fixAll()
{
    const QString project = _projectId;
    const QString document = docId();
    auto settling = _settle(QStringLiteral("all"), [project, document] { return DocAi::fixAll(project, document); });
    co_await std::move(settling);
}

// Opens the document in the editor after checking that it can be edited. It is fetched anew
// because its status may have changed since the dialog opened. Each refusal is shown as an error
// and ends the call before the editor is reached.
QCoro::Task<void> ContradictionsDialogState::_edit()
{
    const QPointer<ContradictionsDialogState> self(this);
    std::optional<Json> fetched;
    QString failure;
    try {
        auto fetching = TrelkApi::document(_projectId, docId());
        fetched = co_await std::move(fetching);
    } catch (...) {
        failure = failureText();
    }
    if (!self || !alive())
        co_return;
    if (!fetched) {
        _error = failure;
        notifyChanged();
        co_return;
    }
    if (json::string(*fetched, "status") == QLatin1String("signed")) {
        _error = QStringLiteral("Документ подписан — подписанный текст не меняется. Исправление — запросом на изменение (правка заказчика) или «Документ прав» с пояснением.");
        notifyChanged();
        co_return;
    }
    if (!isTextDocument(*fetched)) {
        _error = QStringLiteral("Документ загружен файлом (") + json::asText(json::field(*fetched, "file_name"))
                 + QStringLiteral(") — его текст лишь показ файла. Исправьте файл и загрузите новую версию.");
        notifyChanged();
        co_return;
    }
    if (!_dialogs.edit)
        co_return;
    auto editing = _dialogs.edit(*fetched);
    const std::optional<Json> saved = co_await std::move(editing);
    if (!self || !alive() || !saved)
        co_return;
    // Signalled before the reload, so listeners learn of the saved edit even if the dialog closes
    // while the list is loading.
    _changed = true;
    notifyChanged();
    if (_dialogs.snack)
        _dialogs.snack(QStringLiteral("Сохранено — новую версию проверят, противоречие снимется само"));
    auto loading = _load();
    co_await std::move(loading);
}

// Asks for the wording, starting from the suggested question, and sends it as an "ask" decision. A
// cancelled or blank text sends nothing, and the item stays as it was.
QCoro::Task<void> ContradictionsDialogState::_ask(Json item)
{
    if (!_dialogs.prompt)
        co_return;
    const QPointer<ContradictionsDialogState> self(this);
    ContradictionPrompt prompt;
    prompt.name = QStringLiteral("contradiction-text");
    prompt.title = QStringLiteral("Спросить заказчика");
    prompt.label = QStringLiteral("Уточнение — уйдёт вопросом в интервью");
    prompt.initialText = json::asText(json::field(item, "suggested_question"));
    prompt.okLabel = QStringLiteral("В интервью");
    auto asking = _dialogs.prompt(std::move(prompt));
    const std::optional<QString> text = co_await std::move(asking);
    if (!self || !alive() || !text || text->trimmed().isEmpty())
        co_return;
    auto deciding = _decide(std::move(item), QStringLiteral("ask"), QString(), text->trimmed());
    co_await std::move(deciding);
}

QCoro::Task<void> ContradictionsDialogState::_accept(Json item)
{
    if (!_dialogs.prompt)
        co_return;
    const QPointer<ContradictionsDialogState> self(this);
    ContradictionPrompt prompt;
    prompt.name = QStringLiteral("contradiction-accept");
    prompt.title = QStringLiteral("Документ прав — закрыть противоречие");
    prompt.label = QStringLiteral("Почему (необязательно) — это увидит команда");
    prompt.okLabel = QStringLiteral("Закрыть противоречие");
    prompt.optional = true;
    prompt.presets = {QStringLiteral("Заказчик уточнил устно — документ верен"), QStringLiteral("Ответ заказчика учтён в другом разделе документа"),
                      QStringLiteral("Решение команды: так правильнее, заказчику объясним"), QStringLiteral("Противоречия нет — аудит ошибся")};
    auto asking = _dialogs.prompt(std::move(prompt));
    const std::optional<QString> note = co_await std::move(asking);
    // Only a missing value is a cancel. An empty note is a valid answer here, since the prompt is
    // optional, and the item is accepted without a reason.
    if (!self || !alive() || !note)
        co_return;
    auto deciding = _decide(std::move(item), QStringLiteral("accept"), *note);
    co_await std::move(deciding);
}
