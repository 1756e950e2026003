/*
 * Combines the state of ProjectWork, WizardBusy and Notices into one line of text per project and
 * one change signal. Nothing is cached: the texts are worked out from those sources on each call,
 * and an empty string means there is nothing to show. Changes from the three sources all pass
 * through ping(), which merges them into a single notification.
 */
#include "services/projects/project_activity.h"

#include "services/projects/project_work.h"
#include "services/projects/wizard_busy.h"
#include "services/shell/notices.h"

#include <QTimer>

ProjectActivity &ProjectActivity::instance()
{
    static ProjectActivity *shared = new ProjectActivity;
    return *shared;
}

ProjectActivity::ProjectActivity()
{
    connect(&ProjectWork::instance(), &Notifier::changed, this, &ProjectActivity::ping);
    connect(&WizardBusy::instance(), &Notifier::changed, this, &ProjectActivity::ping);
    connect(&Notices::instance(), &Notifier::changed, this, &ProjectActivity::ping);
}

void ProjectActivity::ping()
{
    if (_pending)
        return;
    _pending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before notifying, so that a change raised by a listener schedules another pass
        // instead of being dropped.
        _pending = false;
        notifyChanged();
    });
}

QString ProjectActivity::workingFor(const QString &projectId) const
{
    // The first match wins: coding hides a prototype build running beside it. workStopsWithTab()
    // relies on coding being checked first.
    const QString coding = ProjectWork::codingStatus(projectId);
    if (!coding.isEmpty())
        return QStringLiteral("Кодинг: ") + coding;
    if (ProjectWork::prototypeBuilding(projectId))
        return QStringLiteral("Собирается прототип");
    if (ProjectWork::designBuilding(projectId))
        return QStringLiteral("Верстаются макеты");
    const QString promo = ProjectWork::promoStatus(projectId);
    if (!promo.isEmpty())
        return QStringLiteral("Промо: ") + promo;
    const QString wizard = WizardBusy::instance().labelFor(projectId);
    if (!wizard.isEmpty())
        return QStringLiteral("ИИ-мастер: ") + wizard;
    return {};
}

bool ProjectActivity::workStopsWithTab(const QString &projectId) const
{
    return !ProjectWork::codingStatus(projectId).isEmpty();
}

QString ProjectActivity::liveFor(const QString &projectId) const
{
    if (ProjectWork::conferenceLive(projectId))
        return QStringLiteral("Идёт конференция");
    if (ProjectWork::interviewRecording(projectId))
        return QStringLiteral("Идёт интервью");
    return {};
}
