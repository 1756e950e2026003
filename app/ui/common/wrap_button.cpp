#include "ui/common/wrap_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace {

constexpr int wrapButtonFlags = Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic;

} // namespace

WrapButton::WrapButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{
    QSizePolicy policy = sizePolicy();
    // It may be narrower than its one line, down to its longest word, and then as high as its lines.
    policy.setHorizontalPolicy(QSizePolicy::Preferred);
    policy.setVerticalPolicy(QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int WrapButton::padding() const { return std::max(0, QPushButton::sizeHint().width() - fontMetrics().horizontalAdvance(text())); }

int WrapButton::textWidth(int width) const { return std::max(1, width - padding()); }

int WrapButton::heightForWidth(int width) const
{
    // Room for the whole text on one line: the button's own height.
    if (width >= QPushButton::sizeHint().width())
        return QPushButton::heightForWidth(width);
    const int oneLine = QPushButton::sizeHint().height();
    const int lines = fontMetrics().boundingRect(QRect(0, 0, textWidth(width), 100000), wrapButtonFlags, text()).height();
    return oneLine + std::max(0, lines - fontMetrics().height());
}

QSize WrapButton::minimumSizeHint() const
{
    // As narrow as its longest word.
    int word = 0;
    for (const QString &part : text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        word = std::max(word, fontMetrics().horizontalAdvance(part));
    // Its height at a given width is the layout's question to heightForWidth.
    return {word + padding(), QPushButton::sizeHint().height()};
}

void WrapButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    if (width() >= QPushButton::sizeHint().width()) {
        painter.drawControl(QStyle::CE_PushButton, option);
        return;
    }
    const QString shown = option.text;
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    const int side = padding() / 2;
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(rect().adjusted(side, 0, -side, 0), wrapButtonFlags, shown);
}
