/*
 * Declares the widget for one open project, which keeps a ProjectScreenState and the rename and
 * delete callbacks and hands them out through const accessors. Show, change, resize and
 * watched-object events enter through the protected overrides. The section, mockups and designs
 * views are held as QPointers that turn null once their widget is destroyed, while the fixed
 * labels and boxes are plain pointers.
 */
#pragma once

#include "ui/projects/project_sections.h"
#include "models.h"

#include <QPointer>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class ProjectScreenState;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QScrollArea;

// One open project: title bar, the rail of sections by role and flow, the selected section.
class ProjectScreen : public QWidget {
    Q_OBJECT
public:
    ProjectScreen(const Project &project, const QString &userId, std::function<void(const QString &)> onRenamed,
                  std::function<void()> onDeleted, QWidget *parent = nullptr);
    ~ProjectScreen() override;

    ProjectScreenState *state() const { return _state; }
    const std::function<void(const QString &)> &onRenamed() const { return _onRenamed; }
    const std::function<void()> &onDeleted() const { return _onDeleted; }
    // The section view shown now (nullptr when its subsystem has not registered one).
    QWidget *section() const { return _section; }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void refreshTitle();
    void rebuildRail();
    void rebuildSection();
    void applyDesignMode();
    QWidget *buildMockupsAndDesigns();
    ProjectSectionContext sectionContext() const;

    // Has no default, unlike _railBox, so the constructor must set it before state() is used.
    ProjectScreenState *_state;
    std::function<void(const QString &)> _onRenamed;
    std::function<void()> _onDeleted;
    QWidget *_titleBox;
    QLabel *_name;
    QPushButton *_slug;
    QWidget *_whoBox;
    QWidget *_whoChip;
    QLabel *_whoIcon;
    QLabel *_who;
    QLabel *_stageIcon;
    QLabel *_stage;
    QPushButton *_info;
    QWidget *_railBox = nullptr;
    QWidget *_rail;
    QVBoxLayout *_railColumn;
    QWidget *_body;
    QVBoxLayout *_bodyColumn;
    // Deleting the view through its parent clears this without a call into the screen, so test
    // section() on each use.
    QPointer<QWidget> _section;
    QPointer<QWidget> _mockups;
    QPointer<QWidget> _designs;
    QList<ProjectTab> _shownTabs;
    // Optional, so "no tab recorded yet" stays distinct from every ProjectTab value.
    std::optional<ProjectTab> _shownTab;
    bool _shownDesignMode = false;
};
