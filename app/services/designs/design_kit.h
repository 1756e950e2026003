#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// Writes the project's design kit from the platform ("layout-to-ui": SKILL.md and one appendix per
// framework) under ".claude/skills" and ".agents/skills" of the working folder. Quiet on any failure:
// what was written before it stays.
QCoro::Task<void> writeDesignSkills(QString projectId, QString folder);
