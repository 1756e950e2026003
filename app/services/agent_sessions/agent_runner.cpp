#include "services/agent_sessions/agent_runner.h"

#include "services/agent_sessions/agent_programs.h"

AgentRunner &AgentRunner::instance()
{
    static AgentRunner shared;
    return shared;
}

AgentRunner::AgentRunner(QObject *parent) : Notifier(parent), _programs(new AgentPrograms(this))
{
    connect(_programs, &Notifier::changed, this, &Notifier::changed);
}

QString AgentRunner::binaryPath() { return _programs->binaryPath(); }
QString AgentRunner::codexPath() { return _programs->codexPath(); }
QString AgentRunner::kimiPath() { return _programs->kimiPath(); }
QString AgentRunner::autoPath(const QString &name) { return _programs->autoPath(name); }
bool AgentRunner::available() { return _programs->available(); }
bool AgentRunner::hasAgent(const QString &engine) { return _programs->hasAgent(engine); }
QCoro::Task<bool> AgentRunner::agentFound(QString engine) { return _programs->agentFound(std::move(engine)); }
QCoro::Task<bool> AgentRunner::claudeFound() { return _programs->claudeFound(); }
QString AgentRunner::missingFor(const QStringList &keys) { return _programs->missingFor(keys); }
bool AgentRunner::searchingBinary() { return _programs->searchingBinary(); }
bool AgentRunner::searching() const { return _programs->searching(); }
bool AgentRunner::searched() const { return _programs->searched(); }
QCoro::Task<void> AgentRunner::recheck() { return _programs->recheck(); }
void AgentRunner::rememberWorkingCodex(const QString &path) { _programs->rememberWorkingCodex(path); }

QString AgentRunner::newTaskFileName() { return AgentTaskFile::newName(); }
QString AgentRunner::taskPrompt(const QString &taskFile) { return AgentTaskFile::prompt(taskFile); }
