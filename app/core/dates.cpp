#include "core/dates.h"

namespace dates {

QString isoUtc(const QDateTime &moment) { return moment.toUTC().toString(Qt::ISODateWithMs); }

QDateTime parseIso(const QString &text) { return QDateTime::fromString(text, Qt::ISODateWithMs); }

} // namespace dates
