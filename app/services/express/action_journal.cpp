/*
 * Keeps the account's open actions and its long-running attempts in JSON maps, and turns each
 * change into a stored copy, a notification and a push. Methods that touch the maps go through
 * _restore() first, which loads them again when the settings object or the account scope differs.
 * report(), resolve(), beginAttempt() and finishAttempt() edit an entry, mark it dirty, give it a
 * fresh number and end in _changed(). The push compares that number before and after a request, to
 * tell whether the entry changed meanwhile.
 */
#include "services/express/action_journal.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "services/agents/secret_mask.h"

#include <QRegularExpression>

#include <chrono>
#include <cmath>

namespace {

// The version is not in the key, so a report for version 4 takes the place of the row the same
// source had for version 3.
QString journalRowKey(const QString &projectId, const QString &source) { return projectId + QLatin1Char('/') + source; }

// Names one operation across its attempts: project "p1", version 3 and operation "deploy" give
// "p1/3/deploy". _failures is keyed by it, and the three fields must be set on the attempt before
// the call.
std::string journalOperationKey(const Json &attempt)
{
    const QString key = json::string(attempt, "project") + QLatin1Char('/') + QString::number(json::integer(attempt, "version"))
                        + QLatin1Char('/') + json::string(attempt, "operation");
    return key.toStdString();
}

// The row goes to the platform and to the other computers of the project: no credential in it.
QString maskedForJournal(const QString &text) { return SecretMask::apply(text, SecretMask::storedSecrets()); }

bool journalSha(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^(?:[a-f0-9]{40}|[a-f0-9]{64})$"));
    return pattern.match(text).hasMatch();
}

// Every entry of the new environment equals the stored one's (which also carries "sequence").
bool sameJournalEnvironment(const Json *stored, const std::optional<Json> &given)
{
    if (!stored || !given)
        return !stored && !given;
    if (!stored->is_object() || !given->is_object())
        return false;
    // The loop runs over the new one, so a "sequence" found only in the stored one is not
    // compared; with it, each repeated report would look like a change.
    for (auto it = given->begin(); it != given->end(); ++it) {
        const auto at = stored->find(it.key());
        if (at == stored->end() || *at != it.value())
            return false;
    }
    return true;
}

bool journalStateIn(const Json &version, std::initializer_list<const char *> states)
{
    const QString state = json::string(version, "state");
    for (const char *one : states)
        if (state == QLatin1String(one))
            return true;
    return false;
}

// Gives 0 for a missing or non-numeric value and cuts a fraction off, so 12.9 becomes 12.
qint64 journalSequenceRead(const Json &stored)
{
    const Json *value = json::field(stored, "sequence");
    if (!value || !value->is_number())
        return 0;
    if (value->is_number_integer())
        return value->get<qint64>();
    if (value->is_number_unsigned())
        return qint64(value->get<quint64>());
    return qint64(std::trunc(value->get<double>()));
}

} // namespace

ActionJournal &ActionJournal::instance()
{
    static ActionJournal *journal = new ActionJournal;
    return *journal;
}

ActionJournal::ActionJournal(QObject *parent) : Notifier(parent)
{
    // One firing starts one push; the push itself arms the timer again when dirty entries are
    // left.
    _retry.setSingleShot(true);
    connect(&_retry, &QTimer::timeout, this, [this] { runDetached(flush(), "express action journal retry"); });
}

bool ActionJournal::_restore()
{
    AppSettings *settings = AppSettings::instance();
    if (!settings) {
        _settings = nullptr;
        _scope.clear();
        _rows = Json::object();
        _attempts = Json::object();
        _failures = Json::object();
        return false;
    }
    const QString scope = settings->tabsScope();
    // With the same settings and scope the maps in memory stand, since a write of them may still
    // be queued.
    if (_settings == settings && _scope == scope)
        return true;
    _settings = settings;
    _scope = scope;
    _rows = Json::object();
    _attempts = Json::object();
    _failures = Json::object();
    _sequence = 0;
    const std::optional<Json> stored = json::parse(settings->expressActions().toUtf8());
    const Json *rows = stored ? json::field(*stored, "rows") : nullptr;
    // Without a "rows" object nothing else of the stored text is read: the journal starts empty,
    // yet usable, hence true.
    if (!rows || !rows->is_object())
        return true;
    // The stored number is taken over so that new ones stay above it, even if the clock went back.
    _sequence = journalSequenceRead(*stored);
    for (auto it = rows->begin(); it != rows->end(); ++it)
        if (it.value().is_object())
            _rows[it.key()] = it.value();
    const Json attempts = json::object(*stored, "attempts");
    for (auto it = attempts.begin(); it != attempts.end(); ++it)
        if (it.value().is_object())
            _attempts[it.key()] = it.value();
    const Json failures = json::object(*stored, "failures");
    for (auto it = failures.begin(); it != failures.end(); ++it)
        if (it.value().is_number_integer())
            _failures[it.key()] = it.value();
    // An attempt still started did not finish before the program ended; it goes out with the next push.
    for (auto &attempt : _attempts) {
        if (json::string(attempt, "outcome") != QLatin1String("started"))
            continue;
        // The new outcome is final: finishAttempt() ignores such an attempt, and the push removes
        // it once delivered.
        attempt["outcome"] = "interrupted";
        attempt["at"] = _nextSequence();
        attempt["dirty"] = true;
    }
    return true;
}

qint64 ActionJournal::_nextSequence()
{
    using namespace std::chrono;
    const qint64 now = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    // Takes the clock in microseconds unless the number would not rise: after 1000, a clock at 990
    // or 1000 gives 1001, a clock at 1500 gives 1500. Attempt ids and the push's change check rely
    // on numbers that do not repeat.
    _sequence = _sequence >= now ? _sequence + 1 : now;
    return _sequence;
}

void ActionJournal::report(const Project &project, const QString &source, const QString &command, const QString &detail,
                           const QString &title, int version, Json checkpoint, std::optional<Json> environment)
{
    if (!_restore())
        return;
    // Masked before the comparison below, because the stored row holds masked texts; raw ones
    // would not match when a credential is in them.
    const QString shownTitle = maskedForJournal(title);
    const QString shownCommand = maskedForJournal(command);
    const QString shownDetail = maskedForJournal(detail);
    const std::string key = journalRowKey(project.id, source).toStdString();
    // An identical open row is left alone, with no new number, write or push. A closed row fails
    // the test and is opened again by the same report.
    if (const auto found = _rows.find(key); found != _rows.end()) {
        const Json &row = *found;
        if (json::integer(row, "version") == version && json::boolean(row, "is_open") && json::string(row, "title") == shownTitle
            && json::string(row, "command") == shownCommand && json::string(row, "detail") == shownDetail
            && sameJournalEnvironment(json::field(row, "environment"), environment)
            && json::dump(row.value("checkpoint", Json::object())) == json::dump(checkpoint))
            return;
    }
    const qint64 sequence = _nextSequence();
    Json row = Json::object();
    row["project"] = json::str(project.id);
    row["name"] = json::str(project.name);
    row["owner_id"] = json::str(_settings->userId());
    row["owner_name"] = json::str(_settings->userName());
    row["machine_id"] = json::str(_settings->deviceId());
    row["source"] = json::str(source);
    row["title"] = json::str(shownTitle);
    row["command"] = json::str(shownCommand);
    row["detail"] = json::str(shownDetail);
    row["version"] = version;
    row["checkpoint"] = std::move(checkpoint);
    if (environment) {
        Json stamped = environment->is_object() ? *environment : Json::object();
        stamped["sequence"] = sequence;
        row["environment"] = std::move(stamped);
    }
    row["is_open"] = true;
    row["dirty"] = true;
    row["sequence"] = sequence;
    _rows[key] = std::move(row);
    _changed();
}

// Closing keeps the row, marked dirty, until the platform has accepted it; only then does the push
// erase it. A missing or already closed row changes nothing.
void ActionJournal::resolve(const QString &projectId, const QString &source)
{
    if (!_restore())
        return;
    const auto found = _rows.find(journalRowKey(projectId, source).toStdString());
    if (found == _rows.end() || !json::boolean(*found, "is_open"))
        return;
    (*found)["is_open"] = false;
    (*found)["dirty"] = true;
    (*found)["sequence"] = _nextSequence();
    _changed();
}

bool ActionJournal::pending(const QString &projectId, const QString &source)
{
    if (!_restore())
        return false;
    const auto found = _rows.find(journalRowKey(projectId, source).toStdString());
    return found != _rows.end() && json::boolean(*found, "is_open");
}

QList<Json> ActionJournal::local()
{
    QList<Json> open;
    if (!_restore())
        return open;
    for (const Json &row : _rows)
        if (json::boolean(row, "is_open"))
            open << row;
    return open;
}

// Tells from the version's state whether the action behind a source is settled. In state "ready",
// "git/finish" is, while "run/scenario" has to wait for "fixed". A source not listed gives false,
// so reconcile() leaves its row open.
bool ActionJournal::completed(const QString &source, const Json &version, bool localPlan)
{
    if (source == QLatin1String("plan") || source == QLatin1String("stage/build"))
        return journalStateIn(version, {"building", "ready", "fixed"}) || localPlan || !json::string(version, "plan_sha").isEmpty();
    if (source == QLatin1String("stage/plan") || source == QLatin1String("environment/start-build"))
        return journalStateIn(version, {"building", "ready", "fixed"});
    if (source == QLatin1String("run/scenario"))
        return journalStateIn(version, {"fixed"});
    if (source == QLatin1String("git/finish") || source == QLatin1String("build/incomplete") || source.startsWith(QLatin1String("agent/")))
        return journalStateIn(version, {"ready", "fixed"});
    return false;
}

void ActionJournal::reconcile(const QString &projectId, const Json &version, bool localPlan)
{
    const qint64 number = json::integer(version, "number");
    // local() hands out copies, so resolve() can change _rows inside the loop.
    for (const Json &row : local()) {
        const QString source = json::string(row, "source");
        if (json::string(row, "project") == projectId && json::integer(row, "version") == number && completed(source, version, localPlan))
            resolve(projectId, source);
    }
}

std::optional<qint64> ActionJournal::beginAttempt(const QString &projectId, int version, const QString &operation, const QString &stage)
{
    if (!_restore() || version < 1)
        return std::nullopt;
    // One number serves as id, "started" and first "at". Finishing renews only "at", so a push
    // under way with the started attempt sees the difference and leaves the attempt dirty.
    const qint64 id = _nextSequence();
    Json attempt = Json::object();
    attempt["project"] = json::str(projectId);
    attempt["version"] = version;
    attempt["operation"] = json::str(operation);
    attempt["started"] = id;
    attempt["at"] = id;
    attempt["stage"] = json::str(stage);
    attempt["outcome"] = "started";
    if (const Json *failed = json::field(_failures, journalOperationKey(attempt).c_str()))
        attempt["previous"] = *failed;
    attempt["dirty"] = true;
    _attempts[std::to_string(id)] = std::move(attempt);
    _changed();
    return id;
}

void ActionJournal::finishAttempt(std::optional<qint64> id, const QString &outcome, const QString &stage, AttemptFinish finish)
{
    if (!_restore() || !id)
        return;
    const auto found = _attempts.find(std::to_string(*id));
    // Only a started attempt can finish, so a second call for the same id changes nothing.
    if (found == _attempts.end() || json::string(*found, "outcome") != QLatin1String("started"))
        return;
    Json &attempt = *found;
    const std::string operation = journalOperationKey(attempt);
    // An older attempt never overrides a newer failure of the same operation.
    if (*id >= json::integer(_failures, operation.c_str())) {
        // With failure 200 on record, attempt 100 ending late leaves it; attempt 300 replaces it
        // by failing and clears it by succeeding. Another outcome leaves it alone.
        if (outcome == QLatin1String("failed"))
            _failures[operation] = *id;
        else if (outcome == QLatin1String("succeeded"))
            _failures.erase(operation);
    }
    attempt["outcome"] = json::str(outcome);
    attempt["stage"] = json::str(stage);
    attempt["at"] = _nextSequence();
    attempt["reason"] = json::str(finish.reason);
    attempt["dirty"] = true;
    if (finish.exitCode)
        attempt["exit_code"] = *finish.exitCode;
    if (finish.port && *finish.port >= 1 && *finish.port <= 65535)
        attempt["port"] = *finish.port;
    if (journalSha(finish.expectedSha))
        attempt["expected_sha"] = json::str(finish.expectedSha);
    if (journalSha(finish.workspaceSha))
        attempt["workspace_sha"] = json::str(finish.workspaceSha);
    _changed();
}

Json ActionJournal::attempt(qint64 id)
{
    if (!_restore())
        return nullptr;
    const auto found = _attempts.find(std::to_string(id));
    return found == _attempts.end() ? Json(nullptr) : *found;
}

void ActionJournal::_changed()
{
    // Storing comes before pushing: the push waits for a turn in the settings' write queue, which
    // falls after this write.
    _persist();
    notifyChanged();
    runDetached(flush(), "express action journal push");
}

void ActionJournal::_persist()
{
    if (!_settings)
        return;
    // Everything goes into one text, so the rows, attempts and failures are stored together with
    // the number they rely on.
    Json whole = Json::object();
    whole["sequence"] = _sequence;
    whole["rows"] = _rows;
    whole["attempts"] = _attempts;
    whole["failures"] = _failures;
    runDetached(_settings->setExpressActions(QString::fromUtf8(json::dump(whole))), "storing the express action journal");
}
