#include "services/designs/image_gen.h"

#include "core/app_settings.h"
#include "services/agents/agent_tune.h"
#include "services/agents/ai_routing.h"

namespace {

// The tuning counts the image engine among the agents in use.
[[maybe_unused]] const bool installed = (AgentTune::hooks().imageEngine.install([] { return ImageGen::engine(); }), true);

} // namespace

QString ImageGen::engine()
{
    const AppSettings *settings = AppSettings::instance();
    const QString stored = settings ? settings->imageEngine() : QStringLiteral("same");
    if (stored != QLatin1String("remote") && AiRouting::trelk(QStringLiteral("design")))
        return QStringLiteral("trelk");
    if (stored != QLatin1String("same"))
        return stored;
    const QString mockup = settings ? settings->mockupEngine() : QStringLiteral("agent");
    if (mockup == QLatin1String("codex") || mockup == QLatin1String("kimi") || mockup == QLatin1String("remote"))
        return mockup;
    return {};
}
