#pragma once

#include "models.h"

#include <QList>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QScrollArea;

// The strip across the top: the projects list tab, the project tabs (dragged to reorder), the notices
// and settings buttons.
class ProjectTabStrip : public QWidget {
    Q_OBJECT
public:
    explicit ProjectTabStrip(QWidget *parent = nullptr);

    void setOnClose(std::function<void(const Project &)> onClose) { _onClose = std::move(onClose); }
    void rebuild();
    void refreshMarks();
    // The tab widget of a project ("tab." + id).
    QWidget *tabOf(const QString &projectId) const;
    // The name a project's tab shows (cut only where the tab is too narrow).
    QString shownName(const QString &projectId) const;
    // Ends a drag of tab `from` over the strip at x (strip coordinates): the tab's new position.
    int dropPosition(int from, int x) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void fitTabs();

    std::function<void(const Project &)> _onClose;
    QWidget *_home;
    QScrollArea *_scroll;
    QWidget *_tabsArea;
    QHBoxLayout *_tabsRow;
    QList<QWidget *> _tabs;
    int _dragFrom = -1;
    QPoint _pressAt;
    bool _dragging = false;
    int _dropAt = -1;
};
