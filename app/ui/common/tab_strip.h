#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QToolButton;

// A row of tabs that always shows every tab whole: the tabs share the width when they fit in one
// row and wrap into further rows when they do not, so no tab hides behind scroll arrows.
class TabStrip : public QWidget {
    Q_OBJECT
public:
    explicit TabStrip(QWidget *parent = nullptr);

    int addTab(const QString &text);
    int count() const { return int(_tabs.size()); }
    int currentIndex() const { return _current; }
    void setCurrentIndex(int index);
    QToolButton *tab(int index) const { return _tabs.value(index); }
    // How many rows the tabs take at the strip's width.
    int rows() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void currentChanged(int index);
    // A tab the user clicked, whether or not it was the current one.
    void tabClicked(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Each tab's place at that width; with `apply` the tabs are moved there. Returns the height and
    // gives the number of rows.
    int arrange(int width, bool apply, int *rows = nullptr) const;

    QList<QToolButton *> _tabs;
    int _current = -1;
};
