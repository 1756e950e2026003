#pragma once

#include "core/json.h"
#include "ui/infra/infra_screen_state_record.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

class InfraScreenState;

// The server errors card, in the groups "dev", "prod" and "platform": the errors record, the group
// open, and the seen mark its opening sends.
class InfraErrors {
public:
    static constexpr int shownErrorRows = 30;

    explicit InfraErrors(InfraScreenState &state) : _state(state) {}

    const Json &record() const { return _record.value(); }
    // Another value for every reply kept: what a card key compares.
    quint64 generation() const { return _record.generation(); }
    QList<Json> errorsFor(const QString &group) const;
    qint64 unseen(const QString &group) const;
    qint64 errorTotal(const QString &group) const;
    const QString &openErrors() const { return _openErrors; }
    QCoro::Task<void> toggleErrors(QString group);
    QCoro::Task<void> reloadErrors();

private:
    friend class InfraScreenState;

    InfraScreenState &_state;
    InfraRecord _record{Json::object()};
    QString _openErrors;
};
