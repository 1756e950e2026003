#pragma once

#include "core/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

class LocalEnvPanelState;

// The actions of the component, database and volume cards, each one named action of the panel.
class LocalEnvCards {
public:
    explicit LocalEnvCards(LocalEnvPanelState &state) : _state(state) {}

    QCoro::Task<void> restart(QString name);
    QCoro::Task<void> stop(QString name);
    QCoro::Task<void> createStarter(Json component);
    QCoro::Task<void> dump(Json service);
    QCoro::Task<void> reset(QString name);
    QCoro::Task<void> copyFiles(QString name);
    // The connection string of a service whose port is published, or "".
    QString connectionUrl(const Json &service) const;
    // The same with the password shown as "••••••".
    static QString maskedUrl(const QString &url);
    void noteCopied();

private:
    LocalEnvPanelState &_state;
};
