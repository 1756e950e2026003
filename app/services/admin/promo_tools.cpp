/*
 * Looks up the programs a promotion build relies on and describes each as a row with its path, its
 * role, an install line and the build kinds that need it. The agent's row comes from the routing
 * settings and AgentRunner; the other rows come from searches awaited one after another, which
 * fixes their order. A search that throws counts as not found, so one failure does not cost the
 * remaining rows. The finished list can then be narrowed to one kind's gaps without searching
 * again.
 */
#include "services/admin/promo_tools.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/worker.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agents/agent_engines.h"
#include "services/agents/ai_routing.h"
#include "services/agents/program_search.h"

#include <QFileInfo>
#include <QStringList>

namespace {

// Both routing questions, which engine and whether Trelk's model is used, go through this one key,
// so the answers concern the same job.
const QString promoKey = QStringLiteral("promo");

// How to install a missing program on the machine the program runs on: winget on Windows; elsewhere
// (Linux, where the program stands in for it) the system's own packages.
QString installLine(const char *winget, const char *debian)
{
#ifdef Q_OS_WIN
    Q_UNUSED(debian);
    return QString::fromUtf8(winget);
#else
    Q_UNUSED(winget);
    return QString::fromUtf8(debian);
#endif
}

} // namespace

// Folding unknown engines into "claude" lets check() treat its last branch as Claude Code without
// testing for other names.
QString PromoTools::agentEngine()
{
    const QString engine = AiRouting::agentFor(promoKey);
    return engine == QLatin1String("codex") || engine == QLatin1String("kimi") ? engine : QStringLiteral("claude");
}

// The name is taken by value because the coroutine outlives the call expression: a reference to a
// caller's temporary would dangle after the first suspension.
QCoro::Task<QString> PromoTools::which(QString name)
{
    try {
        auto finding = programs::findOnPath(name);
        const QString found = co_await std::move(finding);
        // The search may list several matches, one per line. "C:\a\ffmpeg.exe\r\nC:\b\ffmpeg.exe"
        // becomes "C:\a\ffmpeg.exe": the cut is at the line feed and the second trim removes the
        // carriage return.
        co_return found.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    } catch (...) {
        logSwallowed("promotion tool search");
        co_return QString();
    }
}

QCoro::Task<QString> PromoTools::_chrome()
{
#ifdef Q_OS_WIN
    // Fixed places first; "where" does not see them unless Chrome is on the PATH.
    for (const QString &place : {QStringLiteral("C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe"),
                                 QStringLiteral("C:\\Program Files (x86)\\Google\\Chrome\\Application\\chrome.exe")}) {
        // The disk is asked on a worker, so a slow drive does not hold up the calling thread.
        auto looking = onWorker([place] { return files::kindOf(place) == files::Kind::File; });
        if (co_await std::move(looking))
            co_return place;
    }
#endif
    // The order is the preference: the first name found ends the search, so Chromium is used only
    // where google-chrome is absent.
    for (const QString &name : {QStringLiteral("google-chrome"), QStringLiteral("chromium"), QStringLiteral("chromium-browser")}) {
        auto finding = which(name);
        const QString found = co_await std::move(finding);
        if (!found.isEmpty())
            co_return found;
    }
    co_return QString();
}

QCoro::Task<QList<PromoTool>> PromoTools::check()
{
    const QString engine = agentEngine();
    QString agentFound;
    // Asked before the engine, since the Trelk model has no path to show. The text makes `found`
    // non-empty, so missing() does not report the agent.
    if (AiRouting::trelk(promoKey))
        agentFound = QStringLiteral("модель Trelk (агент Helper)");
    else if (engine == QLatin1String("codex"))
        agentFound = AgentRunner::instance().codexPath();
    else if (engine == QLatin1String("kimi"))
        agentFound = AgentRunner::instance().kimiPath();
    else
        agentFound = AgentRunner::instance().binaryPath();
    const QSet<QString> both{QStringLiteral("pdf"), QStringLiteral("video")};
    QList<PromoTool> tools;
    tools << PromoTool{QStringLiteral("Агент (") + AgentEngines::label(engine) + QLatin1Char(')'),
                       QStringLiteral("пишет скрипты, снимает экраны и собирает презентацию и ролик"), agentFound,
                       QStringLiteral("Установите Claude Code и укажите путь к claude в «Настройках» → «Агент разработки» (инструкция — "
                                      "Cmd/Ctrl+Shift+G)."),
                       both};
    auto chromeFinding = _chrome();
    const QString chrome = co_await std::move(chromeFinding);
    tools << PromoTool{QStringLiteral("Google Chrome или Chromium"), QStringLiteral("скриншоты продукта и превращение HTML-слайдов в PDF (headless)"),
                       chrome, installLine("winget install Google.Chrome", "sudo apt install chromium"), both};
    auto ffmpegFinding = which(QStringLiteral("ffmpeg"));
    const QString ffmpeg = co_await std::move(ffmpegFinding);
    // Needed for "video" alone, so a presentation can be built without ffmpeg.
    tools << PromoTool{QStringLiteral("ffmpeg"), QStringLiteral("склейка ролика: кадры, титры, голос, проверка итога (ffprobe)"), ffmpeg,
                       installLine("winget install Gyan.FFmpeg  — затем перезапустите Helper", "sudo apt install ffmpeg  — затем перезапустите Helper"), {QStringLiteral("video")}};
    auto voiceFinding = which(QStringLiteral("espeak-ng"));
    const QString voice = co_await std::move(voiceFinding);
    // An empty `neededFor` matches no kind, so a missing voice is shown in the list but never
    // returned by missing().
    tools << PromoTool{QStringLiteral("Голос (espeak-ng)"), QStringLiteral("закадровый голос ролика; без него — титры и музыкальная подложка"), voice,
                       installLine("winget install eSpeak-NG.eSpeak-NG", "sudo apt install espeak-ng"), {}};
    auto pythonFinding = which(QStringLiteral("python"));
    QString python = co_await std::move(pythonFinding);
#ifndef Q_OS_WIN
    // Debian names it python3 alone.
    if (python.isEmpty()) {
        auto python3Finding = which(QStringLiteral("python3"));
        python = co_await std::move(python3Finding);
    }
#endif
    tools << PromoTool{QStringLiteral("Python 3"), QStringLiteral("вспомогательные скрипты агента (необязательно)"), python,
                       installLine("winget install Python.Python.3.12", "sudo apt install python3"), {}};
    co_return tools;
}

// With only ffmpeg and espeak-ng not found, "pdf" gives an empty list and "video" gives ffmpeg
// alone.
QList<PromoTool> PromoTools::missing(const QList<PromoTool> &tools, const QString &kind)
{
    QList<PromoTool> out;
    for (const PromoTool &tool : tools)
        if (tool.found.isEmpty() && tool.neededFor.contains(kind))
            out << tool;
    return out;
}
