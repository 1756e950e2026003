#pragma once

#include "models.h"

#include <QString>

#include <functional>

class ProjectScreenState;
class QWidget;

// What a section of the project screen is built with.
struct ProjectSectionContext {
    Project project;
    QString userId;
    // The screen's working state: flags, navigation to other sections, counts, and the signals by
    // which it asks the section for something (ProjectScreenEvents::reloadRequested, ...).
    ProjectScreenState *screen = nullptr;
    // For the administration section: the project got a new name (the screen and its tab follow), or
    // it was deleted (its tab closes).
    std::function<void(const QString &name)> renamed;
    std::function<void()> deleted;
};

// Parts of the screen that are not a whole tab's body.
enum class ProjectPart {
    // The design half of "Прототип и дизайн"; its prototype half is the body of ProjectTab::mockups.
    designs,
    // The local run bar above the prototype and design halves.
    localRuntime,
    // The agents' usage rail under the section rail (not for clients).
    agentUsageRail,
};

// The sections of the project screen, registered by their subsystems when they land. A tab whose
// section is not registered shows an empty body.
class ProjectSections {
public:
    using Factory = std::function<QWidget *(const ProjectSectionContext &context)>;

    static void add(ProjectTab tab, Factory factory);
    static void add(ProjectPart part, Factory factory);
    static void remove(ProjectTab tab);
    static void remove(ProjectPart part);
    // A new section view, or nullptr when none is registered.
    static QWidget *create(ProjectTab tab, const ProjectSectionContext &context);
    static QWidget *create(ProjectPart part, const ProjectSectionContext &context);
};
