#pragma once

#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>

// Stand-ins of the three agents' usage commands. Each records its arguments in "calls.txt" and its
// process id in "pid.txt", and answers by "mode.txt":
// - Claude Code ("-p /usage ..."): prints "out.txt"; "fail" exits 1, "hang" never ends.
// - Codex ("app-server"): a JSON-RPC server on its standard streams; records each line it reads in
//   "received.txt", answers "initialize", then prints "out.txt" as the answer to the rate-limits read and
//   stays running; "hang" never answers.
// - Kimi Code ("web ... --port N", needs /usr/bin/python3): an HTTP server on 127.0.0.1:N that writes its
//   token to $KIMI_CODE_HOME/server.token at the first health check, serves "out.txt" as the usage to
//   "Bearer tok123", and exits after "/api/v1/shutdown"; "exit" ends at once, "500" answers the usage
//   with 500. Every request is recorded in "requests.txt".
class UsageFakeProgram {
public:
    enum class Agent { claude, codex, kimi };

    explicit UsageFakeProgram(Agent agent)
    {
        _path = _root.filePath(QStringLiteral("agent"));
        const QString d = _root.path();
        QByteArray script;
        switch (agent) {
        case Agent::claude:
            script = QStringLiteral("#!/bin/sh\nd='%1'\necho \"$@\" >> \"$d/calls.txt\"\necho $$ > \"$d/pid.txt\"\n"
                                    "mode=$(/bin/cat \"$d/mode.txt\")\n"
                                    "if [ \"$mode\" = hang ]; then exec /bin/sleep 600; fi\n"
                                    "if [ \"$mode\" = fail ]; then echo 'not signed in' >&2; exit 1; fi\n"
                                    "/bin/cat \"$d/out.txt\"\n")
                         .arg(d)
                         .toUtf8();
            break;
        case Agent::codex:
            script = QStringLiteral("#!/bin/sh\nd='%1'\necho \"$@\" >> \"$d/calls.txt\"\necho $$ > \"$d/pid.txt\"\n"
                                    "mode=$(/bin/cat \"$d/mode.txt\")\n"
                                    "IFS= read -r line; printf '%s\\n' \"$line\" >> \"$d/received.txt\"\n"
                                    "if [ \"$mode\" = hang ]; then exec /bin/sleep 600; fi\n"
                                    "echo '{\"method\":\"account/updated\",\"params\":{}}'\n"
                                    "echo '{\"id\":null}'\n"
                                    "echo '[1,2]'\n"
                                    "echo '{\"id\":1,\"result\":{\"userAgent\":\"codex\"}}'\n"
                                    "IFS= read -r line; printf '%s\\n' \"$line\" >> \"$d/received.txt\"\n"
                                    "IFS= read -r line; printf '%s\\n' \"$line\" >> \"$d/received.txt\"\n"
                                    "/bin/cat \"$d/out.txt\"\n"
                                    "exec /bin/sleep 600\n")
                         .arg(d)
                         .toUtf8();
            break;
        case Agent::kimi:
            write(_root.filePath(QStringLiteral("kimi.py")), kimiServer().arg(d).toUtf8());
            script = QStringLiteral("#!/bin/sh\nexec /usr/bin/python3 '%1/kimi.py' \"$@\"\n").arg(d).toUtf8();
            qputenv("KIMI_CODE_HOME", d.toUtf8());
            break;
        }
        write(_path, script);
        QFile::setPermissions(_path, QFile::permissions(_path) | QFileDevice::ExeOwner);
        mode(QString());
        answer(QByteArray());
    }

    static bool kimiRunnable() { return QFile::exists(QStringLiteral("/usr/bin/python3")); }

    const QString &path() const { return _path; }
    void mode(const QString &text) { write(_root.filePath(QStringLiteral("mode.txt")), text.toUtf8()); }
    void answer(const QByteArray &text) { write(_root.filePath(QStringLiteral("out.txt")), text); }
    QString read(const char *name) const
    {
        QFile file(_root.filePath(QString::fromLatin1(name)));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    int calls() const { return int(read("calls.txt").count(QLatin1Char('\n'))); }
    qint64 pid() const { return read("pid.txt").trimmed().toLongLong(); }
    // The last started process still runs.
    bool running() const
    {
        const qint64 id = pid();
        return id > 0 && ::kill(pid_t(id), 0) == 0;
    }
    void clear()
    {
        for (const char *name : {"calls.txt", "pid.txt", "received.txt", "requests.txt"})
            QFile::remove(_root.filePath(QString::fromLatin1(name)));
    }

private:
    static void write(const QString &path, const QByteArray &text)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text);
    }

    static QString kimiServer()
    {
        return QStringLiteral(R"PY(import http.server, os, sys
root = '%1'
args = sys.argv[1:]
mode = open(root + '/mode.txt').read().strip()
open(root + '/calls.txt', 'a').write(' '.join(args) + '\n')
open(root + '/pid.txt', 'w').write(str(os.getpid()))
if mode == 'exit':
    sys.exit(3)
token = os.path.join(os.environ['KIMI_CODE_HOME'], 'server.token')

class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass
    def record(self):
        open(root + '/requests.txt', 'a').write(self.command + ' ' + self.path + ' ' + (self.headers.get('authorization') or '') + '\n')
    def reply(self, code, body):
        self.send_response(code)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()
    def do_GET(self):
        self.record()
        if self.path == '/api/v1/healthz':
            with open(token, 'w') as f:
                f.write(' tok123 \n')
            self.reply(200, b'{"ok":true}')
        elif self.path == '/api/v1/oauth/usage':
            if self.headers.get('authorization') != 'Bearer tok123':
                self.reply(401, b'{}')
            elif mode == '500':
                self.reply(500, b'oops')
            else:
                self.reply(200, open(root + '/out.txt', 'rb').read())
        else:
            self.reply(404, b'')
    def do_POST(self):
        self.record()
        self.reply(200, b'{}')
        if self.path == '/api/v1/shutdown':
            os._exit(0)

http.server.HTTPServer(('127.0.0.1', int(args[args.index('--port') + 1])), Handler).serve_forever()
)PY");
    }

    QTemporaryDir _root;
    QString _path;
};
