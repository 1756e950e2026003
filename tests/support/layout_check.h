#pragma once

#include <QList>
#include <QSize>
#include <QStringList>

class QAbstractScrollArea;
class QWidget;

namespace layoutcheck {

// What a user could not read or reach in a shown widget tree: a label whose text is cut, a button
// whose text does not fit, a squashed field, a control outside the visible part of its parents
// (vertical scrolling is allowed, sideways only in the areas named), siblings that overlap, rows of a
// list that need more height than the list gave them (as after the list narrowed), a
// horizontal scroll bar that is not meant, a font in points or a theme icon (Windows has none), a
// drop-down whose chosen text is cut, a tab bar that cuts or scrolls its tabs, a text cut with an
// ellipsis where it would fit whole, a coloured text that reads less than 3:1 on the window.
// One line per defect, naming the widget.
QStringList defects(QWidget *root, const QList<QAbstractScrollArea *> &sideways = {});

// Shows the widget as a window of exactly that size in the light or dark theme, reached from a wider
// one, lets it lay out, and returns its defects (and a content that needs a bigger window); `what`
// heads every line.
QStringList check(QWidget *window, QSize size, bool dark, const QString &what,
                  const QList<QAbstractScrollArea *> &sideways = {});

// Both themes; the window keeps the light theme afterwards.
QStringList checkBothThemes(QWidget *window, QSize size, const QString &what,
                            const QList<QAbstractScrollArea *> &sideways = {});

// The sizes the screens are built for.
inline constexpr QSize windowSize{1280, 720};
inline constexpr QSize panelSize{420, 720};
inline constexpr QSize aiLogPanelSize{600, 720};

} // namespace layoutcheck

// Fails the test with every defect found in both themes at that size.
#define LAYOUT_CHECK(window, size, what)                                                           \
    do {                                                                                           \
        const QStringList found_ = layoutcheck::checkBothThemes((window), (size), (what));         \
        QVERIFY2(found_.isEmpty(), qPrintable(QLatin1Char('\n') + found_.join(QLatin1Char('\n')))); \
    } while (false)
