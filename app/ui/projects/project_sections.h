#pragma once

#include "core/json.h"
#include "models.h"

#include <QString>

#include <functional>

class ProjectScreenState;
class QWidget;

// What a section of the project screen is built with.
struct ProjectSectionContext {
    Project project;
    QString userId;
    // The screen's working state: flags, navigation to other sections, counts.
    ProjectScreenState *screen = nullptr;
    // For the administration section: the project got a new name (the screen and its tab follow), or
    // it was deleted (its tab closes).
    std::function<void(const QString &name)> renamed;
    std::function<void()> deleted;
};

// Implemented by a section so that the screen can reach its live state: project events and the second
// step of a navigation arrive as named requests ("scheduleLoad", "selectComponent", ...).
class ProjectSection {
public:
    virtual ~ProjectSection() = default;
    virtual void sectionRequest(const QString &name, const Json &argument) = 0;
};

// The sections of the project screen, registered by their subsystems when they land. A tab whose
// section is not registered shows an empty body.
class ProjectSections {
public:
    using Factory = std::function<QWidget *(const ProjectSectionContext &context)>;

    // `key` is the tab title, or for the parts of "Прототип и дизайн": "mockups", "designs", "local-runtime";
    // "agent-usage-rail" is the agents' usage rail under the section rail (not for clients).
    static void add(const QString &key, Factory factory);
    static void remove(const QString &key);
    // A new section view, or nullptr when none is registered.
    static QWidget *create(const QString &key, const ProjectSectionContext &context);
};
