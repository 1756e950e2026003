/*
 * Keeps a text field as tall as its wrapped text, within minLines and maxLines, and turns Enter
 * into submitted(). Edits and resizes both lead to fit(), which counts the lines, stores them in
 * _lines and fixes the height; the size hints read the same count.
 */
#include "ui/coding_chats/coding_input_field.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QTextBlock>

#include <cmath>

CodingInputField::CodingInputField(QWidget *parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("coding.input"));
    setPlaceholderText(QStringLiteral("Задача агенту… (Shift+Enter — новая строка)"));
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QPlainTextEdit::textChanged, this, &CodingInputField::fit);
    fit();
}

int CodingInputField::heightFor(int lines) const
{
    const QMargins margins = contentsMargins();
    const int frame = 2 * frameWidth();
    // Three lines of 18 px, a document margin of 4, a frame of 1 and no contents margins give 54 +
    // 8 + 2 = 64.
    return lines * fontMetrics().lineSpacing() + int(2 * document()->documentMargin()) + margins.top() + margins.bottom() + frame;
}

QSize CodingInputField::sizeHint() const { return {240, heightFor(_lines)}; }
QSize CodingInputField::minimumSizeHint() const { return {80, heightFor(_lines)}; }

void CodingInputField::fit()
{
    // Visual lines of the wrapped text, counted by the layout.
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    lines = std::clamp(lines, minLines, maxLines);
    // setFixedHeight() resizes the field, which calls fit() again; this return ends that loop.
    if (lines == _lines && height() == heightFor(lines))
        return;
    _lines = lines;
    setFixedHeight(heightFor(lines));
    updateGeometry();
}

void CodingInputField::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    // Runs after the base class, since a new width wraps the text anew.
    fit();
}

void CodingInputField::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !(event->modifiers() & Qt::ShiftModifier)) {
        // The key is not passed on, so no line break is added. The text stays; clearing it is left
        // to the receiver.
        Q_EMIT submitted();
        return;
    }
    if (enter) {
        // Shift+Enter: a plain line break, not a paragraph separator QPlainTextEdit would also accept.
        textCursor().insertText(QStringLiteral("\n"));
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}
