/*
 * Parses the critic's summary of a document and derives from it the next step, the progress state
 * and the short texts shown to the user. `CriticSummary::fromJson` reads the nested records into
 * optionals, and whether each is filled is what the later decisions rest on. `next` and
 * `criticChipText` both walk these optionals in a fixed priority, with a running check ahead of
 * proposals and old reviews. Nothing is cached: each text is worked out anew from the parsed
 * fields.
 */
#include "services/critic/critic_summary.h"

#include "services/critic/critic_readers.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

using namespace criticread;

namespace {

template <typename T>
std::optional<T> nestedRecord(const Json &object, const char *key)
{
    // A missing, null or mistyped record leaves the optional empty, while an empty object still
    // gives a filled one with default fields.
    const std::optional<Json> inner = _map(member(object, key));
    if (!inner)
        return std::nullopt;
    return T::fromJson(*inner);
}

// This order becomes the order of `counts` and so of the pieces in `countsText`. A name added here
// needs an entry in the plural table there, or its label comes out empty.
const char *const criticSeverities[] = {"stop", "problem", "risk", "advice"};

} // namespace

CriticNext CriticNext::fromJson(const Json &object)
{
    return {strAt(object, "action"), strAt(object, "hint"), _strings(member(object, "check_ids"))};
}

CriticReview CriticReview::fromJson(const Json &object)
{
    CriticReview review;
    review.id = strAt(object, "id");
    review.score = optIntAt(object, "score");
    review.verdict = strAt(object, "verdict");
    review.summary = strAt(object, "summary");
    review.subjectVersion = intAt(object, "subject_version");
    review.stale = flag(object, "stale");
    review.finishedAt = _time(member(object, "finished_at"));
    review.isAuto = flag(object, "auto");
    review.model = strAt(object, "model");
    review.promptVersion = optIntAt(object, "prompt_version");
    const Json counts = _map(member(object, "counts")).value_or(Json::object());
    // Each severity gets an entry, with 0 when the server sent no count, so the list has the same
    // shape for every parsed review.
    for (const char *severity : criticSeverities)
        review.counts.append({QString::fromLatin1(severity), intAt(counts, severity)});
    review.pending = intAt(object, "pending");
    review.repeat = flag(object, "repeat");
    review.newCount = intAt(object, "new");
    review.good = _strings(member(object, "good"));
    review.drift = strAt(object, "drift");
    review.keepTop3 = _strings(member(object, "keep_top3"));
    review.notChecked = _strings(member(object, "not_checked"));
    return review;
}

CriticTone CriticReview::tone() const
{
    if (!score)
        return CriticTone::none;
    // The bounds are tested upwards, so each test relies on the ones before it: 3 is bad, 4 to 6
    // warn, 7 and 8 calm, 9 and above good. A score of 0 is bad, unlike a missing score, which has
    // no tone.
    if (*score <= 3)
        return CriticTone::bad;
    if (*score <= 6)
        return CriticTone::warn;
    if (*score <= 8)
        return CriticTone::calm;
    return CriticTone::good;
}

QString CriticReview::scoreText() const
{
    return score ? QString::number(*score) + QStringLiteral(" из 10") : QString();
}

int CriticReview::countOf(const QString &severity) const
{
    for (const auto &[name, number] : counts)
        if (name == severity)
            return number;
    return 0;
}

QString CriticReview::countsText() const
{
    static const QHash<QString, QString> plural{{QStringLiteral("stop"), QStringLiteral("стоп-факторы")},
                                                {QStringLiteral("problem"), QStringLiteral("проблемы")},
                                                {QStringLiteral("risk"), QStringLiteral("риски")},
                                                {QStringLiteral("advice"), QStringLiteral("советы")}};
    QStringList pieces;
    // Zero counts are left out: no stops, 2 problems and 1 risk give "проблемы: 2 · риски: 1".
    for (const auto &[name, number] : counts)
        if (number > 0)
            pieces << plural.value(name) + QStringLiteral(": ") + QString::number(number);
    return pieces.join(QStringLiteral(" · "));
}

CriticRun CriticRun::fromJson(const Json &object)
{
    return {strAt(object, "kind")};
}

CriticFailure CriticFailure::fromJson(const Json &object)
{
    return {strAt(object, "id"), strAt(object, "error"), _time(member(object, "at")), strAt(object, "kind")};
}

QString CriticFailure::text() const
{
    // Strips final periods and blanks so the message ends cleanly: "Нет связи. " gives "Проверка
    // сорвалась: Нет связи". An error made of nothing else leaves the headline without a colon.
    static const QRegularExpression trailing(QStringLiteral("[.\\s]+$"));
    QString cleaned = error;
    cleaned.remove(trailing);
    QString out = fixes() ? QStringLiteral("Проверка правок сорвалась") : QStringLiteral("Проверка сорвалась");
    if (!cleaned.isEmpty())
        out += QStringLiteral(": ") + cleaned;
    return out;
}

CriticChange CriticChange::fromJson(const Json &object)
{
    const Json &done = member(object, "done");
    // A missing `done`, or one that isn't a boolean, counts as done, so `skipped` reports only
    // changes the server marked false.
    return {intAt(object, "number"), strAt(object, "note"), !(done.is_boolean() && !done.get<bool>())};
}

CriticDiff CriticDiff::fromJson(const Json &object)
{
    CriticDiff diff;
    diff.sectionsAdded = _strings(member(object, "sections_added"));
    diff.sectionsRemoved = _strings(member(object, "sections_removed"));
    // Unlike the added and removed sections, which are read as texts, these are objects; one
    // without a section name is dropped.
    for (const Json &section : _maps(member(object, "sections_changed")))
        if (const QString name = strAt(section, "section"); !name.isEmpty())
            diff.sectionsChanged << name;
    diff.linesAdded = intAt(object, "lines_added");
    diff.linesRemoved = intAt(object, "lines_removed");
    return diff;
}

bool CriticDiff::empty() const
{
    return sectionsAdded.isEmpty() && sectionsRemoved.isEmpty() && sectionsChanged.isEmpty() && linesAdded == 0 && linesRemoved == 0;
}

CriticProposal CriticProposal::fromJson(const Json &object)
{
    CriticProposal proposal;
    proposal.id = strAt(object, "id");
    proposal.state = strAt(object, "state");
    proposal.round = intAt(object, "round");
    proposal.findingIds = _strings(member(object, "finding_ids"));
    proposal.contentMd = strAt(object, "content_md");
    for (const Json &change : _maps(member(object, "changes")))
        proposal.changes << CriticChange::fromJson(change);
    proposal.error = strAt(object, "error");
    proposal.outdated = flag(object, "outdated");
    // No diff at all stays distinct from a diff that came and is `empty()`.
    proposal.diff = nestedRecord<CriticDiff>(object, "diff");
    return proposal;
}

int CriticProposal::skipped() const
{
    return int(std::count_if(changes.cbegin(), changes.cend(), [](const CriticChange &change) { return !change.done; }));
}

CriticSummary CriticSummary::fromJson(const Json &object)
{
    CriticSummary summary;
    // `CriticOverview::fromJson` writes its own item's id over this one, so a summary nested there
    // needs no id of its own.
    summary.documentId = strAt(object, "document_id");
    summary.review = nestedRecord<CriticReview>(object, "review");
    summary.failed = nestedRecord<CriticFailure>(object, "failed");
    summary.running = nestedRecord<CriticRun>(object, "running");
    summary.proposal = nestedRecord<CriticProposal>(object, "proposal");
    const Json rounds = _map(member(object, "rounds")).value_or(Json::object());
    summary.roundsUsed = intAt(rounds, "used");
    summary.roundsMax = intAt(rounds, "max");
    // The value is set only from a real boolean, which keeps "not said" apart from "may not edit".
    if (const Json &edit = member(object, "can_edit"); edit.is_boolean())
        summary.canEdit = edit.get<bool>();
    summary.serverNext = nestedRecord<CriticNext>(object, "next");
    return summary;
}

std::optional<CriticSummary> CriticSummary::parse(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    return fromJson(value);
}

CriticNext CriticSummary::next() const
{
    // A server step without an action is ignored as a whole, its hint included, and the local
    // rules below decide instead.
    if (serverNext && !serverNext->action.isEmpty())
        return *serverNext;
    // The order of these tests is the priority. A running check hides a ready proposal, and a
    // proposal goes before the pending count. `failed` isn't consulted, so a failure without a
    // review leads to the "review" step.
    if (running)
        return {QStringLiteral("wait"), running->fixes() ? QStringLiteral("Критик проверяет правки…") : QStringLiteral("Критик проверяет документ…"), {}};
    if (proposal && (proposal->running() || proposal->ready()))
        return {QStringLiteral("proposal"),
                proposal->running() ? QStringLiteral("ИИ готовит правку по замечаниям") : QStringLiteral("ИИ подготовил правку — посмотрите её"), {}};
    if (!review)
        return {QStringLiteral("review"), QStringLiteral("Критик ещё не смотрел документ: проверка найдёт противоречия и пробелы."), {}};
    // A missing count was read as 0, so a review that names no pending findings counts as settled.
    if (review->pending <= 0)
        return {QStringLiteral("none"), QStringLiteral("Замечания решены — можно двигаться дальше."), {}};
    return {QStringLiteral("decide"), QStringLiteral("Ждут решения: ") + QString::number(review->pending) + QLatin1Char('.'), {}};
}

bool CriticSummary::working() const
{
    // The last test covers a server that asks to wait without sending a running check or proposal.
    return running || (proposal && proposal->running()) || next().waiting();
}

QString CriticSummary::roundsText() const
{
    // A missing limit is read as 0, and then no round text is shown, whatever number was used.
    if (roundsMax < 1)
        return {};
    return QStringLiteral("Раунд ") + QString::number(roundsUsed) + QStringLiteral(" из ") + QString::number(roundsMax);
}

QString criticChipText(const std::optional<CriticSummary> &summary)
{
    if (!summary)
        return QStringLiteral("Критик");
    // Tested before the review, so an earlier score isn't shown while a new check is under way.
    if (summary->running)
        return summary->running->fixes() ? QStringLiteral("Критик проверяет правки…") : QStringLiteral("Критик проверяет…");
    if (!summary->review)
        return summary->failed ? QStringLiteral("Критик: проверка сорвалась") : QStringLiteral("Критик");
    const CriticReview &review = *summary->review;
    QString head = review.scoreText();
    // Without a score the verdict takes its place, and a fixed text stands in when both are
    // missing, so the chip never ends in a bare colon.
    if (head.isEmpty())
        head = review.verdict.isEmpty() ? QStringLiteral("без оценки") : review.verdict;
    QStringList pieces{QStringLiteral("Критик: ") + head};
    // The version is named only for a stale review. Score 6, stale at version 3, with 2 pending
    // gives "Критик: 6 из 10 · редакция 3 · ждут решения: 2".
    if (review.stale)
        pieces << QStringLiteral("редакция ") + QString::number(review.subjectVersion);
    if (review.pending > 0)
        pieces << QStringLiteral("ждут решения: ") + QString::number(review.pending);
    if (summary->proposal && summary->proposal->ready())
        pieces << QStringLiteral("ИИ подготовил правку");
    // With a review at hand a failure is only a closing remark; without one it was the whole text
    // above.
    if (summary->failed)
        pieces << QStringLiteral("последняя проверка сорвалась");
    return pieces.join(QStringLiteral(" · "));
}
