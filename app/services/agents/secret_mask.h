#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// Hides credentials in texts that are kept or shown (the AI log): the values of the secrets that the
// settings store holds wherever they appear, and the values of authorization headers, bearer tokens
// token, key, secret or password assignments, and a URL's whole user part (a token is often the user). Only the value is
// replaced; the name stays readable.
class SecretMask {
public:
    static inline const QString hidden = QStringLiteral("••••••");
    // Shorter stored values are not searched for: they would hide ordinary words.
    static constexpr int minKnownLength = 6;

    // The text unchanged (and not copied) when it holds no secret.
    static QString apply(const QString &text, const QStringList &known);
    // The platform token and the keys of the outside model, image and git hosts, as stored now, each
    // with the forms it takes inside a URL or an encoded header.
    static QStringList storedSecrets();
    // A secret as written, URL-encoded, and the parts of its base64 and base64url forms that do not
    // depend on the bytes around it (a "Basic" header encodes it after the user name).
    static QStringList forms(const QString &secret);

    // For the log: an environment as "NAME=value" lines and a command as its arguments joined by
    // blanks, with the values of variables and options named like credentials hidden as well.
    static QString environment(const QMap<QString, QString> &variables, const QStringList &known);
    static QString command(const QStringList &arguments, const QStringList &known);
};
