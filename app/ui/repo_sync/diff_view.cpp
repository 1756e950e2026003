/*
 * Renders one file's patch as read-only coloured text inside a bordered frame. The constructor
 * filters the patch through shownLines, fills a text editor, lets paintLines colour it block by
 * block and fixes the height from the number of blocks; a binary file gets a short note instead
 * and leaves _text null. Later palette changes arrive in changeEvent, which renews border and
 * colours when the theme has flipped between dark and light since the value kept in _dark.
 */
#include "ui/repo_sync/diff_view.h"

#include "core/trelk_tokens.h"
#include "ui/common/status_colours.h"

#include <QEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

constexpr int maxShownHeight = 520;

const QColor added(0x2A, 0x9D, 0x67);
const QColor removed(0xBE, 0x22, 0x2A);
const QColor hunk(0x1B, 0x56, 0xCA);

QColor withAlpha(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

QLabel *note(const QString &text, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: %1; border: none;").arg(color.name()));
    return label;
}

} // namespace

// An empty line becomes a single space. The patch "+a\n" splits into "+a" and "", the second turns
// into " " and is then dropped as the closing line break, leaving just "+a". An empty patch gives
// one line holding a space.
QStringList DiffView::shownLines(const QString &patch)
{
    static const QLatin1String headers[] = {QLatin1String("diff --git"), QLatin1String("index "), QLatin1String("--- "),
                                            QLatin1String("+++ "), QLatin1String("similarity index"), QLatin1String("rename from"),
                                            QLatin1String("rename to")};
    QStringList lines;
    for (const QString &line : patch.split(QLatin1Char('\n'))) {
        if (std::any_of(std::begin(headers), std::end(headers), [&](QLatin1String header) { return line.startsWith(header); }))
            continue;
        lines.append(line.isEmpty() ? QStringLiteral(" ") : line);
    }
    // The line break that ends the patch is no line of its own.
    if (patch.endsWith(QLatin1Char('\n')) && !lines.isEmpty())
        lines.removeLast();
    return lines;
}

DiffView::DiffView(const QString &patch, bool truncated, bool binary, QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("diff-view"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(4);
    if (binary) {
        column->setContentsMargins(10, 8, 10, 8);
        column->addWidget(note(QStringLiteral("Двоичный файл — построчного диффа нет"), palette().color(QPalette::PlaceholderText), this));
    } else {
        _text = new QPlainTextEdit(this);
        _text->setObjectName(QStringLiteral("diff-view.text"));
        // setReadOnly picks interaction flags of its own, so the selection flags have to be set
        // after it.
        _text->setReadOnly(true);
        _text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        _text->setLineWrapMode(QPlainTextEdit::NoWrap);
        _text->setFrameShape(QFrame::NoFrame);
        _text->setStyleSheet(QStringLiteral("QPlainTextEdit { border: none; background: transparent; }"));
        _text->setUndoRedoEnabled(false);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(12);
        _text->setFont(mono);
        _text->setPlainText(shownLines(patch).join(QLatin1Char('\n')));
        paintLines();
        // The factor 1.35 mirrors the 135 percent line height set in paintLines; change both
        // together. With a font height of 15 a line counts as int(20.25) + 1 = 21, so ten lines
        // ask for 210 plus the margins, while thirty lines (630) are held to maxShownHeight and
        // scroll.
        const int lineHeight = int(QFontMetrics(mono).height() * 1.35) + 1;
        const int lines = _text->document()->blockCount();
        _text->setFixedHeight(qMin(maxShownHeight, lines * lineHeight + 2 * int(_text->document()->documentMargin()) + 20));
        column->addWidget(_text);
    }
    if (truncated && !binary)
        column->addWidget(note(QStringLiteral("Дифф большой — показано начало"), statuscolour::amber, this));
    // A null event means first-time setup: it passes both early returns, stores _dark and sets the
    // border, and leaves out paintLines, which has already run above.
    changeEvent(nullptr);
}

// Also runs over text that is already coloured, after a theme switch, so each block's background
// is set or cleared anew. The edit block makes the document handle all the format changes as one.
void DiffView::paintLines()
{
    const bool dark = TrelkTokens::of(palette()).isDark;
    QTextCursor cursor(_text->document());
    cursor.beginEditBlock();
    for (QTextBlock block = _text->document()->begin(); block.isValid(); block = block.next()) {
        const QString line = block.text();
        QTextBlockFormat format = block.blockFormat();
        format.setLineHeight(135, QTextBlockFormat::ProportionalHeight);
        if (line.startsWith(QLatin1Char('+')))
            format.setBackground(withAlpha(added, dark ? 0.22 : 0.12));
        else if (line.startsWith(QLatin1Char('-')))
            format.setBackground(withAlpha(removed, dark ? 0.22 : 0.10));
        else
            format.clearBackground();
        cursor.setPosition(block.position());
        cursor.setBlockFormat(format);
        if (line.startsWith(QLatin1String("@@"))) {
            cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            QTextCharFormat blue;
            blue.setForeground(hunk);
            cursor.mergeCharFormat(blue);
        }
    }
    cursor.endEditBlock();
}

void DiffView::changeEvent(QEvent *event)
{
    if (event)
        QFrame::changeEvent(event);
    if (event && event->type() != QEvent::PaletteChange)
        return;
    const bool dark = TrelkTokens::of(palette()).isDark;
    if (event && dark == _dark)
        return;
    // Stored before the style sheet is set, so a palette change caused by setting it would find
    // the same value and return early.
    _dark = dark;
    setStyleSheet(QStringLiteral("#diff-view { border: 1px solid %1; border-radius: 6px; }").arg(dark ? QStringLiteral("#2A3543") : QStringLiteral("#DBDEE3")));
    if (_text && event)
        paintLines();
}
