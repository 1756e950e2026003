#pragma once

#include <QString>

// The three encoders of every value put into a URL.
namespace url {

// Query component: keeps letters, digits and "-._~"; a blank becomes "+".
QString encodeQueryComponent(const QString &value);
// URI component: keeps letters, digits and "-_.!~*'()"; a blank becomes "%20".
QString encodeUriComponent(const QString &value);
// Path segment: keeps letters, digits and "-_.!~*'()"; a blank becomes "%20". AppError for "." and "..".
QString encodePathSegment(const QString &value);

QString withoutTrailingSlashes(QString text);

} // namespace url
