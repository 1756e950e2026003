/*
 * Reads the journal of one version from the platform in pages, keeps the accumulated turns and
 * clarifications, and turns their JSON into display text. load() moves one shared offset through
 * both lists, while revision() and turnOf() fetch single documents through _read(). Failures of
 * all three end up in one error text and a change notice. The static functions use no object
 * state, so they can format any row at any time.
 */
#include "ui/express/express_journal_state.h"

#include "core/json.h"
#include "services/platform_client/trelk_api.h"
#include "services/shell/error_info.h"

#include <QHash>
#include <QPointer>

namespace {

Json journalTurnStatus(const Json &row) { return json::object(row, "status"); }

// A row's line is a label: whatever the platform recorded, at most this many characters of it.
constexpr qsizetype journalLineChars = 400;

// A text of 400 characters passes unchanged; one of 401 becomes its first 400 plus the ellipsis.
QString journalLine(const QString &text)
{
    return text.size() <= journalLineChars ? text : text.left(journalLineChars) + QChar(0x2026);
}

} // namespace

ExpressJournalState::ExpressJournalState(QString projectId, int version, QObject *parent)
    : Notifier(parent), _projectId(std::move(projectId)), _version(version)
{
}

QCoro::Task<void> ExpressJournalState::load()
{
    // A second load running alongside would ask for the same offset and append the same rows
    // twice.
    if (_loading)
        co_return;
    const QPointer<ExpressJournalState> self(this);
    // Set before the notice, so listeners already see loading() as true and the old error gone.
    _loading = true;
    _error.clear();
    notifyChanged();
    try {
        auto reading = TrelkApi::expressJournal(_projectId, _version, _offset);
        const Json page = co_await std::move(reading);
        // The object may be deleted during the wait; from here on, members may be touched only if
        // self still holds.
        if (!self)
            co_return;
        // A reply without a list of items is treated as a failed page, not as an empty last one.
        // The exception goes to the handler below, like a failed request.
        const Json *items = json::field(page, "items");
        if (!items || !items->is_array())
            throw JsonTypeError(QStringLiteral("«items» не список"));
        // Both lists are read into locals before anything is appended, so an exception here leaves
        // rows and offset as they were and a retry adds no duplicates.
        const QList<Json> turns = json::objectList(page, "items");
        const QList<Json> clarifications = json::objectList(page, "clarifications");
        _items << turns;
        _clarifications << clarifications;
        // Advances by the page size, not by the rows received, as both lists share it: 0, 50, 100.
        _offset += pageSize;
        // One full list is enough to go on: 50 turns and 3 clarifications mean more, 49 and 3 mean
        // the end. If the last page is exactly full, one further, empty page settles it.
        _more = turns.size() == pageSize || clarifications.size() == pageSize;
    } catch (...) {
        if (!self)
            co_return;
        _error = ErrorSubject::fromException(std::current_exception()).text;
    }
    // Reached after success and failure alike; the early returns happen only when the object is
    // gone, so _loading cannot stay set.
    _loading = false;
    notifyChanged();
}

// Leaves _loading alone, so a document can be read while a page loads. Success announces nothing;
// a failure sets the error, which stays until the next load() clears it.
QCoro::Task<std::optional<Json>> ExpressJournalState::_read(QCoro::Task<Json> reading)
{
    const QPointer<ExpressJournalState> self(this);
    try {
        const Json reply = co_await std::move(reading);
        co_return self ? std::optional<Json>(reply) : std::nullopt;
    } catch (...) {
        if (!self)
            co_return std::nullopt;
        _error = ErrorSubject::fromException(std::current_exception()).text;
        notifyChanged();
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<Json>> ExpressJournalState::revision(QString revision)
{
    auto reading = _read(TrelkApi::expressRevision(_projectId, _version, std::move(revision)));
    std::optional<Json> reply = co_await std::move(reading);
    co_return reply;
}

QCoro::Task<std::optional<Json>> ExpressJournalState::turnOf(Json clarification)
{
    // The source is addressed by a prefixed id: turn_id "a1" is asked for as "turn:a1".
    const QString reference = QStringLiteral("turn:") + json::text(clarification, "turn_id");
    auto reading = _read(TrelkApi::interviewSource(_projectId, reference));
    std::optional<Json> reply = co_await std::move(reading);
    co_return reply;
}

QString ExpressJournalState::stateLabel(const QString &state)
{
    static const QHash<QString, QString> labels{{QStringLiteral("planning"), QStringLiteral("составляется план")},
                                                {QStringLiteral("building"), QStringLiteral("идёт сборка")},
                                                {QStringLiteral("blocked"), QStringLiteral("сборка заблокирована")},
                                                {QStringLiteral("done"), QStringLiteral("готово")}};
    // No state gives no label, whereas an unknown one gets the general wording below.
    if (state.isEmpty())
        return state;
    return labels.value(state, QStringLiteral("другое состояние"));
}

QString ExpressJournalState::turnTitle(const Json &row)
{
    const Json status = journalTurnStatus(row);
    QString state = json::text(status, "current");
    // The platform's current text wins; the state label is the fallback. With seq "7", no current
    // text and state "building", the title is "7 · идёт сборка".
    if (state.isEmpty())
        state = stateLabel(json::text(status, "state"));
    return journalLine(json::text(row, "seq") + QStringLiteral(" · ") + state);
}

QString ExpressJournalState::turnSubtitle(const Json &row)
{
    return journalLine(json::text(row, "created_at") + QStringLiteral(" · ") + stateLabel(json::text(journalTurnStatus(row), "state")));
}

// Unlike the row texts this is not shortened, so it can be as long as the report. Note, checks and
// report are added only when present.
QString ExpressJournalState::turnDetail(const Json &row)
{
    const Json status = journalTurnStatus(row);
    QStringList lines{QStringLiteral("Редакция ") + json::text(row, "revision"),
                      QStringLiteral("Git: ") + json::text(status, "input_sha") + QStringLiteral(" → ") + json::text(status, "commit_sha")};
    const QString note = json::text(status, "note");
    if (!note.isEmpty())
        lines << note;
    if (const Json *checks = json::field(status, "checks"); checks && !checks->is_null())
        lines << json::textForm(*checks);
    const QString report = json::text(row, "report_md");
    if (!report.isEmpty())
        lines << report;
    return lines.join(QLatin1Char('\n'));
}

QString ExpressJournalState::clarificationLine(const Json &clarification)
{
    // A clarification without a reason counts as undecided and gets the waiting text.
    const QString reason = json::text(json::object(clarification, "decision"), "reason");
    return journalLine(json::text(clarification, "created_at") + QStringLiteral(" · ")
                       + (reason.isEmpty() ? QStringLiteral("Ожидает решения") : reason));
}

QString ExpressJournalState::clarificationDetail(const Json &turn, const Json &clarification)
{
    const Json decision = json::object(clarification, "decision");
    QStringList lines{json::text(turn, "author") + QStringLiteral(" · ") + json::text(clarification, "created_at"), json::text(turn, "text")};
    // Read as a raw field, so a reason of any JSON type is printed, while a missing or null one
    // adds no line.
    if (const Json *reason = json::field(decision, "reason"); reason && !reason->is_null())
        lines << QStringLiteral("Решение: ") + json::textForm(*reason);
    if (const Json *tasks = json::field(decision, "affected_tasks"); tasks && tasks->is_array()) {
        QStringList named;
        for (const Json &task : *tasks)
            named << json::textForm(task);
        lines << QStringLiteral("Задачи: ") + named.join(QStringLiteral(", "));
    }
    return lines.join(QLatin1Char('\n'));
}
