#pragma once

#include "platform/console_window.h"
#include "core/notifier.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

using TerminalLauncher = ConsoleLauncher;

// The works that stopped because an agent's subscription sign-in expired, one tracker per agent
// ("claude", "codex"): told once by a notice and the AI log, relogin in a console window of its own,
// and the stopped works resumed when the user says the sign-in is done.
class ClaudeLogin : public Notifier {
    Q_OBJECT
public:
    using Resume = std::function<QCoro::Task<void>()>;

    // The console launchers for a window title and a command, best first; empty: the platform's own
    // (tests put theirs in place, so that none opens a real window).
    using Launchers = std::function<QList<TerminalLauncher>(const QString &title, const QStringList &command)>;
    void setWindowLaunchers(Launchers launchers) { _launchers = std::move(launchers); }
    const Launchers &windowLaunchers() const { return _launchers; }

    static ClaudeLogin &instance();
    static ClaudeLogin &codex();
    // The Codex tracker for "codex", Claude Code's for anything else.
    static ClaudeLogin &of(const QString &agent);

    explicit ClaudeLogin(QString agent, QObject *parent = nullptr);

    const QString &agent() const { return _agent; }
    // "Claude Code" or "Codex".
    QString name() const;
    const QStringList &contexts() const { return _contexts; }
    bool expired() const { return !_contexts.isEmpty(); }
    bool terminalOpened() const { return _terminalOpened; }
    const QString &hint() const { return _hint; }
    int inlineCards() const { return _inlineCards; }
    // The agent's own sign-in command, its program first.
    QStringList command() const;

    // A work stopped on the expired sign-in; safe to call again for the same work. With a key and an
    // action, the action resumes it (replacing an earlier one of that key).
    void report(const QString &context, const QString &key = {}, std::optional<Resume> resume = std::nullopt);
    // Opens the sign-in console; true when one started.
    QCoro::Task<bool> relogin();
    // Forgets the expiry and runs the stored actions one after another; a failing one does not stop the rest.
    QCoro::Task<void> resume();
    // Forgets the expiry without resuming anything.
    void dismiss();
    void attachInline();
    void detachInline();

private:
    void clear();

    QString _agent;
    Launchers _launchers;
    QStringList _contexts;
    QList<QPair<QString, Resume>> _resumers;
    bool _terminalOpened = false;
    QString _hint;
    int _inlineCards = 0;
};
