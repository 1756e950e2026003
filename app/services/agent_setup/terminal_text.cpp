/*
 * Turns raw terminal output into plain lines by a fixed series of replacements, then offers the
 * last non-blank line or the last few. The replacements depend on their order, because later
 * patterns also match what earlier ones handle with more care.
 */
#include "services/agent_setup/terminal_text.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

QStringList shownLines(const QString &text)
{
    QStringList lines;
    for (const QString &line : plain(text).split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            lines << line;
    return lines;
}

} // namespace

QString plain(const QString &text)
{
    static const QRegularExpression systemCommand(QStringLiteral("\\x1B\\][^\\x07\\x1B]*(?:\\x07|\\x1B\\\\)"));
    // A jump to the right becomes one space whatever its length, so words laid out by cursor moves
    // stay apart.
    static const QRegularExpression cursorForward(QStringLiteral("\\x1B\\[[0-9]*C"));
    static const QRegularExpression cursorMove(QStringLiteral("\\x1B\\[[0-9;]*[ABEFGHf]"));
    static const QRegularExpression controlSequence(QStringLiteral("\\x1B\\[[0-?]*[ -/]*[@-~]"));
    static const QRegularExpression shortEscape(QStringLiteral("\\x1B[@-Z\\\\-_]"));
    static const QRegularExpression controlCharacter(QStringLiteral("[\\x00-\\x08\\x0B\\x0C\\x0E-\\x1F\\x7F]"));
    QString result = text;
    result.replace(systemCommand, QString());
    result.replace(cursorForward, QStringLiteral(" "));
    result.replace(cursorMove, QStringLiteral("\n"));
    // Takes the remaining sequences, such as colours. Run earlier, it would also delete the cursor
    // moves above and glue their texts together.
    result.replace(controlSequence, QString());
    result.replace(shortEscape, QString());
    // Tab, line feed and carriage return are spared here.
    result.replace(controlCharacter, QString());
    // Pairs go first, or each would become two line breaks. A lone return then starts a new line,
    // so progress redrawn as "50%\r100%" gives two lines and lastLine() returns "100%".
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return result;
}

QString lastLine(const QString &text)
{
    const QStringList lines = shownLines(text);
    return lines.isEmpty() ? QString() : lines.last().trimmed();
}

QString lastLines(const QString &text)
{
    const QStringList lines = shownLines(text);
    QStringList kept;
    // With 9 lines the start is 3, and with 4 it is held at 0. Indentation on the left is kept.
    for (const QString &line : lines.mid(std::max<qsizetype>(0, lines.size() - 6))) {
        QString right = line;
        while (!right.isEmpty() && right.back().isSpace())
            right.chop(1);
        kept << right;
    }
    return kept.join(QLatin1Char('\n'));
}
