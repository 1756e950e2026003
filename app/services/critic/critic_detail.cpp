/*
 * Turns the JSON record of one document into plain structs and answers what a view asks of them:
 * which findings can be picked, which actions are open, how a state is worded.
 * `CriticDetail::fromJson` drives the parsing: the inherited summary comes first, then the other
 * records, each through its own reader. A missing or mistyped member becomes a default, so poor
 * input still gives a record. The predicates compare state strings as the server sent them, and a
 * state they don't list matches none. Raw JSON dumps are kept beside the parsed values, so two
 * loads can be compared piece by piece.
 */
#include "services/critic/critic_detail.h"

#include "services/critic/critic_readers.h"

#include <QHash>

#include <algorithm>

using namespace criticread;

namespace {

bool among(const QString &state, std::initializer_list<const char *> states)
{
    return std::any_of(states.begin(), states.end(), [&state](const char *one) { return state == QLatin1String(one); });
}

} // namespace

CriticDocument CriticDocument::fromJson(const Json &object)
{
    // The braces fill the struct by position, so this order must follow the declaration: three of
    // the four members are strings, and two swapped ones would still compile.
    return {strAt(object, "type"), strAt(object, "title"), intAt(object, "version"), strAt(object, "stage_title")};
}

CriticFinding CriticFinding::fromJson(const Json &object)
{
    static const QHash<QString, QString> singular{{QStringLiteral("stop"), QStringLiteral("стоп-фактор")},
                                                  {QStringLiteral("problem"), QStringLiteral("проблема")},
                                                  {QStringLiteral("risk"), QStringLiteral("риск")},
                                                  {QStringLiteral("advice"), QStringLiteral("совет")}};
    CriticFinding finding;
    // Taken from the whole record, so a change in a key that isn't read below alters the digest
    // too.
    finding.digest = json::dump(object);
    finding.id = strAt(object, "id");
    finding.number = intAt(object, "number");
    finding.categoryTitle = strAt(object, "category_title");
    finding.severity = strAt(object, "severity");
    finding.severityTitle = strAt(object, "severity_title");
    // The server's own title wins. Without one the code is translated, and an unknown code stands
    // for itself: "risk" gives "риск", while "other" stays "other".
    if (finding.severityTitle.isEmpty())
        finding.severityTitle = singular.value(finding.severity, finding.severity);
    finding.title = strAt(object, "title");
    finding.place = strAt(object, "place");
    finding.detail = strAt(object, "detail");
    finding.evidence = strAt(object, "evidence");
    finding.consequence = strAt(object, "consequence");
    finding.fixSign = strAt(object, "fix_sign");
    finding.question = strAt(object, "question");
    finding.state = strAt(object, "state");
    finding.reason = strAt(object, "reason");
    finding.reasonTitle = strAt(object, "reason_title");
    finding.note = strAt(object, "note");
    finding.checkNote = strAt(object, "check_note");
    finding.answer = strAt(object, "answer");
    finding.decidedBy = strAt(object, "decided_by");
    finding.isNew = flag(object, "new");
    return finding;
}

bool CriticFinding::waits() const
{
    // `selectable` and `canKeep` both build on this list, so a state added here becomes selectable
    // and keepable as well.
    return among(state, {"open", "not_fixed", "unverified"});
}

bool CriticFinding::selectable() const
{
    return waits() || among(state, {"answered", "asked"});
}

bool CriticFinding::canKeep() const
{
    // "answered" can be kept although it isn't among the waiting states. "asked" can't: it is
    // selectable and can be reopened, but not kept while it stays in that state.
    return waits() || state == QLatin1String("answered");
}

bool CriticFinding::canReopen() const
{
    return among(state, {"asked", "kept"});
}

QString CriticFinding::stateTitle() const
{
    static const QHash<QString, QString> titles{{QStringLiteral("open"), QStringLiteral("открыто")},
                                                {QStringLiteral("fixing"), QStringLiteral("ИИ правит")},
                                                {QStringLiteral("fixed"), QStringLiteral("исправлено")},
                                                {QStringLiteral("not_fixed"), QStringLiteral("не исправлено")},
                                                {QStringLiteral("unverified"), QStringLiteral("не проверено")},
                                                {QStringLiteral("asked"), QStringLiteral("задано заказчику")},
                                                {QStringLiteral("answered"), QStringLiteral("заказчик ответил")},
                                                {QStringLiteral("kept"), QStringLiteral("оставлено как есть")}};
    // A state missing from the table is shown by its raw code rather than as blank text.
    return titles.value(state, state);
}

CriticCheck CriticCheck::fromJson(const Json &object)
{
    CriticCheck check;
    check.id = strAt(object, "id");
    check.state = strAt(object, "state");
    check.summary = strAt(object, "summary");
    for (const Json &issue : _maps(member(object, "new_issues")))
        check.newIssues << CriticNewIssue{strAt(issue, "title"), strAt(issue, "place"), strAt(issue, "detail")};
    check.findingIds = _strings(member(object, "finding_ids"));
    check.subjectVersion = intAt(object, "subject_version");
    check.finishedAt = _time(member(object, "finished_at"));
    check.error = strAt(object, "error");
    return check;
}

CriticHistoryItem CriticHistoryItem::fromJson(const Json &object)
{
    CriticHistoryItem item;
    item.kind = strAt(object, "kind");
    item.state = strAt(object, "state");
    item.score = optIntAt(object, "score");
    item.verdict = strAt(object, "verdict");
    item.subjectVersion = intAt(object, "subject_version");
    item.createdAt = _time(member(object, "created_at"));
    item.isAuto = flag(object, "auto");
    return item;
}

QString CriticHistoryItem::text() const
{
    QStringList pieces;
    // Any kind other than "fixes" reads as a full check, and only that wording carries the
    // automatic mark. An automatic full check of version 4 with score 7 and no verdict gives
    // "полная проверка (сама) · редакция 4 · 7 из 10".
    if (kind == QLatin1String("fixes"))
        pieces << QStringLiteral("проверка правок");
    else
        pieces << QStringLiteral("полная проверка") + (isAuto ? QStringLiteral(" (сама)") : QString());
    if (subjectVersion > 0)
        pieces << QStringLiteral("редакция ") + QString::number(subjectVersion);
    // The state goes before the score, so a running or failed check shows no score even if the
    // record has one.
    if (state == QLatin1String("running"))
        pieces << QStringLiteral("идёт");
    else if (state == QLatin1String("failed"))
        pieces << QStringLiteral("не прошла");
    else if (score)
        pieces << QString::number(*score) + QStringLiteral(" из 10");
    if (!verdict.isEmpty())
        pieces << verdict;
    return pieces.join(QStringLiteral(" · "));
}

CriticDetail CriticDetail::fromJson(const Json &object)
{
    CriticDetail detail;
    // The cast must be to a reference: it assigns the base part of `detail` in place, where a cast
    // to a value would fill a temporary and lose the summary.
    static_cast<CriticSummary &>(detail) = CriticSummary::fromJson(object);
    // Without a document object the version is 0, which `canCheck` compares with the reviewed
    // version.
    detail.document = CriticDocument::fromJson(_map(member(object, "document")).value_or(Json::object()));
    for (const Json &finding : _maps(member(object, "findings")))
        detail.findings << CriticFinding::fromJson(finding);
    if (const std::optional<Json> check = _map(member(object, "check")))
        detail.check = CriticCheck::fromJson(*check);
    for (const Json &item : _maps(member(object, "history")))
        detail.history << CriticHistoryItem::fromJson(item);
    // A reason without a key is dropped, while one without a title is kept with an empty title.
    for (const Json &reason : _maps(member(object, "keep_reasons")))
        if (const QString key = strAt(reason, "key"); !key.isEmpty())
            detail.keepReasons << CriticKeepReason{key, strAt(reason, "title")};
    // The iterator's `key()` works on objects only and throws for other JSON values, hence the
    // check. Findings are left out because each carries its own digest.
    if (object.is_object())
        for (auto it = object.begin(); it != object.end(); ++it)
            if (it.key() != "findings")
                detail.parts[it.key()] = json::dump(it.value());
    return detail;
}

QByteArray CriticDetail::part(const char *key) const
{
    // An absent key gives an empty array, so two loads that both lack it compare as equal.
    const auto found = parts.find(key);
    return found == parts.end() ? QByteArray() : found->second;
}

QList<CriticFinding> CriticDetail::selectable() const
{
    QList<CriticFinding> out;
    for (const CriticFinding &finding : findings)
        if (finding.selectable())
            out << finding;
    return out;
}

bool CriticDetail::proposalBusy() const
{
    // A failed proposal doesn't block new work. A ready one does, even when it is marked outdated,
    // since `ready()` looks at the state alone.
    return proposal && (proposal->running() || proposal->ready());
}

bool CriticDetail::canFix() const
{
    return review && !running && !proposalBusy();
}

bool CriticDetail::canCheck() const
{
    // `canFix()` has to come first: it proves that `review` holds a value before it is
    // dereferenced. With version 3 reviewed, a document at version 4 can be checked, one still at
    // 3 can't.
    return canFix() && document.version > review->subjectVersion;
}

QString CriticDetail::numbersOf(const QStringList &ids) const
{
    QStringList numbers;
    // Walking the findings rather than `ids` gives the list order; an id without a finding adds
    // nothing, and no match at all gives an empty string.
    for (const CriticFinding &finding : findings)
        if (ids.contains(finding.id))
            numbers << QStringLiteral("№") + QString::number(finding.number);
    return numbers.join(QStringLiteral(", "));
}
