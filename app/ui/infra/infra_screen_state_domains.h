#pragma once

#include "core/json.h"
#include "ui/infra/infra_screen_state_record.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

class InfraScreenState;

// The domains card: the platform's and the project's own domains, adding and removing an own one, and
// its DNS check.
class InfraDomains {
public:
    // The "Свой домен проекта" dialog: what it offers and what the user chose.
    struct DomainDraft {
        QString host;
        QString env = QStringLiteral("prod");
        QString component;
        QStringList components;
    };

    explicit InfraDomains(InfraScreenState &state) : _state(state) {}

    const Json &record() const { return _record.value(); }
    // Another value for every reply kept: what a card key compares.
    quint64 generation() const { return _record.generation(); }
    QList<Json> platformDomains() const;
    QList<Json> customDomains() const;
    QString dnsTarget() const;
    QCoro::Task<void> addDomain();
    QCoro::Task<void> removeDomain(QString host);
    QCoro::Task<void> checkDomain(QString host);
    // "https://" and the host, only for a plain host name; empty otherwise.
    static QUrl hostUrl(const QString &host);

private:
    friend class InfraScreenState;

    InfraScreenState &_state;
    InfraRecord _record{Json::object()};
};
