#pragma once

#include "models.h"
#include "services/agents/shell_env.h"

#include "fake_platform.h"
#include "test_env.h"
#include "test_files.h"

#include <QObject>
#include <QTemporaryDir>

// A stand-in docker body that answers each compose sub-command (or plain docker command) <sub> from the
// files "<sub>.out", "<sub>.err" and "<sub>.code" (see `FakeDockerTest::answer`).
inline constexpr char answeringDocker[] = "sub=$1; [ \"$1\" = compose ] && sub=$8\n"
                                          "[ -f \"$d/$sub.out\" ] && cat \"$d/$sub.out\"\n"
                                          "[ -f \"$d/$sub.err\" ] && cat \"$d/$sub.err\" >&2\n"
                                          "exit $(cat \"$d/$sub.code\" 2>/dev/null || echo 0)\n";

// What the local run tests share: a fake platform, the project "shop" and a stand-in docker in `bin`,
// first on the PATH from `installDocker` to `restorePath`.
class FakeDockerTest : public QObject {
protected:
    QTemporaryDir bin;
    FakePlatform platform;
    Project shop{.id = QStringLiteral("p-shop"), .slug = QStringLiteral("shop")};

    // The stand-in records each call in "calls", its arguments joined by "|", then runs `body` with $d its folder.
    void installDocker(const QByteArray &body)
    {
        const QString docker = bin.filePath(QStringLiteral("docker"));
        testfiles::writeFile(docker, "#!/bin/sh\nd='" + bin.path().toUtf8() + "'\n"
                                     "(IFS='|'; printf '%s\\n' \"$*\") >> \"$d/calls\"\n" + body);
        QFile(docker).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        _savedPath = qgetenv("PATH");
        qputenv("PATH", bin.path().toUtf8() + ":/usr/bin:/bin");
        testenv::await(ShellEnv::refresh());
    }

    void restorePath()
    {
        qputenv("PATH", _savedPath);
        testenv::await(ShellEnv::refresh());
    }

    // What the answering stand-in gives for <sub>.
    void answer(const QString &sub, const QByteArray &out, int code = 0, const QByteArray &err = {})
    {
        testfiles::writeFile(bin.filePath(sub + QStringLiteral(".out")), out);
        testfiles::writeFile(bin.filePath(sub + QStringLiteral(".err")), err);
        testfiles::writeFile(bin.filePath(sub + QStringLiteral(".code")), QByteArray::number(code));
    }

    QStringList calls() { return testfiles::readAll(bin.filePath(QStringLiteral("calls"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

    // Every file of the stand-in's folder but the stand-in goes: the answers and calls of the last test.
    void forgetAnswers()
    {
        for (const QString &file : QDir(bin.path()).entryList(QDir::Files))
            if (file != QLatin1String("docker"))
                QFile::remove(bin.filePath(file));
    }

private:
    QByteArray _savedPath;
};
