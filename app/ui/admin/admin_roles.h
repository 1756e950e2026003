#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>

// The roles and rights of project members with their labels, and the texts of the team card's rows.
namespace adminroles {

// The seven roles ("func") and four rights ("permission"), in their order.
QStringList funcs();
QStringList permissions();
// A value's label; a value outside its table is shown as it stands.
QString funcLabel(const QString &func);
QString permissionLabel(const QString &permission);
// The first character upper-cased, for the dialogs' choices.
QString capitalized(const QString &text);

// "full_name" without surrounding blanks, else "email".
QString nameOf(const Json &member);
// The first character of the display name upper-cased; "?" for an empty name.
QString badgeOf(const Json &member);
// E-mail, role, right and the team the member came through, the present ones joined by " · ".
QString memberLine(const Json &member);
// Role, who invited and the link's expiry day in local time ("ссылка до 5.03"), the present ones joined.
QString inviteLine(const Json &invitation);

} // namespace adminroles
