#pragma once

#include "core/json.h"
#include "ui/infra/infra_screen_state_record.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class InfraScreenState;

// The services card of the chosen environment: its databases and caches with their masked connection
// strings, the new-service form that stays open until its save succeeds, and the row actions.
class InfraServices {
public:
    explicit InfraServices(InfraScreenState &state) : _state(state) {}

    QList<Json> list() const;
    static bool notManifestField(const QString &key);
    const QString &shownService() const { return _shownService; }
    // The connection string as the row shows it: masked unless it is the shown service's.
    QString shownUrl(const Json &service) const;
    void toggleShownService(const QString &name);
    void noteCopied();
    const std::optional<Json> &newService() const { return _newService; }
    const QString &newServiceError() const { return _newServiceError; }
    void askService(const QString &kind);
    void setNewServiceName(const QString &text);
    void setNewServiceSize(const QString &text);
    void setNewServiceFlag(bool on);
    void cancelNewService();
    QCoro::Task<void> createService();
    QCoro::Task<bool> saveServices(QList<Json> list);
    QCoro::Task<void> removeService(Json service);
    QCoro::Task<void> dumpService(Json service);
    QCoro::Task<void> rotateService(Json service);

private:
    friend class InfraScreenState;

    InfraScreenState &_state;
    InfraRecord _record{Json::array()};
    std::optional<Json> _newService;
    QString _newServiceError;
    QString _shownService;
};
