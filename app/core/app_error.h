#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

// A failure with a ready Russian text for the user. A subsystem throws this or a class of its own
// derived from it, never a bare std::runtime_error, so callers can tell failures apart by type.
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString &text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

// A file of ours that could not be read, written or replaced.
class FileError : public AppError {
public:
    using AppError::AppError;
    static FileError notWritten(const QString &path);
    static FileError notReplaced(const QString &path);
    static FileError notOpened(const QString &path);
};

// The one text of any failure: what an exception says (our errors carry their Russian text), a fixed
// Russian text for anything else. Every place that turns a caught failure into text asks here.
QString failureText(std::exception_ptr failure = std::current_exception());
// The same as a row or panel shows it: without the "Exception: " that a failure passed on from the
// platform's client carries.
QString shownFailureText(std::exception_ptr failure = std::current_exception());
QString withoutExceptionPrefix(QString text);
