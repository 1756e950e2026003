#pragma once

#include <QString>

#include <vector>

// What each demo project is about, so that its estimate, tasks, journal and prototypes talk of its own
// product: its components and its epics with their tasks, in plan order.
struct DemoEpicTheme {
    const char *title;
    const char *goal;
    std::vector<const char *> tasks;
};

struct DemoComponentTheme {
    const char *id;
    const char *name;
    const char *platform; // "web", "ios" or "android"
    std::vector<const char *> screens;
};

struct DemoTheme {
    const char *project;
    int rate;        // roubles an hour
    int epicsDone;   // epics finished, from the first
    bool planned;    // the preparation has produced epics and tasks
    std::vector<DemoComponentTheme> components;
    std::vector<DemoEpicTheme> epics;
};

// The theme of a demo project, or null for a project the demo does not know (one created meanwhile).
const DemoTheme *demoTheme(const QString &projectId);
