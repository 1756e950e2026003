#include "services/shell/notice_kind.h"

#include <array>

namespace {

struct KindInfo {
    NoticeKind kind;
    const char *name;
    QString label;
    QString tab;
    QString section;
};

const std::array<KindInfo, 11> &kinds()
{
    static const std::array<KindInfo, 11> table{{
        {NoticeKind::chat, "chat", QStringLiteral("Сообщения в чате"), QStringLiteral("Чаты"), QStringLiteral("С командой")},
        {NoticeKind::express, "express", QStringLiteral("Экспресс"), QStringLiteral("Экспресс"), {}},
        {NoticeKind::wizard, "wizard", QStringLiteral("ИИ-мастер"), QStringLiteral("ИИ-мастер"), {}},
        {NoticeKind::tasks, "tasks", QStringLiteral("Задачи"), QStringLiteral("Задачи"), {}},
        {NoticeKind::coding, "coding", QStringLiteral("Кодинг"), QStringLiteral("Чаты"), QStringLiteral("С ИИ")},
        {NoticeKind::questions, "questions", QStringLiteral("Вопросы заказчику"), QStringLiteral("Интервью"), {}},
        {NoticeKind::infraErrors, "infraErrors", QStringLiteral("Ошибки инфраструктуры"), QStringLiteral("Инфраструктура"), {}},
        {NoticeKind::infraEvents, "infraEvents", QStringLiteral("События инфраструктуры"), QStringLiteral("Инфраструктура"), {}},
        {NoticeKind::docs, "docs", QStringLiteral("Документы"), QStringLiteral("Файлы"), {}},
        {NoticeKind::standup, "standup", QStringLiteral("Планёрка"), QStringLiteral("Планёрка"), {}},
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

QString noticeKindTab(NoticeKind kind)
{
    return info(kind).tab;
}

QString noticeKindSection(NoticeKind kind)
{
    return info(kind).section;
}
