#pragma once

#include "models.h"

#include <QList>
#include <QString>

#include <optional>

// The kinds of notice, in their fixed order; each names the project-screen tab (and section) that
// shows its subject.
enum class NoticeKind {
    chat,
    express,
    wizard,
    tasks,
    coding,
    questions,
    infraErrors,
    infraEvents,
    docs,
    standup,
    agents,
};

const QList<NoticeKind> &allNoticeKinds();
// The stored and transmitted form ("infraErrors").
QString noticeKindName(NoticeKind kind);
std::optional<NoticeKind> noticeKindFromName(const QString &name);
QString noticeKindLabel(NoticeKind kind);
// None for notices whose subject is not on a project tab.
std::optional<ProjectTab> noticeKindTab(NoticeKind kind);
std::optional<ChatsSection> noticeKindSection(NoticeKind kind);
