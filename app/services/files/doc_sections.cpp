/*
 * Cuts a markdown text into sections at its headings and finds the section that a heading path
 * names. Headings and path parts go through the same normHeading, so case, spacing and a final
 * mark do not prevent a match. Text before the first heading has level 0, which the search leaves
 * out.
 */
#include "services/files/doc_sections.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

void closeSection(QList<DocSection> &sections, DocSection &current, QStringList &lines)
{
    current.text = lines.join(QLatin1Char('\n'));
    // Blank sections are dropped, so a text that opens with a heading yields no level 0 section.
    if (!current.text.trimmed().isEmpty())
        sections << current;
    lines.clear();
}

} // namespace

QList<DocSection> splitByHeadings(const QString &markdown)
{
    static const QRegularExpression heading(QStringLiteral("^(#{1,6})\\s+(.*)$"));
    QList<DocSection> sections;
    DocSection current;
    QStringList lines;
    bool fenced = false;
    for (const QString &line : markdown.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("```")))
            fenced = !fenced;
        if (!fenced) {
            // "## Roles" gives level 2 and the title "Roles"; "#Roles" has no space and stays
            // text. The trimmed line is matched, so an indented heading counts too.
            if (const QRegularExpressionMatch match = heading.match(trimmed); match.hasMatch()) {
                closeSection(sections, current, lines);
                current = DocSection{.level = int(match.capturedLength(1)), .text = {}, .title = match.captured(2).trimmed()};
            }
        }
        // Added after the previous section is closed, so a heading line opens its own section's
        // text.
        lines << line;
    }
    closeSection(sections, current, lines);
    return sections;
}

QString normHeading(const QString &text)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    static const QRegularExpression finalMark(QStringLiteral("[.:]\\s*$"));
    QString normal = text.toLower();
    normal.replace(spaces, QStringLiteral(" "));
    // Removes one mark only: "Roles:" becomes "roles", while "Roles.." keeps a dot.
    normal.remove(finalMark);
    return normal.trimmed();
}

int sectionIndex(const QList<DocSection> &sections, const QString &path)
{
    // A slash needs spaces around it, so "TCP/IP" stays one part; ">" splits with or without them.
    static const QRegularExpression separator(QStringLiteral("\\s+/\\s+|\\s*>\\s*"));
    QStringList parts;
    for (const QString &part : path.split(separator)) {
        const QString normal = normHeading(part);
        if (!normal.isEmpty())
            parts << normal;
    }
    if (parts.isEmpty())
        return -1;
    const QString target = parts.last();
    QList<int> candidates;
    for (int i = 0; i < sections.size(); ++i)
        if (sections[i].level >= 1 && normHeading(sections[i].title) == target)
            candidates << i;
    // Partial matches are tried only when no title is equal to the target.
    if (candidates.isEmpty())
        for (int i = 0; i < sections.size(); ++i)
            if (sections[i].level >= 1 && normHeading(sections[i].title).contains(target))
                candidates << i;
    if (candidates.isEmpty())
        return -1;
    // Picks among titles of the same name by the nearest heading above with a lower level. With
    // Admin, Roles, User, Roles at levels 1, 2, 1, 2, "User > Roles" gives index 3.
    if (candidates.size() >= 2 && parts.size() >= 2) {
        const QString parent = parts[parts.size() - 2];
        for (const int candidate : candidates) {
            const int level = sections[candidate].level;
            for (int i = candidate - 1; i >= 0; --i) {
                if (sections[i].level >= 1 && sections[i].level < level) {
                    if (normHeading(sections[i].title).contains(parent))
                        return candidate;
                    break;
                }
            }
        }
    }
    // A single candidate is returned without checking its parent, and the first one is used when
    // no parent fits.
    return candidates.first();
}
