#pragma once

#include "services/agents/shell_env.h"

#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Programs of the test on the child PATH, in front of the system's shells and tools.
class FakeBin {
public:
    FakeBin()
    {
        QDir().mkpath(bin());
        qputenv("PATH", (bin() + QStringLiteral(":/usr/bin:/bin")).toUtf8());
        (void)testenv::await(ShellEnv::refresh());
    }
    QString bin() const { return _root.filePath(QStringLiteral("bin")); }
    QString path(const QString &name) const { return bin() + QLatin1Char('/') + name; }
    QString file(const QString &name) const { return _root.filePath(name); }
    // A program that prints `out` (and `err` on standard error) and exits with `code`.
    void add(const QString &name, const QString &out, int code = 0, const QString &err = {}) const
    {
        write(name, QStringLiteral("printf '%s\\n' '%1'\nprintf '%s\\n' '%2' >&2\nexit %3\n").arg(out, err).arg(code));
    }
    // A program that runs the shell lines.
    void write(const QString &name, const QString &lines, const QString &folder = {}) const
    {
        const QString target = (folder.isEmpty() ? bin() : folder) + QLatin1Char('/') + name;
        QFile script(target);
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\n" + lines.toUtf8());
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    }

private:
    QTemporaryDir _root;
};
