/*
 * Shows a long text piece by piece in a read-only editor, with a footer that counts what is shown
 * and asks for more. The full text stays in `_text`, and `_shown` marks how far the editor has
 * got. Each piece is cut by pieceEnd, inserted by append, and followed by an update of footer and
 * height. Very long lines are split into several marked paragraphs, and copying reads those marks
 * to join them again.
 */
#include "ui/common/bounded_text_view.h"

#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/flow_layout.h"
#include "ui/common/plain_label.h"

#include <QEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

// "64 тыс." or "30,2 млн": a count of characters as a person reads it.
QString boundedCount(qsizetype count)
{
    // Thousands are cut off, not rounded: 65536 gives "65 тыс." and 999999 gives "999 тыс.".
    // Millions get one decimal with the Russian comma.
    const QLocale russian(QLocale::Russian);
    if (count < 1000)
        return QString::number(count);
    if (count < 1000 * 1000)
        return QString::number(count / 1000) + QStringLiteral(" тыс.");
    return russian.toString(double(count) / 1e6, 'f', 1) + QStringLiteral(" млн");
}

// Past this many blocks the fitted height is the maximum anyway; measuring them would lay them out.
constexpr int boundedFitBlocks = 80;

// The user state of a paragraph that goes on with the line of the one before it.
constexpr int boundedContinues = 1;

// The editor, copying what is selected as the text has it.
class BoundedEditor : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    // Supplies the text for copying; while it is unset, the editor's own selected text is used,
    // extra breaks included.
    std::function<QString()> selected;

protected:
    // Offers plain text alone, taken from the view, so the breaks put into long lines do not reach
    // the clipboard.
    QMimeData *createMimeDataFromSelection() const override
    {
        auto *data = new QMimeData;
        data->setText(selected ? selected() : textCursor().selectedText());
        return data;
    }
};

} // namespace

BoundedTextView::BoundedTextView(QWidget *parent) : BoundedTextView(QString(), parent) {}

BoundedTextView::BoundedTextView(const QString &name, QWidget *parent) : QWidget(parent)
{
    setObjectName(name);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto *editor = new BoundedEditor(this);
    editor->selected = [this] { return selectedText(); };
    _editor = editor;
    _editor->setObjectName(name.isEmpty() ? QStringLiteral("boundedText.editor") : name + QStringLiteral(".editor"));
    _editor->setReadOnly(true);
    // An undo history would hold every appended piece a second time.
    _editor->setUndoRedoEnabled(false);
    _editor->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    _editor->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    _editor->setMinimumWidth(0);
    // The viewport's width decides how lines wrap, so its resizes have to reach fitHeight.
    _editor->viewport()->installEventFilter(this);
    column->addWidget(_editor, 1);

    _footer = new QWidget(this);
    auto *row = new FlowLayout(_footer, 8);
    row->setContentsMargins(0, 0, 0, 0);
    row->setCentred(true);
    _count = plainLabel(QString(), 12, _footer, false);
    _count->setObjectName(name.isEmpty() ? QStringLiteral("boundedText.count") : name + QStringLiteral(".count"));
    setStyleRole(_count, "role", QStringLiteral("muted"));
    row->addWidget(_count);
    _more = new QPushButton(QStringLiteral("Показать ещё"), _footer);
    _more->setObjectName(name.isEmpty() ? QStringLiteral("boundedText.more") : name + QStringLiteral(".more"));
    setStyleRole(_more, "variant", QStringLiteral("text"));
    const QString action = name.isEmpty() ? QStringLiteral("text.more") : name + QStringLiteral(".more");
    connect(_more, &QPushButton::clicked, this, Telemetry::on(action, [this] { showMore(); }));
    row->addWidget(_more);
    column->addWidget(_footer);
    syncFooter();
}

// Takes the first cut that applies: after the 2000th line, at the end of the text, after the last
// line break in the second half, or at the character limit. From 0 in a text of 100000 characters,
// a last break at 40000 ends the piece at 40001; one at 20000 is too early, and the piece ends at
// 65536.
qsizetype BoundedTextView::pieceEnd(const QString &text, qsizetype from)
{
    const qsizetype size = text.size();
    const qsizetype limit = std::min(size, from + pieceChars);
    int lines = 0;
    qsizetype lastBreak = -1;
    for (qsizetype at = from; at < limit; ++at) {
        if (text.at(at) != QLatin1Char('\n'))
            continue;
        lastBreak = at;
        if (++lines == pieceLines)
            return at + 1;
    }
    if (limit == size)
        return size;
    if (lastBreak >= from + pieceChars / 2)
        return lastBreak + 1;
    qsizetype end = limit;
    // Steps back so that a surrogate pair goes whole into the next piece. The first test keeps the
    // piece from becoming empty, which would stop showMore from getting any further.
    if (end > from + 1 && text.at(end - 1).isHighSurrogate())
        --end;
    return end;
}

void BoundedTextView::setText(const QString &text)
{
    // Set before append, which reads the characters from `_text`.
    _text = text;
    _shown = 0;
    _editor->clear();
    append(0, pieceEnd(_text, 0));
    syncFooter();
    fitHeight();
}

void BoundedTextView::append(qsizetype from, qsizetype end)
{
    // The piece with a paragraph break wherever a line runs past a part; those paragraphs are marked.
    QString shown;
    shown.reserve(end - from + (end - from) / partChars + 1);
    QList<int> continuing; // block numbers, counted from the piece's first block
    int block = 0;
    qsizetype run = 0; // characters of the current line so far
    // The previous piece ended inside a line, so counting goes on from the length of the last
    // paragraph; length() includes its separator, hence the minus one. After 65536 characters of
    // one line the last part holds 1536, and 464 more fit before the next break.
    if (from > 0 && _text.at(from - 1) != QLatin1Char('\n')) {
        const QTextBlock last = _editor->document()->lastBlock();
        run = last.length() - 1;
    }
    for (qsizetype at = from; at < end; ++at) {
        const QChar c = _text.at(at);
        if (c == QLatin1Char('\n')) {
            shown += c;
            ++block;
            run = 0;
            continue;
        }
        // A part may grow by one character rather than split a surrogate pair.
        if (run >= partChars && !(c.isLowSurrogate())) {
            shown += QLatin1Char('\n');
            ++block;
            continuing << block;
            run = 0;
        }
        shown += c;
        ++run;
    }
    QTextDocument *document = _editor->document();
    // The inserted text starts in the editor's current last block, so that block is number 0 of
    // the piece. It must be counted before the insertion, and the marks can be set only once the
    // blocks exist.
    const int first = document->blockCount() - 1;
    QScrollBar *bar = _editor->verticalScrollBar();
    const int at = bar->value();
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(shown);
    for (const int number : std::as_const(continuing))
        document->findBlockByNumber(first + number).setUserState(boundedContinues);
    bar->setValue(at);
    _shown = end;
}

// Walks the blocks under the selection and puts a line break before each one that starts a real
// line. A line of 5000 characters sits in blocks of 2000, 2000 and 1000 and comes out as one line
// again.
QString BoundedTextView::selectedText() const
{
    const QTextCursor selection = _editor->textCursor();
    if (!selection.hasSelection())
        return {};
    const QTextDocument *document = _editor->document();
    const int start = selection.selectionStart();
    const int stop = selection.selectionEnd();
    QString out;
    // A block that starts exactly at `stop` is still visited: it adds no characters, but its line
    // break belongs to the selection.
    for (QTextBlock block = document->findBlock(start); block.isValid() && block.position() <= stop; block = block.next()) {
        if (block.position() > start && block.userState() != boundedContinues)
            out += QLatin1Char('\n');
        const int from = std::max(start, block.position()) - block.position();
        const int to = std::min(stop, block.position() + block.length() - 1) - block.position();
        if (to > from)
            out += block.text().mid(from, to - from);
    }
    return out;
}

QString BoundedTextView::shownText() const { return _text.left(_shown); }

void BoundedTextView::showMore()
{
    if (!hasMore())
        return;
    // The scroll position stays where the user reads; the new piece goes below.
    append(_shown, pieceEnd(_text, _shown));
    syncFooter();
    fitHeight();
}

void BoundedTextView::setFitHeight(int maxHeight)
{
    _fitMax = maxHeight;
    // fitHeight fixes minimum and maximum alike, so both are released here.
    if (_fitMax <= 0) {
        _editor->setMinimumHeight(0);
        _editor->setMaximumHeight(QWIDGETSIZE_MAX);
        return;
    }
    fitHeight();
}

void BoundedTextView::syncFooter()
{
    _footer->setVisible(hasMore());
    if (hasMore())
        _count->setText(QStringLiteral("Показано ") + boundedCount(_shown) + QStringLiteral(" из ") + boundedCount(_text.size())
                        + QStringLiteral(" знаков"));
}

// Adds up the laid-out blocks, the frame and margins, and caps the sum at `_fitMax`. With too many
// blocks, or before the viewport has a width, it takes the maximum without measuring.
void BoundedTextView::fitHeight()
{
    if (_fitMax <= 0)
        return;
    const QTextDocument *document = _editor->document();
    const QMargins margins = _editor->contentsMargins();
    const int frame = _editor->frameWidth() * 2 + margins.top() + margins.bottom() + int(document->documentMargin() * 2);
    int height = _fitMax;
    if (document->blockCount() <= boundedFitBlocks && _editor->viewport()->width() > 0) {
        // The wrapped lines of the few blocks at the viewport's width.
        qreal blocks = 0;
        for (QTextBlock block = document->begin(); block.isValid() && blocks < _fitMax; block = block.next())
            blocks += document->documentLayout()->blockBoundingRect(block).height();
        height = std::min(_fitMax, int(blocks) + frame + 2);
    }
    // At least one line stays visible, even when the maximum is smaller than that.
    _editor->setFixedHeight(std::max(height, _editor->fontMetrics().lineSpacing() + frame + 2));
}

bool BoundedTextView::eventFilter(QObject *watched, QEvent *event)
{
    // A new width wraps the lines differently; the event itself is passed on.
    if (watched == _editor->viewport() && event->type() == QEvent::Resize && _fitMax > 0)
        fitHeight();
    return QWidget::eventFilter(watched, event);
}
