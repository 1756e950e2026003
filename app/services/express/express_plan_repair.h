#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>

#include <optional>

// The platform's automatic repair of one line of "PLAN.md": the line listing the base version's
// contracts, with explanations mixed in, becomes a clean list line and a quoted note that keeps the
// earlier wording. Nothing else of the plan changes.
class ExpressPlanRepair {
public:
    // A repair of kind "baseline_contracts" with a line from 1, its text and exactly two one-line
    // replacements of the expected form; none for anything else.
    static std::optional<ExpressPlanRepair> parse(const Json &value);
    // The plan with the line replaced (its line end kept on both new lines); none when the plan has no
    // such line or the line no longer reads as expected.
    std::optional<QString> apply(const QString &plan) const;
    bool matches(const std::optional<ExpressPlanRepair> &other) const;
    QString formattedLine() const { return _replacement.first(); }

    qint64 line() const { return _line; }
    const QString &before() const { return _before; }
    const QStringList &replacement() const { return _replacement; }

    // Puts the repaired plan in place of the folder's plan file while that file still holds `oldText`;
    // never through a link. Throws ExpressBuildException.
    static void replacePlan(const QString &folder, const QString &oldText, const QString &newText);

private:
    ExpressPlanRepair(qint64 line, QString before, QStringList replacement);
    qint64 _line;
    QString _before;
    QStringList _replacement;
};
