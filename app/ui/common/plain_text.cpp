#include "ui/common/plain_text.h"

#include <QTextDocument>
#include <QToolTip>

QString plainToolTip(const QString &text)
{
    // The tip reads a text as HTML exactly when this says it might be; any other text it shows as
    // it is. One that would be read is escaped into a block that keeps its blanks and breaks.
    if (!Qt::mightBeRichText(text))
        return text;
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
