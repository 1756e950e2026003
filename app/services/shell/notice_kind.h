#pragma once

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
QString noticeKindTab(NoticeKind kind);
QString noticeKindSection(NoticeKind kind);
