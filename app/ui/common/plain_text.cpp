#include "ui/common/plain_text.h"

#include <QToolTip>

QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    // Deliberately rich, so that the tip never guesses: the escaped text in a block that keeps its
    // blanks and breaks and still wraps a long line.
    return QStringLiteral("<p style=\"white-space:pre-wrap; margin:0\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

void showPlainToolTip(const QPoint &pos, const QString &text, QWidget *widget, const QRect &rect)
{
    QToolTip::showText(pos, plainToolTip(text), widget, rect);
}

void setPlainText(QLabel *label, const QString &text)
{
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}
