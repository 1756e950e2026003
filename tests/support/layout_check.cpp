#include "layout_check.h"

#include "core/trelk_tokens.h"
#include "ui/common/app_style.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTest>

#include <optional>

namespace layoutcheck {

namespace {

// Rounding of layouts and fonts: a pixel either way is no defect.
constexpr int kSlack = 1;
// How much wider the window is shown before it takes the size checked.
constexpr int widthChange = 240;

QString shortText(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.size() > 48 ? text.left(47) + QChar(0x2026) : text;
}

QString describe(const QWidget *widget)
{
    QString text;
    if (auto *label = qobject_cast<const QLabel *>(widget))
        text = label->text();
    else if (auto *button = qobject_cast<const QAbstractButton *>(widget))
        text = button->text().isEmpty() ? button->toolTip() : button->text();
    else if (auto *field = qobject_cast<const QLineEdit *>(widget))
        text = field->accessibleName().isEmpty() ? field->placeholderText() : field->accessibleName();
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += QLatin1Char('#') + widget->objectName();
    return text.isEmpty() ? name : QStringLiteral("%1 \"%2\"").arg(name, shortText(text));
}

QString rectText(const QRect &rect)
{
    return QStringLiteral("%1×%2 at %3,%4").arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y());
}

bool isControl(const QWidget *widget)
{
    return qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QLineEdit *>(widget)
        || qobject_cast<const QComboBox *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget);
}

bool inLayout(const QLayout *layout, const QWidget *widget)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() == widget)
            return true;
        if (item->layout() && inLayout(item->layout(), widget))
            return true;
    }
    return false;
}

bool laidOut(const QWidget *widget)
{
    const QWidget *parent = widget->parentWidget();
    return parent && parent->layout() && inLayout(parent->layout(), widget);
}

// The part of a label its text takes, in the label's own coordinates.
QRect textRect(const QLabel *label)
{
    const QRect contents = label->contentsRect();
    if (label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
        return contents;
    const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
    const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, label->wordWrap() ? contents.width() : 100000, 100000),
                                                           flags & ~int(Qt::AlignVertical_Mask), label->text());
    const int width = qMin(needed.width(), contents.width());
    int x = contents.left();
    if (label->alignment() & Qt::AlignRight)
        x = contents.right() - width;
    else if (label->alignment() & Qt::AlignHCenter)
        x = contents.left() + (contents.width() - width) / 2;
    return QRect(x, contents.top(), width, contents.height());
}

QAbstractScrollArea *areaOfViewport(const QWidget *widget)
{
    auto *area = qobject_cast<QAbstractScrollArea *>(widget->parentWidget());
    return area && area->viewport() == widget ? area : nullptr;
}

// The first parent that hides part of `rect` (in the widget's coordinates) where the user cannot
// scroll to it, or nothing.
std::optional<QString> clippedBy(const QWidget *widget, QRect rect, const QWidget *top,
                                 const QList<QAbstractScrollArea *> &sideways)
{
    for (const QWidget *child = widget, *up = widget->parentWidget(); child != top && up; child = up, up = up->parentWidget()) {
        rect.translate(child->pos());
        QRect allowed = up->rect();
        bool vertical = false;
        bool horizontal = false;
        if (QAbstractScrollArea *area = areaOfViewport(up)) {
            vertical = area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
            horizontal = sideways.contains(area);
            if (vertical) {
                allowed.setTop(qMin(allowed.top(), rect.top()));
                allowed.setBottom(qMax(allowed.bottom(), rect.bottom()));
            }
            if (horizontal) {
                allowed.setLeft(qMin(allowed.left(), rect.left()));
                allowed.setRight(qMax(allowed.right(), rect.right()));
            }
        }
        if (rect.intersected(allowed.adjusted(-kSlack, -kSlack, kSlack, kSlack)) != rect)
            return QStringLiteral("partly outside %1 (%2 of %3)").arg(describe(up), rectText(rect), rectText(up->rect()));
        // What scrolls into view counts from here on as the part of it the viewport shows.
        if (vertical || horizontal) {
            rect = rect.intersected(up->rect());
            if (rect.isEmpty())
                return std::nullopt;
        }
    }
    return std::nullopt;
}

void checkLabel(const QLabel *label, QStringList &found)
{
    if (label->text().isEmpty())
        return;
    if (label->wordWrap()) {
        const int needed = label->heightForWidth(label->width());
        if (label->height() + kSlack < needed)
            found << QStringLiteral("%1 is cut: %2 px high, its text needs %3 at %4 px")
                         .arg(describe(label))
                         .arg(label->height())
                         .arg(needed)
                         .arg(label->width());
        return;
    }
    const QSize needed = label->minimumSizeHint();
    if (label->width() + kSlack < needed.width() || label->height() + kSlack < needed.height())
        found << QStringLiteral("%1 is cut: %2×%3, its text needs %4×%5")
                     .arg(describe(label))
                     .arg(label->width())
                     .arg(label->height())
                     .arg(needed.width())
                     .arg(needed.height());
}

void checkControl(const QWidget *control, QStringList &found)
{
    if (auto *button = qobject_cast<const QAbstractButton *>(control)) {
        // A button that wraps its text needs its height for its width; any other its full width.
        if (button->sizePolicy().hasHeightForWidth() && !button->text().isEmpty()) {
            if (button->height() + kSlack < button->heightForWidth(button->width()))
                found << QStringLiteral("%1: its text does not fit (%2 px high of %3)")
                             .arg(describe(button))
                             .arg(button->height())
                             .arg(button->heightForWidth(button->width()));
        } else if (!button->text().isEmpty() && button->width() + kSlack < button->sizeHint().width())
            found << QStringLiteral("%1: its text does not fit (%2 px of %3)")
                         .arg(describe(button))
                         .arg(button->width())
                         .arg(button->sizeHint().width());
        if (!button->icon().isNull() && !button->icon().name().isEmpty())
            found << QStringLiteral("%1 takes the system theme's icon \"%2\", which Windows lacks")
                         .arg(describe(button), button->icon().name());
    }
    // An icon-only button needs room for its icon; everything else its least height.
    auto *iconOnly = qobject_cast<const QAbstractButton *>(control);
    if (iconOnly && !iconOnly->text().isEmpty())
        iconOnly = nullptr;
    const int needed = iconOnly ? iconOnly->iconSize().height() : control->minimumSizeHint().height();
    if (control->height() + kSlack < needed)
        found << QStringLiteral("%1 is squashed: %2 px high of %3").arg(describe(control)).arg(control->height()).arg(needed);
}

void checkOverlaps(const QWidget *parent, QStringList &found)
{
    QList<const QWidget *> children;
    for (const QObject *object : parent->children()) {
        auto *child = qobject_cast<const QWidget *>(object);
        if (child && !child->isWindow() && child->isVisible() && laidOut(child) && !child->size().isEmpty())
            children << child;
    }
    for (int i = 0; i < children.size(); ++i)
        for (int j = i + 1; j < children.size(); ++j) {
            const QRect common = children[i]->geometry().intersected(children[j]->geometry());
            if (common.width() > kSlack && common.height() > kSlack)
                found << QStringLiteral("%1 and %2 overlap (%3)").arg(describe(children[i]), describe(children[j]), rectText(common));
        }
}

// A drop-down shows its chosen text whole: in its text field, or wrapped over the height it asks for.
void checkCombo(const QComboBox *combo, QStringList &found)
{
    const QString text = combo->currentText();
    if (text.isEmpty())
        return;
    if (combo->sizePolicy().hasHeightForWidth()) {
        const int needed = combo->heightForWidth(combo->width());
        if (combo->height() + kSlack < needed)
            found << QStringLiteral("%1: its text \"%2\" is cut: %3 px high, it needs %4")
                         .arg(describe(combo), shortText(text))
                         .arg(combo->height())
                         .arg(needed);
        return;
    }
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.currentText = text;
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    int needed = combo->fontMetrics().horizontalAdvance(text);
    if (!combo->itemIcon(combo->currentIndex()).isNull())
        needed += combo->iconSize().width() + 4;
    if (field.width() + kSlack < needed)
        found << QStringLiteral("%1: its text \"%2\" is cut (%3 px of %4)")
                     .arg(describe(combo), shortText(text))
                     .arg(field.width())
                     .arg(needed);
}

// Every tab of a tab bar shown whole, side by side: no text cut, no tab behind scroll arrows.
void checkTabs(const QTabBar *bar, QStringList &found)
{
    for (int i = 0; i < bar->count(); ++i) {
        if (!bar->isTabVisible(i))
            continue;
        const QRect tab = bar->tabRect(i);
        if (tab.width() + kSlack < bar->fontMetrics().horizontalAdvance(bar->tabText(i)) || tab.right() > bar->width() + kSlack
            || tab.left() < -kSlack)
            found << QStringLiteral("%1: tab \"%2\" is cut or scrolled away (%3)").arg(describe(bar), bar->tabText(i), rectText(tab));
    }
    // Its size hint lays every tab out whole, side by side.
    if (bar->sizeHint().width() > bar->width() + kSlack)
        found << QStringLiteral("%1: its tabs need %2 px of %3, so it scrolls").arg(describe(bar)).arg(bar->sizeHint().width()).arg(bar->width());
}

// A text cut with an ellipsis (the whole of it in the tool tip) although the label has the room to
// show it whole: the cut was made for an earlier, narrower width. Long names and addresses may be cut
// where there is no room.
void checkElision(const QLabel *label, QStringList &found)
{
    const QString shown = label->text();
    const QString whole = label->toolTip();
    if (!shown.endsWith(QChar(0x2026)) || whole.size() <= shown.size() || label->textFormat() == Qt::RichText)
        return;
    const QRect contents = label->contentsRect();
    const int flags = label->wordWrap() ? Qt::TextWordWrap : 0;
    const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, contents.width(), 100000), flags, whole);
    if (needed.width() <= contents.width() + kSlack && needed.height() <= contents.height() + kSlack)
        found << QStringLiteral("%1 is cut although \"%2\" fits in its %3").arg(describe(label), shortText(whole), rectText(contents));
}

// A coloured text (a status line, a hint, an error) reads at least 3:1 against the window's
// background; texts on their own background (badges, chips) are left out.
void checkContrast(const QLabel *label, QStringList &found)
{
    if (!label->isEnabled() || label->text().trimmed().isEmpty() || label->styleSheet().contains(QLatin1String("background")))
        return;
    const QColor text = label->palette().color(label->foregroundRole());
    if (text == QApplication::palette().color(QPalette::WindowText))
        return;
    const QColor back = label->window()->palette().color(QPalette::Window);
    const double ratio = TrelkTokens::contrast(text, back);
    if (ratio < 3.0)
        found << QStringLiteral("%1 reads %2:1 (%3 on %4), less than 3:1")
                     .arg(describe(label))
                     .arg(ratio, 0, 'f', 1)
                     .arg(text.name(), back.name());
}

// A row of a list whose delegate now asks for more height than the list gave it: its bubble or text
// runs into the next row (the list kept the heights of an earlier width).
void checkRows(const QListView *list, QStringList &found)
{
    const QAbstractItemModel *model = list->model();
    if (!model)
        return;
    const QRect shown = list->viewport()->rect();
    QRect previous;
    int previousRow = -1;
    for (int row = 0; row < model->rowCount(list->rootIndex()); ++row) {
        const QModelIndex index = model->index(row, list->modelColumn(), list->rootIndex());
        const QRect rect = list->visualRect(index);
        if (list->isRowHidden(row) || !rect.intersects(shown))
            continue;
        if (const QRect common = rect.intersected(previous); common.width() > kSlack && common.height() > kSlack)
            found << QStringLiteral("%1: rows %2 and %3 overlap (%4) at %5 px wide")
                         .arg(describe(list))
                         .arg(previousRow)
                         .arg(row)
                         .arg(rectText(common))
                         .arg(list->viewport()->width());
        previous = rect;
        previousRow = row;
        const int needed = list->sizeHintForIndex(index).height();
        if (rect.height() + kSlack < needed)
            found << QStringLiteral("%1: row %2 needs %3 px but has %4 at %5 px wide, so it overlaps the next")
                         .arg(describe(list))
                         .arg(row)
                         .arg(needed)
                         .arg(rect.height())
                         .arg(list->viewport()->width());
    }
}

// Where every shown widget of the window stands.
QList<QRect> geometryOf(QWidget *window)
{
    QList<QRect> shown{window->geometry()};
    for (const QWidget *widget : window->findChildren<QWidget *>())
        if (widget->isVisible())
            shown << widget->geometry();
    return shown;
}

// Posted layouts and queued rebuilds until the window holds still: on a busy machine a reply or a
// rebuild after the theme's change can land in the last of a fixed number of turns.
void settle(QWidget *window)
{
    QList<QRect> last;
    for (int round = 0; round < 200; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        if (round < 5)
            continue;
        QList<QRect> now = geometryOf(window);
        if (now == last)
            return;
        last = std::move(now);
    }
}

} // namespace

QStringList defects(QWidget *root, const QList<QAbstractScrollArea *> &sideways)
{
    QStringList found;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *widget : widgets) {
        if (widget->window() != root->window() || !widget->isVisible() || widget->size().isEmpty())
            continue;
        checkOverlaps(widget, found);
        // A widget held to a width its own layout cannot keep cuts a row (the window itself is checked as a whole).
        if (const QLayout *layout = widget->layout(); layout && widget != root && widget->maximumWidth() < QWIDGETSIZE_MAX
                                                      && layout->minimumSize().width() > widget->maximumWidth() + kSlack)
            found << QStringLiteral("%1: its content needs %2 px, it may be at most %3")
                         .arg(describe(widget))
                         .arg(layout->minimumSize().width())
                         .arg(widget->maximumWidth());
        const bool hasText = qobject_cast<QLabel *>(widget) || isControl(widget);
        if (hasText && widget->font().pixelSize() <= 0)
            found << QStringLiteral("%1 has its font in points (%2 pt), not pixels")
                         .arg(describe(widget))
                         .arg(widget->font().pointSizeF());
        if (auto *list = qobject_cast<QListView *>(widget))
            checkRows(list, found);
        if (auto *combo = qobject_cast<QComboBox *>(widget))
            checkCombo(combo, found);
        if (auto *bar = qobject_cast<QTabBar *>(widget))
            checkTabs(bar, found);
        if (auto *area = qobject_cast<QAbstractScrollArea *>(widget); area && !sideways.contains(area)
            && area->horizontalScrollBar()->isVisible())
            found << QStringLiteral("%1 shows a horizontal scroll bar").arg(describe(area));
        QRect shown;
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            checkLabel(label, found);
            checkElision(label, found);
            checkContrast(label, found);
            if (!label->text().isEmpty())
                shown = textRect(label);
        } else if (isControl(widget)) {
            checkControl(widget, found);
            shown = widget->rect();
        }
        if (shown.isValid() && widget != root)
            if (auto clip = clippedBy(widget, shown, root, sideways))
                found << describe(widget) + QStringLiteral(" is ") + *clip;
    }
    found.removeDuplicates();
    return found;
}

QStringList check(QWidget *window, QSize size, bool dark, const QString &what, const QList<QAbstractScrollArea *> &sideways)
{
    applyTrelkTheme(dark);
    window->show();
    (void)QTest::qWaitForWindowExposed(window);
    // The size is reached from a wider one, as when the user narrows the window or opens a panel
    // beside it: what kept the layout of the wider size shows here.
    window->setFixedSize(size + QSize(widthChange, 0));
    settle(window);
    window->setFixedSize(size);
    settle(window);
    QStringList found;
    const QString prefix = QStringLiteral("%1, %2 theme, %3×%4: ")
                               .arg(what, dark ? QStringLiteral("dark") : QStringLiteral("light"))
                               .arg(size.width())
                               .arg(size.height());
    // A window whose content needs more than the size would grow by itself once its size is free.
    if (QLayout *layout = window->layout()) {
        const QSize least = layout->totalMinimumSize();
        if (least.width() > size.width() + kSlack || least.height() > size.height() + kSlack)
            found << prefix
                    + QStringLiteral("the window's content needs at least %1×%2, so the window grows by itself")
                          .arg(least.width())
                          .arg(least.height());
    }
    for (const QString &defect : defects(window, sideways))
        found << prefix + defect;
    return found;
}

QStringList checkBothThemes(QWidget *window, QSize size, const QString &what, const QList<QAbstractScrollArea *> &sideways)
{
    QStringList found = check(window, size, true, what, sideways);
    found << check(window, size, false, what, sideways);
    return found;
}

} // namespace layoutcheck
