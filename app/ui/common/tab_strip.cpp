/*
 * Lays out checkable buttons in as many rows as the width needs and keeps one of them current. One
 * routine does all the row breaking: the size queries run it only to measure, while adding a tab,
 * resizing and font or style changes run it to move the buttons, so the reported height and the
 * real layout agree.
 */
#include "ui/common/tab_strip.h"

#include "ui/common/app_style.h"

#include <QEvent>
#include <QToolButton>

#include <algorithm>

TabStrip::TabStrip(QWidget *parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int TabStrip::addTab(const QString &text)
{
    auto *button = new QToolButton(this);
    button->setText(text);
    button->setCheckable(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setFont(font());
    setStyleRole(button, "tab", QStringLiteral("true"));
    const int index = int(_tabs.size());
    _tabs.append(button);
    connect(button, &QToolButton::clicked, this, [this, index] {
        // tabClicked goes out before the index changes, so a listener still sees the previous tab
        // as current.
        Q_EMIT tabClicked(index);
        setCurrentIndex(index);
    });
    // The first tab becomes current at once, which emits currentChanged(0).
    if (_current < 0)
        setCurrentIndex(index);
    // A child added to a parent that is already visible stays hidden until shown.
    button->show();
    updateGeometry();
    arrange(width(), true);
    return index;
}

void TabStrip::setCurrentIndex(int index)
{
    if (index < 0 || index >= count())
        return;
    // Done even for the current index: clicking a checkable button toggles it, so the current tab
    // would otherwise end up unchecked.
    for (int i = 0; i < count(); ++i)
        _tabs[i]->setChecked(i == index);
    if (index == _current)
        return;
    _current = index;
    Q_EMIT currentChanged(index);
}

int TabStrip::arrange(int width, bool apply, int *rows) const
{
    int y = 0;
    int rowCount = 0;
    for (int first = 0; first < count();) {
        // As many tabs as fit, at least one, then the row's spare width shared among them.
        int last = first;
        int used = _tabs[first]->sizeHint().width();
        while (last + 1 < count() && used + _tabs[last + 1]->sizeHint().width() <= width)
            used += _tabs[++last]->sizeHint().width();
        int height = 0;
        for (int i = first; i <= last; ++i)
            height = std::max(height, _tabs[i]->sizeHint().height());
        if (apply) {
            const int spare = std::max(0, width - used);
            const int n = last - first + 1;
            int x = 0;
            for (int i = first; i <= last; ++i) {
                // The remainder goes to the first tabs, one pixel each: three tabs of 100 in 310
                // leave 10 spare, so they become 104, 103 and 103.
                const int extra = spare / n + (i - first < spare % n ? 1 : 0);
                // A tab wider than the strip still gets a row, cut to the strip's width.
                const int w = std::min(width - x, _tabs[i]->sizeHint().width() + extra);
                _tabs[i]->setGeometry(x, y, std::max(0, w), height);
                x += w;
            }
        }
        y += height;
        ++rowCount;
        first = last + 1;
    }
    if (rows)
        *rows = rowCount;
    return y;
}

int TabStrip::rows() const
{
    int rowCount = 0;
    arrange(width(), false, &rowCount);
    return rowCount;
}

int TabStrip::heightForWidth(int width) const { return arrange(width, false); }

QSize TabStrip::sizeHint() const
{
    int width = 0;
    for (const QToolButton *tab : _tabs)
        width += tab->sizeHint().width();
    return {width, heightForWidth(width)};
}

QSize TabStrip::minimumSizeHint() const
{
    // The widest tab sets the minimum; the height is then that of the tabs wrapped at this width.
    int width = 0;
    for (const QToolButton *tab : _tabs)
        width = std::max(width, tab->sizeHint().width());
    return {width, heightForWidth(width)};
}

void TabStrip::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange(width(), true);
}

void TabStrip::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The tabs take the new font first, as the layout below measures their size hints.
    if (event->type() == QEvent::FontChange)
        for (QToolButton *tab : _tabs)
            tab->setFont(font());
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        updateGeometry();
        arrange(width(), true);
    }
}
