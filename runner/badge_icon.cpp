/*
 * Draws a count as white text on a blue disc and returns the image with the text and font size
 * used.
 */
#include "badge_icon.h"

#include <QFont>
#include <QPainter>

BadgeIcon drawBadgeIcon(int count)
{
    BadgeIcon icon;
    // 99 is shown as it is, 100 becomes "99+".
    icon.text = count < 100 ? QString::number(count) : QStringLiteral("99+");
    // 7 and 42 are drawn at 20 pixels, the wider "99+" at 15.
    icon.fontPixels = icon.text.size() < 3 ? 20 : 15;
    icon.image = QImage(badgeIconSize, badgeIconSize, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so the corners around the disc need this fill.
    icon.image.fill(Qt::transparent);

    QPainter painter(&icon.image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const QColor blue(27, 86, 202);
    painter.setPen(Qt::NoPen);
    painter.setBrush(blue);
    painter.drawEllipse(QRectF(0, 0, badgeIconSize, badgeIconSize));

    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(icon.fontPixels);
    font.setWeight(QFont::Bold);
    font.setStyleStrategy(QFont::PreferAntialias);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, badgeIconSize, badgeIconSize), Qt::AlignCenter | Qt::TextSingleLine, icon.text);
    return icon;
}
