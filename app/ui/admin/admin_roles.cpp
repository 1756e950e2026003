/*
 * Holds the tables of member roles and rights and turns member and invitation records into display
 * texts. The key lists and the label lookups read the same tables, so a new value is added in one
 * place. The row texts build on those lookups and join only the parts that are not empty.
 */
#include "ui/admin/admin_roles.h"

#include "core/dates.h"

#include <QDateTime>

#include <utility>

namespace adminroles {

namespace {

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// The order of the rows is the order funcs() gives.
const QList<std::pair<QString, QString>> &funcTable()
{
    static const QList<std::pair<QString, QString>> table{
        {QStringLiteral("admin"), QStringLiteral("администратор проекта")},
        {QStringLiteral("ba"), QStringLiteral("бизнес-аналитик")},
        {QStringLiteral("developer"), QStringLiteral("разработчик")},
        {QStringLiteral("lead"), QStringLiteral("ведущий разработчик")},
        {QStringLiteral("finance"), QStringLiteral("финансовый директор")},
        {QStringLiteral("assistant"), QStringLiteral("ассистент")},
        {QStringLiteral("client"), QStringLiteral("заказчик")},
    };
    return table;
}

const QList<std::pair<QString, QString>> &permissionTable()
{
    static const QList<std::pair<QString, QString>> table{
        {QStringLiteral("view"), QStringLiteral("чтение")},
        {QStringLiteral("comment"), QStringLiteral("комментарии")},
        {QStringLiteral("edit"), QStringLiteral("правка")},
        {QStringLiteral("admin"), QStringLiteral("администратор")},
    };
    return table;
}

QStringList keysOf(const QList<std::pair<QString, QString>> &table)
{
    QStringList keys;
    for (const auto &[key, label] : table)
        keys << key;
    return keys;
}

// An empty value matches no key and comes back empty, so adminJoined drops it; an unknown
// "auditor" comes back as "auditor".
QString labelIn(const QList<std::pair<QString, QString>> &table, const QString &value)
{
    for (const auto &[key, label] : table)
        if (key == value)
            return label;
    return value;
}

QString adminJoined(const QStringList &parts)
{
    QStringList present;
    for (const QString &part : parts)
        if (!part.isEmpty())
            present << part;
    return present.join(QStringLiteral(" · "));
}

} // namespace

QStringList funcs() { return keysOf(funcTable()); }
QStringList permissions() { return keysOf(permissionTable()); }
QString funcLabel(const QString &func) { return labelIn(funcTable(), func); }
QString permissionLabel(const QString &permission) { return labelIn(permissionTable(), permission); }

QString capitalized(const QString &text)
{
    return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1);
}

QString nameOf(const Json &member)
{
    // A name of blanks alone counts as missing and gives way to the e-mail.
    const QString name = json::string(member, "full_name").trimmed();
    return name.isEmpty() ? json::string(member, "email") : name;
}

QString badgeOf(const Json &member)
{
    const QString name = nameOf(member);
    return name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper();
}

// Without an e-mail, the role "ba", the right "edit" and the team "Ядро" give "бизнес-аналитик ·
// правка · через команду «Ядро»".
QString memberLine(const Json &member)
{
    const QString team = json::string(member, "via_team");
    return adminJoined({json::string(member, "email"), funcLabel(json::string(member, "func")),
                   permissionLabel(json::string(member, "permission")),
                   team.isEmpty() ? QString() : QStringLiteral("через команду «") + team + QStringLiteral("»")});
}

QString inviteLine(const Json &invitation)
{
    const QString by = json::string(invitation, "invited_by");
    const QDateTime expires = dates::parseIso(json::string(invitation, "expires_at"));
    // Stays empty when the expiry date cannot be read, and the join then leaves this part out.
    QString until;
    if (expires.isValid()) {
        // The day is taken after the change to local time: 22:30 UTC on 4 March is already 5 March
        // at UTC+3 and shows as "5.03".
        const QDate day = expires.toLocalTime().date();
        until = QStringLiteral("ссылка до %1.%2").arg(day.day()).arg(day.month(), 2, 10, QLatin1Char('0'));
    }
    return adminJoined({funcLabel(json::string(invitation, "func")), by.isEmpty() ? QString() : QStringLiteral("позвал(а) ") + by, until});
}

} // namespace adminroles
