#pragma once

#include <QList>
#include <QString>

// One piece of a markdown document between headings: level 1 to 6 for a heading, 0 for the text
// before the first heading; its text starts with its heading line.
struct DocSection {
    int level = 0;
    QString text;
    QString title;
    bool operator==(const DocSection &) const = default;
};

// The sections of a markdown text at its ATX headings; a heading-like line inside a code fence is text.
QList<DocSection> splitByHeadings(const QString &markdown);
// The section that a heading path ("Требования > Роли", "Требования / Роли") names, or -1.
int sectionIndex(const QList<DocSection> &sections, const QString &path);
// A heading as it is compared: lower case, white space runs as one space, no final "." or ":".
QString normHeading(const QString &text);
