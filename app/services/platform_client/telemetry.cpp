#include "services/platform_client/telemetry.h"

#include <QDateTime>
#include <QRandomGenerator>

namespace {
QString clientValue = QStringLiteral("helper/" TRELK_VERSION);
} // namespace

QString Telemetry::session()
{
    static const QString id = QString::number(QDateTime::currentMSecsSinceEpoch(), 36)
        + QString::number(QRandomGenerator::global()->generate(), 36);
    return id;
}

QString Telemetry::client() { return clientValue; }

HttpHeaders Telemetry::headers()
{
    return {{QStringLiteral("X-Trelk-Client"), client()}, {QStringLiteral("X-Trelk-Session"), session()}};
}
