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

// A file that could not be read, written or replaced, and why.
class FileError : public AppError {
public:
    enum class Reason { Other, Missing, Link, NotRegular, TooBig, NotRead, NotWritten, Outside, BadArchive };
    explicit FileError(const QString &text, Reason reason = Reason::Other) : AppError(text), _reason(reason) {}
    Reason reason() const { return _reason; }
    static FileError notWritten(const QString &path);
    static FileError notReplaced(const QString &path);
    static FileError notOpened(const QString &path);
    static FileError missing(const QString &path);
    static FileError link(const QString &path);
    static FileError notRegular(const QString &path);
    static FileError tooBig(const QString &path, qint64 cap);
    static FileError notRead(const QString &path);
    static FileError outside(const QString &path);

private:
    Reason _reason;
};

// The one text of any failure: what an exception says (our errors carry their Russian text), a fixed
// Russian text for anything else. Every place that turns a caught failure into text asks here.
QString failureText(std::exception_ptr failure = std::current_exception());
QString failureText(const std::exception &failure);
// The same as a row or panel shows it: without the "Exception: " that a failure passed on from the
// platform's client carries.
QString shownFailureText(std::exception_ptr failure = std::current_exception());
QString withoutExceptionPrefix(QString text);
