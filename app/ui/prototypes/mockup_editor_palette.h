#pragma once

#include "ui_kit/catalog.h"

#include <QColor>
#include <QPixmap>
#include <QPoint>
#include <QWidget>

class MockupEditorState;
class QAction;
class QLineEdit;
class QVBoxLayout;

// A Material icon drawn in one colour, `pixels` high.
QPixmap mockupGlyph(const CatalogIcon &icon, const QColor &colour, int pixels);
// What a dragged element or component shows under the pointer: a small raised card with its title.
QPixmap mockupDragCard(const QString &title, const QWidget *from);

// One component of the palette: a tap adds it, a drag carries it onto a tree row.
class MockupPaletteItem : public QWidget {
    Q_OBJECT
public:
    MockupPaletteItem(CatalogComponent component, MockupEditorState *state, QWidget *parent = nullptr);
    const CatalogComponent &component() const { return _component; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    CatalogComponent _component;
    MockupEditorState *_state;
    QPoint _pressAt;
    bool _pressed = false;
    bool _hover = false;
};

// The components offered for the current screen's platform, by group or by search.
class MockupEditorPalette : public QWidget {
    Q_OBJECT
public:
    MockupEditorPalette(MockupEditorState *state, QWidget *parent = nullptr);
    QLineEdit *searchField() const { return _search; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void _update();
    void _rebuild();

    MockupEditorState *_state;
    QLineEdit *_search;
    QAction *_searchIcon = nullptr;
    QWidget *_content;
    QVBoxLayout *_rows;
    QString _shownKey;
};
