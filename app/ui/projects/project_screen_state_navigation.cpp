/*
 * Turns a request to go elsewhere into a tab selection, followed in some methods by a signal
 * naming what the shown section should display. The selection comes first and the signal goes
 * through the owner's afterFrame, because a section connects only when its factory builds it and a
 * signal sent at once could find no listener. The signal lambdas capture ids by value, since the
 * caller's strings may be gone by the time they run.
 */
#include "ui/projects/project_screen_state_navigation.h"

#include "ui/projects/project_screen_state.h"

ProjectScreenNavigation::ProjectScreenNavigation(ProjectScreenState &owner) : _owner(owner) {}

void ProjectScreenNavigation::openInterview() { _owner._selection.selectTab(ProjectTab::interview); }
void ProjectScreenNavigation::openTasks() { _owner._selection.selectTab(ProjectTab::tasks); }

void ProjectScreenNavigation::openFiles()
{
    _owner._selection.selectTab(ProjectTab::files);
    _owner.afterFrame([this] { Q_EMIT folderSyncRequested(); });
}

void ProjectScreenNavigation::openCoding(bool start)
{
    // The chats section goes along with the tab, so the AI chats show even if the team chats were
    // open last.
    _owner._selection.selectTab(ProjectTab::chats, ChatsSection::ai);
    // In an express project the tab still opens, but no automatic start is requested.
    if (start && !_owner.express())
        _owner.afterFrame([this] { Q_EMIT codingAutoStartRequested(); });
}

void ProjectScreenNavigation::openMockup(const QString &componentId)
{
    _owner._selection.selectTab(ProjectTab::mockups);
    // Design mode persists between visits to the tab, so it is cleared here; otherwise the design
    // half could stay in front.
    _owner._selection.setDesignMode(false);
    if (!componentId.isEmpty())
        _owner.afterFrame([this, componentId] { Q_EMIT mockupComponentRequested(componentId); });
}

void ProjectScreenNavigation::openMockupVersion(const QString &mockupId)
{
    _owner._selection.selectTab(ProjectTab::mockups);
    _owner._selection.setDesignMode(false);
    _owner.afterFrame([this, mockupId] { Q_EMIT mockupRequested(mockupId); });
}

void ProjectScreenNavigation::openDesigns()
{
    _owner._selection.selectTab(ProjectTab::mockups);
    _owner._selection.setDesignMode(true);
}

void ProjectScreenNavigation::openDesign(const QString &componentId)
{
    openDesigns();
    if (!componentId.isEmpty())
        _owner.afterFrame([this, componentId] { Q_EMIT designComponentRequested(componentId); });
}

void ProjectScreenNavigation::makeDesign(const QString &componentId, const QString &mockupId)
{
    openDesigns();
    _owner.afterFrame([this, componentId, mockupId] { Q_EMIT designFromPrototypeRequested(componentId, mockupId); });
}

void ProjectScreenNavigation::openDocuments()
{
    // An express project shows its documents in a step of its own tab, any other in a wizard
    // block; with neither on the rail nothing happens.
    if (_owner.express()) {
        _owner._selection.selectTab(ProjectTab::express);
        _owner.afterFrame([this] { Q_EMIT expressDesignStepRequested(); });
    } else if (_owner._selection.tabs().contains(ProjectTab::wizard)) {
        _owner._selection.selectTab(ProjectTab::wizard);
        _owner.afterFrame([this] { Q_EMIT wizardBlockRequested(QStringLiteral("documents")); });
    }
}

void ProjectScreenNavigation::openPrep()
{
    if (!_owner._selection.tabs().contains(ProjectTab::wizard))
        return;
    _owner._selection.selectTab(ProjectTab::wizard);
    _owner.afterFrame([this] { Q_EMIT wizardBlockRequested(QStringLiteral("prep")); });
}

void ProjectScreenNavigation::openLocal()
{
    _owner._selection.selectTab(ProjectTab::infra);
    _owner.afterFrame([this] { Q_EMIT localRunRequested(); });
}

void ProjectScreenNavigation::openInfra() { _owner._selection.selectTab(ProjectTab::infra); }
