// The builds card: the last build of every component in the chosen environment and the deployed version.
#include "ui/infra/infra_builds_card.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/elided_label.h"
#include "ui/common/icons.h"
#include "ui/common/plain_text.h"
#include "ui/infra/infra_screen_state.h"
#include "ui/local_run/run_panel_parts.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace {

using namespace runparts;

// Gives the words and the colour for a build's outcome.
std::pair<QString, QColor> outcomeOf(const Json &build)
{
    const QString outcome = json::scalarText(build, "outcome");
    if (outcome == QLatin1String("success"))
        return {QStringLiteral("успешно"), green};
    if (outcome == QLatin1String("failure"))
        return {QStringLiteral("упала"), red};
    if (outcome == QLatin1String("running")) {
        const Json *percent = json::field(build, "percent");
        // The percentage is cut, not rounded: 99.7 reads as 99%, so 100% does not show before it
        // is reached. Without a number the text just says that the build is running.
        if (percent && percent->is_number())
            return {QStringLiteral("идёт ") + QString::number(qint64(std::trunc(percent->get<double>()))) + QStringLiteral("%"), blue};
        return {QStringLiteral("идёт"), blue};
    }
    if (outcome == QLatin1String("queued"))
        return {QStringLiteral("в очереди"), amber};
    // An outcome with no case above is shown word for word in grey.
    return {outcome, grey};
}

} // namespace

// The whole card is built here from the state as it stands. Nothing in it listens for later
// changes, so showing newer data takes a new card.
InfraBuildsCard::InfraBuildsCard(InfraScreenState *state, QWidget *parent)
    : InfraCardFrame(parent), _state(state)
{
    const QString env = _state->env();
    const Json &record = _state->builds().record();
    const bool enabled = json::boolean(record, "enabled");
    QPushButton *run = nullptr;
    // Without the right to edit, or with builds not enabled, run stays null and the head gets no
    // button.
    if (_state->canEdit() && enabled) {
        const QString phase = buildPhaseOf(record, env);
        const bool starting = _state->busy(QStringLiteral("build"));
        QString text = env == QLatin1String("prod") ? QStringLiteral("Выложить prod") : QStringLiteral("Собрать dev");
        // A start request under way goes before the phase in the record. A phase replaces the
        // label with its first letter raised, so "сборка" would read "Сборка…".
        if (starting)
            text = QStringLiteral("Ставлю в очередь…");
        else if (!phase.isEmpty())
            text = phase.left(1).toUpper() + phase.mid(1) + QStringLiteral("…");
        const bool allowed = _state->builds().canRunBuild(env);
        // The button can be pressed only when the user may run this build, no start is under way
        // and the record names no phase. The task belongs to the state's builds object, so the
        // lambda needs the card only at the click.
        run = button(text, QStringLiteral("infra.build.run"), [this] { runDetached(_state->builds().runBuild(), "build start"); },
                     allowed && !starting && phase.isEmpty(), this, "filled");
        run->setObjectName(QStringLiteral("infraBuildRun"));
        if (!starting && phase.isEmpty())
            run->setIcon(trelkIcon(TrelkIcon::PlayCircle, TrelkTokens::of(palette()).onAccent(), 16));
        else
            spinIcon(run, TrelkTokens::of(palette()).onAccent());
        // Here the user's rights are what bars the build, so the button stays in sight, disabled,
        // and the tooltip gives the reason.
        if (!allowed)
            setPlainToolTip(run, QStringLiteral("Выкладку в prod запускает админ проекта"));
    }
    QString subtitle = QStringLiteral("CI не настроен на платформе — собирать нечем.");
    if (enabled) {
        subtitle = QStringLiteral("Последняя сборка каждого компонента в выбранном окружении.");
        // The array from toUtf8 is a temporary that lives to the end of this statement, so the
        // pointer must be used within it and not stored.
        const QString version = deployedVersionText(json::object(json::object(record, "versions"), env.toUtf8().constData()));
        if (!version.isEmpty())
            subtitle += QStringLiteral(" Выложено: ") + version + QStringLiteral(".");
    }
    setHead(QStringLiteral("Сборки · ") + env, subtitle, run);
    // Held in a named object because items() only refers to the value it is called on, and the
    // loop needs that value to last.
    const Json builds = json::object(json::object(record, "builds"), env.toUtf8().constData());
    int rows = 0;
    // Entries that are not objects are skipped and not counted, so an environment that holds
    // nothing but nulls gets the line saying there were no builds.
    for (const auto &[name, build] : builds.items())
        if (build.is_object()) {
            body()->addWidget(_buildRow(QString::fromStdString(name), build, this));
            ++rows;
        }
    if (rows == 0)
        body()->addWidget(label(QStringLiteral("Сборок пока не было"), this));
}

QWidget *InfraBuildsCard::_buildRow(const QString &component, const Json &build, QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setObjectName(QStringLiteral("infraBuild"));
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(8);
    QLabel *name = label(component, line);
    name->setWordWrap(false);
    // The fixed width makes whatever follows the name start at the same place in each row.
    name->setFixedWidth(140);
    layout->addWidget(name);
    if (json::field(build, "number"))
        layout->addWidget(note(QStringLiteral("#") + json::scalarText(build, "number") + QLatin1Char(' '), line));
    const auto [shown, tone] = outcomeOf(build);
    QLabel *outcome = label(shown, line, 12, &tone);
    outcome->setObjectName(QStringLiteral("infraBuildOutcome"));
    outcome->setWordWrap(false);
    layout->addWidget(outcome);
    // A running build is explained by its stage, another one by its status text. A success shows
    // neither, even when the reply carries a text.
    const QString detail = json::scalarText(build, json::string(build, "outcome") == QLatin1String("running") ? "stage" : "status_text");
    if (json::string(build, "outcome") != QLatin1String("success") && !detail.isEmpty()) {
        auto *more = new ElidedLabel(line);
        more->setFullText(detail);
        QFont small = more->font();
        small.setPixelSize(11);
        more->setFont(small);
        more->setStyleSheet(QStringLiteral("color: %1;").arg(TrelkTokens::of(parent->palette()).muted().name()));
        setPlainToolTip(more, detail);
        layout->addWidget(more, 1);
    } else {
        // Takes the free width as the detail label would, so the link stays at the right edge
        // either way.
        layout->addStretch(1);
    }
    const QString url = json::scalarText(build, "url");
    // Only a web page is handed to the browser.
    const QUrl page(url);
    if (!url.isEmpty() && (page.scheme() == QLatin1String("https") || page.scheme() == QLatin1String("http")))
        layout->addWidget(button(QStringLiteral("В CI"), QStringLiteral("infra.build.ci"), [page] { QDesktopServices::openUrl(page); }, line, "text"));
    return line;
}
