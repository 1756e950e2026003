/*
 * Measures and paints the current text with the same flags and the same edit field taken from the
 * style, so the height asked of the layout agrees with the lines drawn.
 */
#include "ui/common/wrap_combo_box.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace {

constexpr int wrapFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;

} // namespace

WrapComboBox::WrapComboBox(QWidget *parent)
    : QComboBox(parent)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The height depends on the current text, so a new choice must make the layout ask again.
    connect(this, &QComboBox::currentTextChanged, this, [this] { updateGeometry(); });
}

QRect WrapComboBox::textField(QSize size) const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.rect = QRect(QPoint(0, 0), size);
    return style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
}

int WrapComboBox::heightForWidth(int width) const
{
    const int oneLine = QComboBox::sizeHint().height();
    const QRect field = textField(QSize(width, oneLine));
    const int textHeight = fontMetrics().boundingRect(QRect(0, 0, std::max(1, field.width()), 100000), wrapFlags, currentText()).height();
    // Only the height beyond one line is added: a 28 px box, a 16 px font height and 48 px of
    // wrapped text give 28 + 32 = 60.
    return oneLine + std::max(0, textHeight - fontMetrics().height());
}

QSize WrapComboBox::sizeHint() const
{
    const int width = QComboBox::sizeHint().width();
    return {width, heightForWidth(width)};
}

QSize WrapComboBox::minimumSizeHint() const
{
    // Its height at a given width is the layout's question to heightForWidth.
    return QComboBox::minimumSizeHint();
}

void WrapComboBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QString text = option.currentText;
    option.currentText.clear();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.setPen(palette().color(QPalette::ButtonText));
    // Painted after the control so that the text lies on top.
    painter.drawText(textField(size()), wrapFlags, text);
}
