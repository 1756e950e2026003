/*
 * Keeps one constant row per notice kind and answers the lookups from it: name, label, tab and
 * section are reached by using the enum value as an index, while a name is turned back into a kind
 * by a scan. The table is built on first use and does not change afterwards.
 */
#include "services/shell/notice_kind.h"

#include <array>

namespace {

struct KindInfo {
    NoticeKind kind;
    const char *name;
    QString label;
    std::optional<ProjectTab> tab;
    std::optional<ChatsSection> section;
};

// Rows must stand in the order of NoticeKind, because info() indexes by the enum value:
// infraErrors is 6 and so has to be row 6. A new kind needs its row at the matching place and a
// larger array size.
const std::array<KindInfo, 11> &kinds()
{
    static const std::array<KindInfo, 11> table{{
        {NoticeKind::chat, "chat", QStringLiteral("Сообщения в чате"), ProjectTab::chats, ChatsSection::team},
        {NoticeKind::express, "express", QStringLiteral("Экспресс"), ProjectTab::express, {}},
        {NoticeKind::wizard, "wizard", QStringLiteral("ИИ-мастер"), ProjectTab::wizard, {}},
        {NoticeKind::tasks, "tasks", QStringLiteral("Задачи"), ProjectTab::tasks, {}},
        {NoticeKind::coding, "coding", QStringLiteral("Кодинг"), ProjectTab::chats, ChatsSection::ai},
        {NoticeKind::questions, "questions", QStringLiteral("Вопросы заказчику"), ProjectTab::interview, {}},
        {NoticeKind::infraErrors, "infraErrors", QStringLiteral("Ошибки инфраструктуры"), ProjectTab::infra, {}},
        {NoticeKind::infraEvents, "infraEvents", QStringLiteral("События инфраструктуры"), ProjectTab::infra, {}},
        {NoticeKind::docs, "docs", QStringLiteral("Документы"), ProjectTab::files, {}},
        {NoticeKind::standup, "standup", QStringLiteral("Планёрка"), {}, {}},
        {NoticeKind::agents, "agents", QStringLiteral("Агенты на этом компьютере"), {}, {}},
    }};
    return table;
}

const KindInfo &info(NoticeKind kind)
{
    return kinds()[std::size_t(kind)];
}

} // namespace

const QList<NoticeKind> &allNoticeKinds()
{
    static const QList<NoticeKind> all = [] {
        QList<NoticeKind> list;
        for (const KindInfo &entry : kinds())
            list << entry.kind;
        return list;
    }();
    return all;
}

QString noticeKindName(NoticeKind kind)
{
    return QString::fromLatin1(info(kind).name);
}

// The match is exact, case included. An unknown name gives nullopt, on which NoticeEntry::fromJson
// drops the entry.
std::optional<NoticeKind> noticeKindFromName(const QString &name)
{
    for (const KindInfo &entry : kinds())
        if (name == QLatin1String(entry.name))
            return entry.kind;
    return std::nullopt;
}

QString noticeKindLabel(NoticeKind kind)
{
    return info(kind).label;
}

std::optional<ProjectTab> noticeKindTab(NoticeKind kind)
{
    return info(kind).tab;
}

std::optional<ChatsSection> noticeKindSection(NoticeKind kind)
{
    return info(kind).section;
}
