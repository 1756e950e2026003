#pragma once

#include "services/platform_client/api_transport.h"

#include <chrono>

// Sign-in and the signed-in user's own account. The sign-in calls take the server address (without a
// trailing "/") because nothing is stored yet, and send only the telemetry headers.
struct AuthApi : ApiTransport {
    // The platform's access token for an e-mail and password (empty when the reply has none).
    static QCoro::Task<QString> login(QString server, QString email, QString password);
    // True only when the server says "registration_open": true.
    static QCoro::Task<bool> registrationOpen(QString server);
    static QCoro::Task<void> resendVerification(QString server, QString email);
    // The program's own token, issued under `name` with the access token.
    static QCoro::Task<QString> issueToken(QString server, QString accessToken, QString name);

    // The account record of "/api/me" (single GET); reports the computer's time zone in the background.
    static QCoro::Task<Json> me();
    // The same record for a server and token that are not stored yet (a sign-in reads the account
    // before it stores anything), with the sign-in calls' headers; reports nothing, since the report
    // goes to the stored server.
    static QCoro::Task<Json> me(QString server, QString token);
    // PATCHes "timezone" when the stored one is empty or a differing "UTC±hh:mm"; never fails.
    static QCoro::Task<void> _reportTimezone(Json account);
    // "UTC", the sign, hours and minutes of the offset: UTC+03:00, UTC-05:30.
    static QString utcOffsetName(std::chrono::seconds offset);
    static QCoro::Task<Json> myColors(QStringList keys);
    // The colour the server kept, or the one sent when the reply has none.
    static QCoro::Task<QString> setMyColor(QString key, QString color);
    static QCoro::Task<Json> developerSkills();
    static QCoro::Task<Json> backupDeveloperSkills(QString revision, Json files);
};
