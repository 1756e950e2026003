#pragma once

#include "core/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

class ProjectScreenState;

// The project's card as the platform last gave it: the name, the stage, and the user's own record in
// the project (`my`, its permission among them). Starts from the project the screen opened with.
class ProjectScreenCard {
public:
    explicit ProjectScreenCard(ProjectScreenState &owner);

    const QString &name() const { return _name; }
    int stage() const { return _stage; }
    const QString &stageName() const { return _stageName; }
    const Json &my() const { return _my; }

    void rename(const QString &name);
    // The card again from the platform; its flow goes to the screen's selection.
    QCoro::Task<void> loadCard();

private:
    ProjectScreenState &_owner;
    QString _name;
    int _stage = 1;
    QString _stageName;
    Json _my = Json::object();
};
