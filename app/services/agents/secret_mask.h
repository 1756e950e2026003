#pragma once

#include <QString>
#include <QStringList>

// Hides credentials in texts that are kept or shown (the AI log): the values of the secrets that the
// settings store holds wherever they appear, and the values of authorization headers, bearer tokens
// and token, key, secret or password assignments. Only the value is replaced; the name stays readable.
class SecretMask {
public:
    static inline const QString hidden = QStringLiteral("••••••");
    // Shorter stored values are not searched for: they would hide ordinary words.
    static constexpr int minKnownLength = 6;

    // The text unchanged (and not copied) when it holds no secret.
    static QString apply(const QString &text, const QStringList &known);
    // The platform token and the keys of the outside model, image and git hosts, as stored now.
    static QStringList storedSecrets();
};
