#pragma once

#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

// What a screen caught, reduced to what the error block reads: its text form and its kind.
struct ErrorSubject {
    QString text;
    std::optional<QString> apiMessage; // set for a platform error reply (ApiError)
    bool networkError = false;         // a failure of the connection below HTTP (NetworkException)

    static ErrorSubject fromText(const QString &text);
    static ErrorSubject fromException(std::exception_ptr failure);

    bool isEmpty() const { return text.trimmed().isEmpty() && !apiMessage && !networkError; }
};

// Headline, explanation and detail lines of an error, as the error block shows them.
struct ErrorInfo {
    QString title;
    QString hint;
    QStringList details;
    QString raw;
    bool network = false;
};

// `configuredUrl` is the platform address of the settings; the overload without it reads the setting.
ErrorInfo describeError(const ErrorSubject &error, const QString &configuredUrl);
ErrorInfo describeError(const ErrorSubject &error);
