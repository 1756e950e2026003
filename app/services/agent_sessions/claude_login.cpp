/*
 * Keeps, for each of two agents, the works halted by an expired sign-in and the actions that
 * continue them. The first report raises a notice and a log entry, and later ones only add to the
 * lists until these are cleared. Signing in again and resuming are separate steps: the first opens
 * a console, the second empties the state and runs the stored actions. Changes are announced
 * through notifyChanged, so views can follow the state.
 */
#include "services/agent_sessions/claude_login.h"

#include "core/detached.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agents/child_process.h"
#include "services/agents/ai_log.h"
#include "services/shell/notices.h"

#include <QPointer>

namespace {

bool isCodex(const QString &agent) { return agent == QLatin1String("codex"); }

// The command as a user types it: elements with a space in double quotes.
QString typed(const QStringList &command)
{
    // Only for the hint shown to the user; the launchers get the argument list itself, so this
    // quoting never reaches a process.
    QStringList words;
    for (const QString &word : command)
        words << (word.contains(QLatin1Char(' ')) ? QLatin1Char('"') + word + QLatin1Char('"') : word);
    return words.join(QLatin1Char(' '));
}

} // namespace

ClaudeLogin &ClaudeLogin::instance()
{
    static ClaudeLogin claude(QStringLiteral("claude"));
    return claude;
}

ClaudeLogin &ClaudeLogin::codex()
{
    static ClaudeLogin tracker(QStringLiteral("codex"));
    return tracker;
}

ClaudeLogin &ClaudeLogin::of(const QString &agent) { return isCodex(agent) ? codex() : instance(); }

ClaudeLogin::ClaudeLogin(QString agent, QObject *parent) : Notifier(parent), _agent(std::move(agent)) {}

QString ClaudeLogin::name() const { return isCodex(_agent) ? QStringLiteral("Codex") : QStringLiteral("Claude Code"); }

QStringList ClaudeLogin::command() const
{
    if (isCodex(_agent)) {
        const QString path = AgentRunner::instance().codexPath().trimmed();
        // With no path set, the bare program name is used and left to the system's search path.
        return {path.isEmpty() ? QStringLiteral("codex") : path, QStringLiteral("login")};
    }
    const QString path = AgentRunner::instance().binaryPath().trimmed();
    return {path.isEmpty() ? QStringLiteral("claude") : path, QStringLiteral("auth"), QStringLiteral("login")};
}

void ClaudeLogin::report(const QString &context, const QString &key, std::optional<Resume> resume)
{
    // Read before the label is added; afterwards the list is never empty and the notice would not
    // be posted.
    const bool first = _contexts.isEmpty();
    const QString label = context.trimmed().isEmpty() ? name() : context.trimmed();
    if (!_contexts.contains(label))
        _contexts << label;
    // An action without a key is not stored, since the key is what lets a repeated report replace
    // it instead of running the work twice.
    if (!key.isEmpty() && resume) {
        const auto stored = std::find_if(_resumers.begin(), _resumers.end(), [&](const auto &pair) { return pair.first == key; });
        if (stored != _resumers.end())
            stored->second = std::move(*resume);
        else
            _resumers.append({key, std::move(*resume)});
    }
    if (first) {
        _terminalOpened = false;
        _hint.clear();
        const QString title = QStringLiteral("Вход в ") + name() + QStringLiteral(" истёк");
        AiLog::instance().add(QStringLiteral("Helper"), AiLogKind::error, title, label);
        Notices::instance().post({}, QStringLiteral("Trelk Helper"), NoticeKind::agents, title,
                                 {QStringLiteral("Нажмите «Войти заново» — откроется терминал и страница входа"), {}, true});
    }
    notifyChanged();
}

QCoro::Task<bool> ClaudeLogin::relogin()
{
    const QStringList signIn = command();
    const QString title = QStringLiteral("Вход в ") + name();
    bool opened = false;
    const QList<TerminalLauncher> launchers = _launchers ? _launchers(title, signIn)
                                                                                 : consoleWindowLaunchers(title, signIn);
    // Launchers are tried in order until one starts. Success means that the console program
    // started, not that the sign-in was completed.
    for (const TerminalLauncher &launcher : launchers)
        if (ChildProcess::startDetached(launcher.program, launcher.arguments)) {
            opened = true;
            break;
        }
    _terminalOpened = opened;
    _hint = opened ? QString()
                   : QStringLiteral("Окно терминала не открылось. Откройте терминал сами и выполните: ") + typed(signIn);
    notifyChanged();
    co_return opened;
}

QCoro::Task<void> ClaudeLogin::resume()
{
    // The copy comes before clear(), which empties the stored list. An action that hits the
    // expired sign-in again can then report into fresh state, which raises a new notice. The copy
    // also keeps each action's captures alive while its task is awaited.
    const QList<QPair<QString, Resume>> resumers = _resumers;
    clear();
    for (const auto &[key, action] : resumers) {
        try {
            auto resuming = action();
            co_await std::move(resuming);
        } catch (...) {
            logSwallowed("resume after sign-in");
        }
    }
}

void ClaudeLogin::dismiss() { clear(); }

// The launchers and the count of inline cards survive, as they do not belong to one expiry.
void ClaudeLogin::clear()
{
    _contexts.clear();
    _resumers.clear();
    _terminalOpened = false;
    _hint.clear();
    notifyChanged();
}

void ClaudeLogin::attachInline()
{
    ++_inlineCards;
    notifyChanged();
}

void ClaudeLogin::detachInline()
{
    // Stays at zero when a detach comes without a matching attach.
    _inlineCards = std::max(0, _inlineCards - 1);
    notifyChanged();
}
