#pragma once

#include "ui/admin/project_admin_screen_state.h"

class Navigator;

// The real dialogs of the administration screen over `navigator`, with the system clipboard.
ProjectAdminScreenState::Dialogs projectAdminDialogs(Navigator *navigator);

// The dialogs one by one, for the screen's tests.
QCoro::Task<std::optional<ProjectAdminScreenState::MemberChoice>> askMemberRole(Navigator *navigator, Json member);
QCoro::Task<std::optional<ProjectAdminScreenState::InviteChoice>> askInvite(Navigator *navigator, QList<Json> candidates,
                                                                            QStringList funcs, bool admin);
QCoro::Task<void> showInviteLink(Navigator *navigator, QString email, QString url);
