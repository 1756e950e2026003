#pragma once

#include <QString>

#include <vector>

// The text of a plain-text editor kept as it was loaded. The editor's document turns "\r\n", "\r" and
// U+2029 into block breaks, and its plain text turns no-break spaces into blanks and U+2028 into line
// feeds: read back that way, one typed letter would rewrite the whole document. Given the document's
// raw text after each change, this gives back the loaded text with only the changed stretch replaced.
class EditorText {
public:
    explicit EditorText(QString loaded = {});

    // The raw text the editor holds once the loaded text is put in (QTextDocument::toRawText).
    const QString &raw() const { return _raw; }
    const QString &text() const { return _text; }
    // The text once the editor's raw text has become `raw`; a typed break is a line feed.
    const QString &apply(const QString &raw);

private:
    qsizetype textAt(qsizetype rawPosition) const;

    QString _text;
    QString _raw;
    // Raw positions of the block breaks that stand for "\r\n", ascending.
    std::vector<qsizetype> _pairs;
};
