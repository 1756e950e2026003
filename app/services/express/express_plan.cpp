/*
 * Turns the Markdown text of a version plan into lists of checklist items and answers which of
 * them are done, blocked or still waited for. parsePlan and parseLanePlan both cut out one version
 * with planSection, then walk its lines with one open item, which later field or "после" lines
 * fill in and which joins the list once something closes it. The LanePlan queries and
 * currentPlanItem work on those lists alone, comparing the state words that itemState writes.
 * Apart from the patterns, built on first use, nothing is kept between calls.
 */
#include "services/express/express_plan.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

using Pattern = QRegularExpression;

// The patterns keep \w, \d and \s to ASCII; ignoring case covers Cyrillic letters too.
const Pattern &versionHeading()
{
    // The greedy ".*" makes the last version named in a heading count, and the digit group takes
    // the whole run: "## Версия 12" gives 12, "## Версия 2.1" gives 2.
    static const Pattern pattern(QStringLiteral(R"(^(#{1,6})\s.*верси[яи]\s+(\d+))"), Pattern::CaseInsensitiveOption);
    return pattern;
}

const Pattern &anyHeading()
{
    static const Pattern pattern(QStringLiteral(R"(^(#{1,6})\s+)"));
    return pattern;
}

// The line patterns run on lines whose trailing blanks are already cut (tailless), so none needs a
// lazy group before "\s*$": that form retries the blank run for every character and turns quadratic.
const Pattern &planItemLine()
{
    // "3) [x] Вход" captures "3", "x" and "Вход". For "- [ ] Вход" the number group takes no part
    // in the match, which the parsers test with hasCaptured(1).
    static const Pattern pattern(QStringLiteral(R"(^\s*(?:[-*+]|(\d+)[.)])\s*\[( |x|X|!)\]\s*(.+)$)"));
    return pattern;
}

const Pattern &planField()
{
    // The bullet and the bold marks are optional, so "- **Проверка**: `npm test`" and "проверка:
    // npm test" both match; backticks stay in the value until parsePlan removes them.
    static const Pattern pattern(
        QStringLiteral(R"(^\s*(?:[-*+]\s*)?(?:\*\*)?(проверка|сценарии|критерий|владелец)(?:\*\*)?\s*:\s*(.+)$)"),
        Pattern::CaseInsensitiveOption);
    return pattern;
}

const Pattern &laneHeading()
{
    // The id may hold hyphens itself: "### Дорожка back-end — Сервер" gives "back-end" and
    // "Сервер".
    static const Pattern pattern(QStringLiteral(R"(^#{3,6}\s+Дорожка\s+([A-Za-z0-9][A-Za-z0-9_-]*)\s*[—–-]+\s*(.+)$)"),
                                 Pattern::CaseInsensitiveOption);
    return pattern;
}

const Pattern &subHeading()
{
    // Matches lane headings as well, so parseLanePlan has to try laneHeading first.
    static const Pattern pattern(QStringLiteral(R"(^#{3,6}\s+)"));
    return pattern;
}

const Pattern &afterLine()
{
    static const Pattern pattern(QStringLiteral(R"(^\s*(?:[-*+]\s*)?(?:\*\*)?после(?:\*\*)?\s*:\s*(.+)$)"),
                                 Pattern::CaseInsensitiveOption);
    return pattern;
}

const Pattern &leadingNumber()
{
    static const Pattern pattern(QStringLiteral(R"(^\s*(\d+)[.)]\s*)"));
    return pattern;
}

// Lines split at "\n", each without one trailing "\r": a CRLF plan reads exactly as an LF one.
QStringList planLines(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    return lines;
}

QString itemState(const QString &box)
{
    if (box == QLatin1String("x") || box == QLatin1String("X"))
        return QStringLiteral("done");
    return box == QLatin1String("!") ? QStringLiteral("blocked") : QStringLiteral("todo");
}

QString withoutBold(QString text) { return text.remove(QStringLiteral("**")); }

// What "\s" matches in these patterns: ASCII blanks only.
bool planBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r'; }

// The line without its trailing blanks, cut in code in one pass.
QString tailless(const QString &line)
{
    qsizetype end = line.size();
    while (end > 0 && planBlank(line[end - 1]))
        --end;
    return line.left(end);
}

// The title without a final "(remark)" (one holding no ")") and the blanks around it, in one pass:
// the same as removing "\s*\([^)]*\)\s*$", which searched every start in a blank run.
QString withoutRemark(const QString &title)
{
    const QString text = tailless(title);
    // Below two characters there is no room for both brackets, and size() - 2 would be negative,
    // which lastIndexOf counts from the end.
    if (text.size() < 2 || !text.endsWith(u')'))
        return title;
    // The "(" must come after the previous ")", so that the remark holds none: "API (v2) сервер
    // (Node)" becomes "API (v2) сервер", while "API (a(b))" finds no such bracket and stays whole.
    const qsizetype before = text.lastIndexOf(u')', text.size() - 2);
    const qsizetype open = text.indexOf(u'(', before + 1);
    if (open < 0 || open >= text.size() - 1)
        return title;
    return tailless(text.left(open));
}

} // namespace

QString planSection(const QString &text, int version)
{
    const QStringList lines = planLines(text);
    bool anyVersion = false;
    for (qsizetype start = 0; start < lines.size(); ++start) {
        const QRegularExpressionMatch heading = versionHeading().match(lines[start]);
        if (!heading.hasMatch())
            continue;
        // Set before the number is compared: a plan that has only version 1 then gives "" for
        // version 2 instead of passing off version 1's items as its own.
        anyVersion = true;
        bool fits = false;
        const qlonglong number = heading.captured(2).toLongLong(&fits);
        // Digits too long for qlonglong leave `fits` false; such a heading is passed over but
        // still counts as naming a version.
        if (!fits || number != version)
            continue;
        const qsizetype level = heading.captured(1).size();
        qsizetype end = start + 1;
        for (; end < lines.size(); ++end) {
            const QRegularExpressionMatch next = anyHeading().match(lines[end]);
            // Deeper headings stay inside: under "## Версия 1" a "### Дорожка api" is level 3 and
            // kept, and "## Версия 2" ends the section.
            if (next.hasMatch() && next.captured(1).size() <= level)
                break;
        }
        return lines.mid(start, end - start).join(QLatin1Char('\n'));
    }
    // The whole text goes back with its "\r" characters, so the parsers split the result through
    // planLines again.
    return anyVersion ? QString() : text;
}

QList<PlanItem> parsePlan(const QString &text, int version, bool numberBullets)
{
    QList<PlanItem> items;
    PlanItem open;
    bool isOpen = false;
    QSet<QString> given; // the fields the open item has; the first line of a field wins
    const auto close = [&] {
        if (isOpen)
            items << open;
        isOpen = false;
        given.clear();
    };
    for (const QString &line : planLines(planSection(text, version))) {
        const QRegularExpressionMatch item = planItemLine().match(tailless(line));
        if (item.hasMatch()) {
            // Must run before the new item is numbered: items.size() + 1 is its position only once
            // the previous item is stored. With `numberBullets`, a bullet after two stored items
            // becomes "3".
            close();
            open = PlanItem{};
            open.title = withoutBold(item.captured(3));
            open.state = itemState(item.captured(2));
            open.number = item.hasCaptured(1) ? item.captured(1)
                          : numberBullets     ? QString::number(items.size() + 1)
                                              : QString();
            isOpen = true;
            continue;
        }
        if (!isOpen)
            continue;
        const QRegularExpressionMatch field = planField().match(line);
        if (!field.hasMatch())
            continue;
        const QString name = field.captured(1).toLower();
        // The pattern lets through four names only, so the last branch is "владелец". The name was
        // lower-cased because the pattern ignores case.
        QString &slot = name == QStringLiteral("проверка")   ? open.check
                        : name == QStringLiteral("сценарии") ? open.scenarios
                        : name == QStringLiteral("критерий") ? open.criterion
                                                            : open.owner;
        // The set decides, not an empty slot: a first line whose value is only backticks leaves
        // the slot empty and still shuts out a later line of the same field.
        if (!given.contains(name)) {
            given << name;
            slot = field.captured(2).remove(QLatin1Char('`'));
        }
    }
    close();
    return items;
}

LanePlan parseLanePlan(const QString &text, int version)
{
    static const Pattern digits(QStringLiteral(R"(\d+)"));
    LanePlan plan;
    QString lane;
    LaneItem open;
    bool isOpen = false;
    const auto close = [&] {
        if (isOpen)
            plan.items << open;
        isOpen = false;
    };
    for (const QString &line : planLines(planSection(text, version))) {
        if (const QRegularExpressionMatch heading = laneHeading().match(tailless(line)); heading.hasMatch()) {
            close();
            lane = heading.captured(1).toLower();
            const QString title = withoutRemark(heading.captured(2)).trimmed();
            // A lane may have several headings. A repeated one switches back to that lane but adds
            // no entry, so the first title stays; ids are lower-cased, which makes "API" and "api"
            // one lane.
            const bool known = std::any_of(plan.lanes.cbegin(), plan.lanes.cend(),
                                           [&](const LaneInfo &info) { return info.id == lane; });
            // A title that is nothing but a remark, such as "(черновик)", is empty by now and the
            // id takes its place.
            if (!known)
                plan.lanes << LaneInfo{lane, title.isEmpty() ? lane : title};
            continue;
        }
        // Any other heading of level 3 to 6 ends the lane, and the items below it go to the main
        // agent with an empty lane.
        if (subHeading().match(line).hasMatch()) {
            close();
            lane.clear();
            continue;
        }
        if (const QRegularExpressionMatch item = planItemLine().match(tailless(line)); item.hasMatch()) {
            close();
            open = LaneItem{};
            // The position counts over all lanes, not within one, because "после" lines refer to
            // numbers across the whole plan.
            open.number = item.hasCaptured(1) ? item.captured(1) : QString::number(plan.items.size() + 1);
            open.title = withoutBold(item.captured(3));
            open.state = itemState(item.captured(2));
            open.lane = lane;
            isOpen = true;
            continue;
        }
        if (!isOpen)
            continue;
        if (const QRegularExpressionMatch after = afterLine().match(line); after.hasMatch()) {
            const QString value = after.captured(1);
            // A substring test, so "всех" counts too. Unlike the fields in parsePlan, a later
            // "после" line replaces an earlier one.
            open.afterAll = value.toLower().contains(QStringLiteral("все"));
            open.after.clear();
            // Each run of digits is one number: "2, 5" gives "2" and "5", and "3-5" gives "3" and
            // "5" without the 4 between them.
            for (auto it = digits.globalMatch(value); it.hasNext();)
                open.after << it.next().captured(0);
        }
    }
    close();
    return plan;
}

const LaneItem *LanePlan::item(const QString &number) const
{
    // The pointer leads into `items`, so it must not be kept across a change of that list or
    // beyond the plan's life.
    for (const LaneItem &entry : items)
        if (entry.number == number)
            return &entry;
    return nullptr;
}

QList<LaneItem> LanePlan::of(const QString &lane) const
{
    QList<LaneItem> found;
    for (const LaneItem &entry : items)
        if (entry.lane == lane)
            found << entry;
    return found;
}

bool LanePlan::closed(const QString &number) const
{
    const LaneItem *entry = item(number);
    return entry && (entry->state == QLatin1String("done") || entry->state == QLatin1String("blocked"));
}

bool LanePlan::finished() const
{
    // Blocked items count as finished here. The emptiness test is needed because none_of is true
    // for an empty list.
    return !items.isEmpty()
           && std::none_of(items.cbegin(), items.cend(), [](const LaneItem &entry) { return entry.state == QLatin1String("todo"); });
}

QStringList LanePlan::unmet(const LaneItem &waiting, const QSet<QString> &localDone) const
{
    QStringList open;
    for (const QString &number : waiting.after) {
        const LaneItem *entry = item(number);
        if ((!entry || entry->state != QLatin1String("done")) && !localDone.contains(number))
            open << number;
    }
    // A blocked lane item keeps this true. It looks at the plan's states alone; `localDone` plays
    // no part in it.
    const bool laneOpen = std::any_of(items.cbegin(), items.cend(), [](const LaneItem &entry) {
        return !entry.lane.isEmpty() && entry.state != QLatin1String("done");
    });
    if (waiting.afterAll && laneOpen)
        open << QStringLiteral("все пункты дорожек");
    return open;
}

QStringList LanePlan::blockingItems() const
{
    QStringList blocking;
    for (const LaneItem &blocked : items) {
        if (blocked.state != QLatin1String("blocked") || blocking.contains(blocked.number))
            continue;
        // "все" covers lane items only, so a blocked item of the main agent is held to be waited
        // for only when a "после" line gives its number.
        const bool waitedFor = std::any_of(items.cbegin(), items.cend(), [&](const LaneItem &entry) {
            return entry.state == QLatin1String("todo")
                   && (entry.after.contains(blocked.number) || (entry.afterAll && !blocked.lane.isEmpty()));
        });
        if (waitedFor)
            blocking << blocked.number;
    }
    return blocking;
}

int currentPlanItem(const QList<PlanItem> &items, const QString &current)
{
    const QRegularExpressionMatch lead = leadingNumber().match(current);
    if (lead.hasMatch()) {
        for (qsizetype i = 0; i < items.size(); ++i)
            if (items[i].state != QLatin1String("done") && items[i].number == lead.captured(1))
                return int(i);
    }
    // For "3. Форма входа" the match covers "3. " and leaves "Форма входа"; the removal works on a
    // copy, since `current` is const.
    const QString rest = (lead.hasMatch() ? QString(current).remove(lead.capturedStart(), lead.capturedLength()) : current).trimmed();
    if (!rest.isEmpty()) {
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (items[i].state != QLatin1String("todo"))
                continue;
            // The text may be shorter or longer than the title: for "Форма входа — экран", both
            // "Форма" and "Форма входа, вёрстка" fit, the second through the part before the dash.
            const QString head = items[i].title.section(QStringLiteral(" — "), 0, 0);
            if (items[i].title.startsWith(rest) || rest.startsWith(head))
                return int(i);
        }
    }
    for (qsizetype i = 0; i < items.size(); ++i)
        if (items[i].state == QLatin1String("todo"))
            return int(i);
    return -1;
}
