/*
 * Checks how ClaudeLogin collects reports of an expired sign-in, runs the stored resume actions
 * once the user is signed in again, and opens a terminal for the sign-in command. Reports build up
 * labels and actions until resume() or dismiss() ends the expiry, and relogin() leaves the expiry
 * in place. The AI log and the notices are shared by the whole process, so the tests compare
 * counts taken before and after. Terminals are replaced by launcher lists or by a script placed
 * first on PATH.
 */
#include "services/agent_sessions/claude_login.h"
#include "services/agents/ai_log.h"
#include "services/shell/notices.h"

#include "../agents/stored_settings.h"
#include "core/app_error.h"
#include "test_env.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// The source must be "Helper" as well, so an entry with the same title from elsewhere does not
// count.
int logEntriesTitled(const QString &title)
{
    return int(std::count_if(AiLog::instance().entries().cbegin(), AiLog::instance().entries().cend(),
                             [&](const AiLogEntry &entry) { return entry.title == title && entry.source == "Helper"; }));
}

int noticesTitled(const QString &title)
{
    return int(std::count_if(Notices::instance().history().cbegin(), Notices::instance().history().cend(),
                             [&](const NoticeEntry &entry) { return entry.title == title && entry.error; }));
}

} // namespace

// Tests build their own ClaudeLogin, so state from one cannot reach the next; trackers() also
// looks at the shared objects that of() returns.
class TestClaudeLogin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before each test function; tests that need other settings store them
    // afterwards.
    void init()
    {
        QVERIFY(storeOnly({{"token", "t"}}));
        AiLog::instance().setEnabled(true);
    }

    // The first report of an expiry tells the user once; later ones add labels and resume actions.
    void reportsAndResume()
    {
        ClaudeLogin login("claude");
        QStringList ran;
        // The body is a coroutine, so a throw is kept in the task and comes out when the task is
        // awaited, not when the action is called.
        const auto action = [&ran](QString name, bool fails) {
            return ClaudeLogin::Resume([&ran, name, fails]() -> QCoro::Task<void> {
                ran << name;
                if (fails)
                    throw AppError("не вышло");
                co_return;
            });
        };
        const int logBefore = logEntriesTitled("Вход в Claude Code истёк");
        const int noticesBefore = noticesTitled("Вход в Claude Code истёк");
        // Five reports give four labels: the padded label is trimmed, the second report with key
        // "chat-1" repeats it and only swaps the action, and the blank label becomes "Claude
        // Code".
        login.report(" Проект · Чат 1 ", "chat-1", action("first", true));
        login.report("Проект · Чат 1", "chat-1", action("replaced", true));
        login.report("  ");
        login.report("Экспресс", "express", action("express", false));
        // A report without an action adds its label but leaves nothing to run on resume.
        login.report("Разовая задача", "once");
        QVERIFY(login.expired());
        QCOMPARE(login.contexts(), (QStringList{"Проект · Чат 1", "Claude Code", "Экспресс", "Разовая задача"}));
        QCOMPARE(logEntriesTitled("Вход в Claude Code истёк"), logBefore + 1);
        QCOMPARE(noticesTitled("Вход в Claude Code истёк"), noticesBefore + 1);

        QVERIFY(testenv::awaitVoid(login.resume()));
        // "first" was replaced under its key and never runs. "replaced" throws, yet "express"
        // still runs after it and resume() itself completes.
        QCOMPARE(ran, (QStringList{"replaced", "express"}));
        QVERIFY(!login.expired());
        // Resumed once: a second confirmation runs nothing.
        QVERIFY(testenv::awaitVoid(login.resume()));
        QCOMPARE(ran.size(), 2);

        // A new expiry is told again; dismissing resumes nothing.
        login.report("Снова", "chat-1", action("again", false));
        QCOMPARE(noticesTitled("Вход в Claude Code истёк"), noticesBefore + 2);
        login.dismiss();
        QVERIFY(!login.expired());
        QVERIFY(testenv::awaitVoid(login.resume()));
        QCOMPARE(ran.size(), 2);
    }

    void trackers()
    {
        QCOMPARE(ClaudeLogin::of("codex").agent(), QStringLiteral("codex"));
        QCOMPARE(ClaudeLogin::of("claude-server").agent(), QStringLiteral("claude"));
        // An unknown agent name gives the very same object as instance(), hence the comparison of
        // addresses.
        QCOMPARE(&ClaudeLogin::of("x"), &ClaudeLogin::instance());
        ClaudeLogin codex("codex");
        codex.report("");
        QCOMPARE(codex.contexts(), QStringList{"Codex"});
        QCOMPARE(codex.command().last(), QStringLiteral("login"));
        // Detaching at zero must not go negative: 0 stays 0, then two attaches and one detach
        // leave 1.
        codex.detachInline();
        QCOMPARE(codex.inlineCards(), 0);
        codex.attachInline();
        codex.attachInline();
        codex.detachInline();
        QCOMPARE(codex.inlineCards(), 1);
    }

    // Without a console the hint gives the command to type, a path with a space in quotes.
    void reloginWithoutConsole()
    {
        QTemporaryDir root;
        const QString program = root.filePath("Claude Code/claude.exe");
        QDir().mkpath(QFileInfo(program).path());
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(storeOnly({{"agent_path", program}}));
        ClaudeLogin login("claude");
        // No test opens a real console window.
        login.setWindowLaunchers([](const QString &, const QStringList &) { return QList<TerminalLauncher>{{"/nonexistent/terminal", {}}}; });
        login.report("Чат");
        // The spy is created after report(), so the single change it counts comes from relogin()
        // alone.
        QSignalSpy changes(&login, &ClaudeLogin::changed);
        QCOMPARE(testenv::await(login.relogin()), std::optional(false));
        QVERIFY(!login.terminalOpened());
        QCOMPARE(login.hint(), "Окно терминала не открылось. Откройте терминал сами и выполните: \"" + program + "\" auth login");
        QCOMPARE(changes.count(), 1);
        // A terminal that did not open leaves the expiry reported, so the user can try again.
        QVERIFY(login.expired());
    }

    // Without the agent setup's launchers the desktop's terminal program opens the sign-in command.
    void reloginThroughThePlatformsConsole()
    {
        QTemporaryDir bin;
        const QString seen = bin.filePath("seen.txt");
        const QString terminal = bin.filePath("x-terminal-emulator");
        QFile script(terminal);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script writes each argument followed by a bar to a temporary name and then renames
        // it, so once the final file exists its content is complete.
        script.write("#!/bin/sh\nprintf '%s|' \"$@\" > \"" + seen.toUtf8() + ".tmp\" && mv \"" + seen.toUtf8() + ".tmp\" \"" + seen.toUtf8() + "\"\n");
        script.close();
        QFile::setPermissions(terminal, QFile::permissions(terminal) | QFileDevice::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        // The fake terminal's folder comes first so that it is found before a real one; the system
        // folders stay for the mv that the script calls.
        qputenv("PATH", bin.path().toUtf8() + ":/usr/bin:/bin");
        QVERIFY(storeOnly({}));
        ClaudeLogin login("codex");
        login.report("Чат");
        const std::optional<bool> opened = testenv::await(login.relogin());
        // PATH is restored before the first check of the result, because a failed QCOMPARE returns
        // at once and would leave the changed PATH to later tests.
        qputenv("PATH", path);
        QCOMPARE(opened, std::optional(true));
        // The terminal runs as a separate process, so its file may appear some time after
        // relogin() has returned.
        QTRY_VERIFY(QFile::exists(seen));
        QFile file(seen);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), QStringLiteral("-T|Вход в Codex|-e|") + login.command().join('|') + '|');
    }

    void reloginOpensTheFirstLauncherThatStarts()
    {
        QStringList asked;
        ClaudeLogin login("codex");
        login.setWindowLaunchers([&](const QString &title, const QStringList &command) {
            asked << title << command.mid(1);
            // The first program does not exist, so the second has to be tried; its successful
            // start makes the result true and leaves the hint empty.
            return QList<TerminalLauncher>{{"/nonexistent/terminal", {}}, {"true", {"x"}}};
        });
        login.report("Чат");
        QCOMPARE(testenv::await(login.relogin()), std::optional(true));
        QVERIFY(login.terminalOpened());
        QVERIFY(login.hint().isEmpty());
        // One title and one command show that the launcher list was requested once. mid(1) drops
        // the program itself, whose path depends on the machine.
        QCOMPARE(asked, (QStringList{"Вход в Codex", "login"}));
    }
};

TRELK_TEST_MAIN(TestClaudeLogin)
#include "test_claude_login.moc"
