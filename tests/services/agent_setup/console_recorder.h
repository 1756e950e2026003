#pragma once

#include "services/agents/shell_env.h"

#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// A console launcher that only records its arguments, one a line, put first on the child PATH as
// the system's first terminal emulator; the rest of the PATH is the system's shells and tools.
class ConsoleRecorder {
public:
    // `systemPath` follows the recorder's folder on the PATH.
    explicit ConsoleRecorder(bool present = true, const QString &systemPath = QStringLiteral(":/usr/bin:/bin"))
    {
        const QString bin = _root.filePath(QStringLiteral("bin"));
        QDir().mkpath(bin);
        if (present) {
            QFile script(bin + QStringLiteral("/x-terminal-emulator"));
            if (script.open(QIODevice::WriteOnly)) {
                script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$CONSOLE_RECORD.tmp\" && /bin/mv \"$CONSOLE_RECORD.tmp\" \"$CONSOLE_RECORD\"\n");
                script.close();
                script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
            }
        }
        qputenv("CONSOLE_RECORD", record().toUtf8());
        qputenv("PATH", (bin + systemPath).toUtf8());
        (void)testenv::await(ShellEnv::refresh());
    }

    // A program in the recorder's folder that does nothing (a tool the setup looks for).
    void addProgram(const QString &name) const
    {
        QFile program(_root.filePath(QStringLiteral("bin/") + name));
        if (program.open(QIODevice::WriteOnly)) {
            program.write("#!/bin/sh\n");
            program.close();
            program.setPermissions(program.permissions() | QFileDevice::ExeOwner);
        }
    }
    QString record() const { return _root.filePath(QStringLiteral("record.txt")); }
    bool recorded() const { return QFile::exists(record()); }
    // The arguments of the last launch.
    QStringList arguments() const
    {
        QFile file(record());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    void forget() const { QFile::remove(record()); }

private:
    QTemporaryDir _root;
};

// The PATH the test program started with; `restore` puts it back after a test that changed it
// and reads the shell environment again.
struct SavedPath {
    QByteArray path = qgetenv("PATH");
    void restore() const
    {
        qputenv("PATH", path);
        (void)testenv::await(ShellEnv::refresh());
    }
};
