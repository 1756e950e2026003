#pragma once

#include "services/coding_chats/coding_chat_store.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QSet>

// The messages of one chat as rows, with the "работает…" row after them while a turn runs there.
// The chat is shared with its service; the rows follow it when `refresh` is called.
class CodingMessageModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { user, agent, status, tool, working };
    enum Role {
        KindRole = Qt::UserRole + 1,
        TextRole,
        LabelRole,
        TimeRole,
        ToolTitleRole,
        ToolDetailRole,
        ExpandedRole,
        ButtonRole, // the questions button's text under a status message labelled "questions"; "" when disabled
    };

    explicit CodingMessageModel(QObject *parent = nullptr);

    struct Source {
        ChatPtr chat;
        bool working = false;
        QString workingLabel;
        QString workDir;
        QString questionsButton;
        bool questionsEnabled = false;
    };
    // Takes the chat's present state: a new chat resets, a longer one inserts rows, and the last
    // rows are told changed. True when the rows were reset.
    bool refresh(const Source &source);
    void setNow(const QDateTime &now) { _now = now; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    int messageCount() const { return _count; }
    bool hasWorkingRow() const { return _source.working; }
    // The whole text of a message row, for copying.
    QString fullText(int row) const;
    void toggle(int row);

private:
    const CodingMsg *message(int row) const;

    Source _source;
    int _count = 0;
    QSet<int> _expanded;
    QDateTime _now;
};
