#pragma once

#include "ui/admin/project_admin_screen_state.h"

class Navigator;

// The questions of the gates switch and of the danger zone over `navigator`, put into `dialogs`.
void addSettingsDialogs(ProjectAdminScreenState::Dialogs &dialogs, Navigator *navigator);

// The dialogs one by one, for the screen's tests.
QCoro::Task<bool> askGatesOff(Navigator *navigator);
QCoro::Task<std::optional<QString>> askDocsReset(Navigator *navigator, ProjectAdminScreenState::ResetPreview preview, QString slug);
QCoro::Task<bool> showDocsResetDone(Navigator *navigator, Json result, QString folder);
QCoro::Task<std::optional<QString>> askProjectDestroy(Navigator *navigator, QString name, QString slug);
QCoro::Task<void> showDestroyWarnings(Navigator *navigator, QStringList warnings);
