/*
 * Finds and creates lane agents and works out where each lane lives: its folder beside the project
 * folder and its branch. A lane comes into being here through _agent(), which takes the folder
 * from laneDir(), itself built on lanesRoot(), and passes it to the lane's engine. The path code
 * works on text alone, apart from resolving a relative folder against the current one.
 */
#include "services/express/express_lanes.h"

#include "core/detached.h"
#include "services/coding_chats/coding_service.h"
#include "services/express/express_build.h"
#include "services/express/express_paths.h"

#include <QDir>
#include <QRegularExpression>

bool LaneHost::turnRuns(const CodingService &engine) const { return engine.chatSession().busy(); }

Project BuildLaneHost::project() const { return _build.project(); }
QString BuildLaneHost::folder() const { return _build.dir(); }
qint64 BuildLaneHost::version() const { return _build.version(); }
QString BuildLaneHost::branch() const { return _build.branch().isEmpty() ? QStringLiteral("local") : _build.branch(); }
qint64 BuildLaneHost::agents() const { return _build.mode().agents(); }
QString BuildLaneHost::lanePrompt() const { return _build.mode().lanePrompt(); }

ExpressLanes::ExpressLanes(std::unique_ptr<LaneHost> host) : _host(std::move(host)) {}

LaneAgent *ExpressLanes::agentOf(const QString &id) const
{
    for (const auto &agent : _laneAgents)
        if (agent->id == id)
            return agent.get();
    return nullptr;
}

LaneAgent &ExpressLanes::_agent(const QString &id, const QString &title)
{
    LaneAgent *agent = agentOf(id);
    if (!agent) {
        // Each agent sits behind a unique_ptr, so references handed out earlier stay valid when
        // the vector grows.
        _laneAgents.push_back(std::make_unique<LaneAgent>(id, title, CodingRegistry::forLane(_host->project(), id)));
        agent = _laneAgents.back().get();
    }
    agent->title = title;
    const QString dir = laneDir(id);
    // The engine keeps its title and folder in its lane file: written only when they change.
    if (validLaneId(id) && (agent->service->laneTitle() != title || agent->service->laneDir() != dir))
        runDetached(agent->service->setLane(title, dir), "lane engine title");
    return *agent;
}

CodingService &ExpressLanes::main() const { return CodingRegistry::of(_host->project()); }

QString ExpressLanes::lanesRoot(const QString &folder)
{
    // Both separators split, so a Windows path given here reads the same on every system.
    const bool drive = folder.size() >= 2 && folder.at(1) == QLatin1Char(':');
    // Off Windows, QDir takes "C:\work" for a relative path and would put the current folder in
    // front; the drive test prevents that.
    const QString absolute = drive || QDir::isAbsolutePath(folder) ? folder : QDir::toNativeSeparators(QDir(folder).absolutePath());
    qsizetype end = absolute.size();
    const auto separator = [](QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); };
    while (end > 0 && separator(absolute.at(end - 1)))
        --end;
    qsizetype start = end;
    while (start > 0 && !separator(absolute.at(start - 1)))
        --start;
    const QString name = absolute.mid(start, end - start);
    if (start == 0)
        return name + QStringLiteral(".lanes");
    const QChar sep = absolute.at(start - 1);
    qsizetype parentEnd = start - 1;
    while (parentEnd > 0 && separator(absolute.at(parentEnd - 1)))
        --parentEnd;
    // "C:\work\app\" gives "C:\work\app.lanes", and "/app" gives "/app.lanes" because parentEnd
    // falls to 0.
    return absolute.left(parentEnd) + sep + name + QStringLiteral(".lanes");
}

QString ExpressLanes::laneDir(const QString &id) const
{
    const QString root = lanesRoot(_host->folder());
    const QChar sep = root.contains(QLatin1Char('\\')) ? QLatin1Char('\\') : QLatin1Char('/');
    return root + sep + id;
}

// Branch "main" and id "ui" give "main-ui"; a build without a branch gives "local-ui".
QString ExpressLanes::branchOf(const QString &id) const { return _host->branch() + QLatin1Char('-') + id; }

bool ExpressLanes::validLaneId(const QString &id)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9][a-z0-9_-]*$"));
    return pattern.match(id).hasMatch();
}
