/*
 * Keeps one screen's workplace checks and shows a banner naming the missing ones. Lists arrive
 * through checkOnce() or take(), are stored with their folder and announced by notifyChanged();
 * the banner then reads missingLabels(), which works on current() rather than on the raw stored
 * list. openWorkplaceDialog() hands the same list to the dialog and feeds its results back through
 * take().
 */
#include "ui/coding_chats/workplace_banner.h"

#include "core/detached.h"
#include "services/coding_chats/coding_service.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/navigator.h"
#include "ui/coding_chats/workplace_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

WorkplaceBannerState::WorkplaceBannerState(Project project, ServiceOf service, QObject *parent)
    : Notifier(parent), _project(std::move(project)), _service(std::move(service))
{
}

QHash<QString, QDateTime> &WorkplaceBannerState::checkedAt()
{
    // One table for the whole process, which is what makes the limit hold per project and not per
    // screen. It lives in memory only, so it starts empty with each launch.
    static QHash<QString, QDateTime> times;
    return times;
}

QCoro::Task<void> WorkplaceBannerState::checkOnce()
{
    const QPointer<WorkplaceBannerState> self(this);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto last = checkedAt().constFind(_project.id);
    // With a last check at 10:00, a call at 09:59 the next day sees 86340 seconds, less than
    // 86400, and returns; at 10:00 it runs.
    if (last != checkedAt().constEnd() && last->secsTo(now) < std::chrono::seconds(recheckAfter).count())
        co_return;
    // Being set before the await, it also stops a second screen of the project that starts while
    // this check is still running.
    checkedAt().insert(_project.id, now);
    CodingService *service = _service();
    // Read once before the await: _checkedDir must name the folder the check was made for, even if
    // the service has moved to another by the time it ends.
    const QString folder = service ? service->workDir() : QString();
    auto checking = Workplace::check(_project, folder);
    const QList<WorkplaceCheck> checks = co_await std::move(checking);
    if (!self)
        co_return;
    _checks = checks;
    _checkedDir = folder;
    notifyChanged();
}

void WorkplaceBannerState::take(const QList<WorkplaceCheck> &checks)
{
    CodingService *service = _service();
    _checks = checks;
    _checkedDir = service ? service->workDir() : QString();
    notifyChanged();
}

QList<WorkplaceCheck> WorkplaceBannerState::current() const
{
    CodingService *service = _service();
    const QString folder = service ? service->workDir() : QString();
    // A lane whose folder is still being made has no folder to miss.
    const bool laneWithoutFolder = service && !service->lane().isEmpty() && folder.isEmpty();
    // No value means nothing has been checked yet, while an empty string means a check was made
    // without a folder; the two must stay distinct.
    return Workplace::withLiveFolder(_checks.value_or(QList<WorkplaceCheck>()), folder,
                                     _checks ? std::optional<QString>(_checkedDir) : std::nullopt, laneWithoutFolder);
}

QStringList WorkplaceBannerState::missingLabels() const
{
    QStringList labels;
    for (const WorkplaceCheck &check : current())
        if (check.missing())
            labels << check.label;
    return labels;
}

WorkplaceBanner::WorkplaceBanner(WorkplaceBannerState *state, std::function<void()> openWorkplace, QWidget *parent)
    : TintBox(TintBox::Tone::danger, parent), _state(state)
{
    setObjectName(QStringLiteral("coding.banner.workplace"));
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(12, 8, 12, 8);
    _text = wrappedLabel(QString(), this);
    line->addWidget(_text, 1);
    QPushButton *how = styledButton(QStringLiteral("Как поставить"), QStringLiteral("text"), QStringLiteral("coding.workplace"), this);
    connect(how, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("coding.workplace"), std::move(openWorkplace)));
    line->addWidget(how, 0, Qt::AlignVCenter);
    connect(_state, &Notifier::changed, this, &WorkplaceBanner::refresh);
    // The state may already hold a list, for which no further signal would come.
    refresh();
}

void WorkplaceBanner::refresh()
{
    const QStringList missing = _state->missingLabels();
    _text->setText(QStringLiteral("🧰 Рабочее место: не хватает — ") + missing.join(QStringLiteral(", ")));
    setVisible(!missing.isEmpty());
}

void openWorkplaceDialog(WorkplaceBannerState *state, const Project &project, const QString &folder)
{
    const QPointer<WorkplaceBannerState> target(state);
    std::optional<QList<WorkplaceCheck>> checks;
    // current() returns a list even when no check was made, so stored() decides; without it the
    // dialog would take that list for a real result.
    if (state->stored())
        checks = state->current();
    runDetached(showWorkplaceDialog(appNavigator(), project, folder, checks,
                                    [target](const QList<WorkplaceCheck> &fresh) {
                                        if (target)
                                            target->take(fresh);
                                    }),
                "workplace dialog");
}
