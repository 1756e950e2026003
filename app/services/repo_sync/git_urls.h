#pragma once

#include <QString>

// The URL without user information; the trimmed text when it is no URL with a host.
QString publicGitUrl(const QString &url);
// Whether two git URLs name one repository: host, port and path without ".git" and trailing "/",
// or the platform's repository id at the end of the path.
bool sameGitRepo(const QString &a, const QString &b);
// The host in lower case; empty when the text is no URL with a host.
QString gitUrlHost(const QString &url);
// Same scheme, host and port (a default port written out or not).
bool sameGitOrigin(const QString &a, const QString &b);
// https, or any scheme on this machine's own addresses: where a secret may travel.
bool carriesSecretsSafely(const QString &url);
// The page of an outside host where the user issues an access token.
QString tokenPageFor(const QString &url);
// Why an outside repository refused and what the user can do about it.
QString externalAccessText(const QString &url, const QString &output, bool hadSavedAccess);
