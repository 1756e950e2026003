#pragma once

#include "core/url_encoding.h"

#include <QDateTime>
#include <QString>

// Every value put into an endpoint's path or query is encoded, so an id holding "/", "?", "&" or
// "#" cannot change the request; plain ids come out unchanged.
namespace apipath {

inline QString seg(const QString &value) { return url::encodePathSegment(value); }
inline QString seg(qint64 value) { return QString::number(value); }
inline QString query(const QString &value) { return url::encodeQueryComponent(value); }

// "/api/projects/<project>"
inline QString project(const QString &id) { return QStringLiteral("/api/projects/") + seg(id); }

// A point in time as the platform reads it: ISO 8601 in UTC with milliseconds and "Z".
inline QString utcText(const QDateTime &time) { return time.toUTC().toString(Qt::ISODateWithMs); }

} // namespace apipath
