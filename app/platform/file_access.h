#pragma once

#include <QByteArray>
#include <QString>

// The system calls under the file layer (core/files.h): a read that never follows a link in place
// of the file and never blocks on what is not a regular file.
namespace fileaccess {

enum class Outcome { Read, Missing, Link, NotRegular, TooBig, Failed };

// What identifies one version of a file: a change of size, time or file shows a new one.
struct Stamp {
    qint64 size = -1;
    qint64 modifiedNs = 0;
    quint64 id = 0;
    bool operator==(const Stamp &) const = default;
};

struct ReadResult {
    Outcome outcome = Outcome::Failed;
    QByteArray bytes;
    Stamp stamp;
};

// Reads the regular file at `path`, at most `cap` bytes: a file that holds more, or grows past the cap
// while it is read, is TooBig. A link, a pipe, a device or a folder is refused at once.
ReadResult readRegular(const QString &path, qint64 cap);

// The entry's stamp without following a link; size -1 when there is no regular file.
Stamp stampOf(const QString &path);

} // namespace fileaccess
