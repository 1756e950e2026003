#pragma once

#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// An agent program for the setup's tests: its status command ("login status" of Codex, "auth status"
// of Claude Code) prints a text and exits with a code that the test changes at any time; "--version"
// says it is Codex; anything else (a sign-in) follows the scenario file of the fake agent.
class FakeAgentProgram {
public:
    explicit FakeAgentProgram(const QString &name)
    {
        _path = _root.filePath(name);
        write(_path, QStringLiteral("#!/bin/sh\n"
                                    "d='%1'\n"
                                    "if [ \"$1\" = --version ]; then echo 'codex-cli 0.40.0'; exit 0; fi\n"
                                    "if [ \"$2\" = status ]; then /bin/cat \"$d/status.txt\"; exit $(/bin/cat \"$d/status.code\"); fi\n"
                                    "if [ -f \"$d/prompt.txt\" ]; then /bin/cat \"$d/prompt.txt\"; /usr/bin/head -c \"$(/bin/cat \"$d/prompt.bytes\")\" > \"$d/code.txt\"; exit 0; fi\n"
                                    "exec '%2' \"$@\"\n")
                         .arg(_root.path(), testenv::fakeAgent())
                         .toUtf8());
        QFile::setPermissions(_path, QFile::permissions(_path) | QFileDevice::ExeOwner);
        qputenv("FAKE_AGENT_SCENARIO", _root.filePath(QStringLiteral("scenario.txt")).toUtf8());
        qputenv("FAKE_AGENT_RECEIVED", _root.filePath(QStringLiteral("received.txt")).toUtf8());
        status(QString(), 1);
        scenario({});
    }

    const QString &path() const { return _path; }
    void status(const QString &text, int exitCode)
    {
        write(_root.filePath(QStringLiteral("status.txt")), text.toUtf8());
        write(_root.filePath(QStringLiteral("status.code")), QByteArray::number(exitCode));
    }
    void scenario(const QStringList &steps) { write(_root.filePath(QStringLiteral("scenario.txt")), steps.join(QLatin1Char('\n')).toUtf8() + "\n"); }
    // Sign-ins print the prompt, read that many bytes of input into `code()` and succeed.
    void prompt(const QByteArray &text, int bytes)
    {
        write(_root.filePath(QStringLiteral("prompt.txt")), text);
        write(_root.filePath(QStringLiteral("prompt.bytes")), QByteArray::number(bytes));
    }
    QByteArray code() const
    {
        QFile file(_root.filePath(QStringLiteral("code.txt")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Arguments and input lines of every sign-in run.
    QString received() const
    {
        QFile file(_root.filePath(QStringLiteral("received.txt")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    static void write(const QString &path, const QByteArray &text)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text);
    }

    QTemporaryDir _root;
    QString _path;
};
