/*
 * Builds the launch step from the version record in the screen state. showStep stops at one note
 * until the version is ready or fixed. Past that it looks up the version's session, turns the
 * record into a target with launchTarget and gives both to a VersionLaunchPanel with two
 * callbacks, made from portMover and nextHint. The callbacks run later than the call that made
 * them, so they hold QPointers and answer with a message or nullptr once their object is gone.
 * Whether the report below is unfolded is kept in the state's marks, not in the widgets.
 */
#include "core/app_settings.h"
#include "core/trelk_tokens.h"
#include "services/express/express_build.h"
#include "services/express/express_build_registry.h"
#include "services/express/express_run.h"
#include "services/local_run/version_runs.h"
#include "ui/common/bounded_text_view.h"
#include "ui/common/markdown_view.h"
#include "ui/common/message_banner.h"
#include "ui/express/express_frame_blocks.h"
#include "ui/express/express_frame_parts.h"
#include "ui/express/express_screen_state.h"
#include "ui/express/express_step_parts.h"
#include "ui/local_run/run_panel_parts.h"
#include "ui/product_run/product_run_panel.h"
#include "ui/version_launch/version_launch_panel.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

// The top of the last step: the local launch of the built version, the hint what to show next and
// the build report.
namespace expressframe {

VersionLaunchTarget launchTarget(const Json &version)
{
    // A "fixed" version also gets here from showStep and passes false.
    const bool ready = json::string(version, "state") == QLatin1String("ready");
    // Two commit hashes go in: the one under "build" before the flag, the version's own after it.
    // Both are plain strings, so a swap would still compile.
    return VersionLaunchTarget::express(json::string(version, "device_id"), json::string(json::object(version, "build"), "commit_sha"), ready,
                                        json::string(version, "commit_sha"), json::string(version, "git_tag"));
}

ProductRunPanelState::MoveToFreePort portMover(const Project &project, VersionLaunchSession *session)
{
    // The session is watched, not owned, while the project is copied into the closure.
    const QPointer<VersionLaunchSession> alive(session);
    return [alive, project](QString name) -> QCoro::Task<QString> {
        // Looked up at the time of the call, so a run started after the panel was built is found.
        // The cast gives null for a missing run and for a run of another type, and both get the
        // same answer as a destroyed session.
        auto *run = alive ? qobject_cast<ExpressRun *>(alive->run()) : nullptr;
        if (!run)
            co_return QStringLiteral("Запуск не найден");
        auto moving = run->ports().moveToFreePort(std::move(name), &ExpressBuildRegistry::of(project));
        co_return co_await std::move(moving);
    };
}

QWidget *nextHint(ExpressScreenState *state, ExpressRun *run, QWidget *parent)
{
    if (!run)
        return nullptr;
    bool anyApp = false;
    bool anyRunning = false;
    QStringList running;
    for (const ExpressComponent &component : run->components()) {
        // Compose and dockerfile components count as running but not as apps, so their names stay
        // out of the line.
        const bool app = component.plan.kind != QLatin1String("compose") && component.plan.kind != QLatin1String("dockerfile");
        const bool up = run->status().state(component.name) == QLatin1String("running");
        anyApp = anyApp || app;
        anyRunning = anyRunning || up;
        if (app && up)
            running << component.name;
    }
    // With "web" up the line reads "Запущено: web". With a compose component up and the app still
    // down there is no hint. In a plan without apps, a running compose component is enough, and
    // the line then carries no names.
    if (running.isEmpty() && (anyApp || !anyRunning))
        return nullptr;
    QString line = QStringLiteral("Запущено");
    if (!running.isEmpty())
        line += QStringLiteral(": ") + running.join(QStringLiteral(", "));
    line += QStringLiteral(". Покажите заказчику: адреса и демо-учётки — в отчёте ниже. Заказчика всё устраивает — нажмите «Зафиксировать v")
            + QString::number(state->_number())
            + QStringLiteral("» в шаге «Версии». Нужны правки — тоже зафиксируйте и начните новую итерацию: агент внесёт их поверх готового.");
    return messageBanner(line, TrelkTokens::success(), parent, "express.nextHint");
}

QWidget *showStep(ExpressScreenState *state, QWidget *parent)
{
    const Json version = state->_version();
    const QString versionState = json::string(version, "state");
    QVBoxLayout *column = nullptr;
    QWidget *step = expresssteps::stepColumn(parent, "express.launch", column);
    // Returns before a session is asked for, so an unfinished version does not touch VersionRuns.
    if (versionState != QLatin1String("ready") && versionState != QLatin1String("fixed")) {
        QLabel *later = expresssteps::stepNote(QStringLiteral("Когда сборка закончится, здесь можно будет запустить продукт целиком."), step);
        later->setObjectName(QStringLiteral("express.launch.later"));
        column->addWidget(later);
        return step;
    }
    const Project project = state->project();
    // The session is keyed by project and version label: number 3 gives "v3".
    VersionLaunchSession *session = VersionRuns::session(project, QStringLiteral("v") + QString::number(state->_number()));
    const VersionLaunchTarget target = launchTarget(version);
    QLabel *intro = expresssteps::stepNote(QStringLiteral("Запустите продукт целиком. Сервисы откроются в порядке зависимостей, готовые адреса "
                                                          "появятся ниже. Для приложения может понадобиться выбрать устройство."),
                                           step);
    intro->setObjectName(QStringLiteral("express.launch.intro"));
    column->addWidget(intro);
    // Stays default-constructed when the target has no workspace, and the panel then gets no port
    // mover.
    ProductRunPanelState::MoveToFreePort move;
    if (target.workspace)
        move = portMover(project, session);
    const QPointer<ExpressScreenState> guard(state);
    auto *panel = new VersionLaunchPanel(session, target, QStringLiteral("Запустить всё"), std::move(move),
                                         [guard](ExpressRun *run, QWidget *host) -> QWidget * {
                                             return guard ? nextHint(guard.data(), run, host) : nullptr;
                                         },
                                         step);
    panel->setObjectName(QStringLiteral("express.launch.panel"));
    column->addWidget(panel);
    const QString report = json::string(version, "report_md");
    if (!report.isEmpty()) {
        // The key holds the version number, for example "express-report-3", so unfolding one
        // version's report leaves the others as they were. A report starts folded.
        const QString key = QStringLiteral("express-report-") + QString::number(state->_number());
        const bool open = state->marks().sectionOpen(key, false);
        // The click stores the opposite of the value this button was drawn with. Clicking the same
        // button twice writes the same value, so folding back relies on the step being built again
        // after the mark changes.
        QPushButton *fold = runparts::button(QStringLiteral("Отчёт о сборке: адреса, демо-учётки, заглушки"), QStringLiteral("express.report.toggle"), [guard, key, open] {
            if (guard)
                guard->marks().setSectionOpen(key, !open);
        }, step, "text");
        fold->setObjectName(QStringLiteral("express.report.toggle"));
        fold->setIcon(trelkIcon(open ? TrelkIcon::ChevronUp : TrelkIcon::ChevronDown, TrelkTokens::of(step->palette()).legible(runparts::blue), 18));
        column->addWidget(fold, 0, Qt::AlignLeft);
        // A report of exactly pieceChars still goes to the markdown view.
        if (open && report.size() <= BoundedTextView::pieceChars) {
            auto *shown = new BuildReportMarkdown(report, step);
            shown->setObjectName(QStringLiteral("express.report"));
            column->addWidget(shown);
        } else if (open) {
            // Past one piece the report is shown as text a piece at a time: laying out its markdown
            // whole would hold the UI thread.
            auto *shown = new BoundedTextView(QStringLiteral("express.report"), step);
            shown->setFitHeight(420);
            shown->setText(report);
            column->addWidget(shown);
        }
    }
    return step;
}

} // namespace expressframe

namespace expresssteps {

QWidget *launchPanel(ExpressScreenState *state, QWidget *parent) { return expressframe::showStep(state, parent); }

} // namespace expresssteps
