#pragma once

#include "services/coding_chats/team_chat.h"

#include <QAbstractListModel>
#include <QCache>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

class QTextDocument;

// The messages of the channel on show as a list model; a reload that only adds messages at the end
// inserts those rows and repaints the ones whose content changed.
class TeamChatMessageModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setMessages(const QList<ChatMessage> &messages, const QString &userId);
    const ChatMessage &messageAt(int row) const { return _messages.at(row); }
    bool ownAt(int row) const;
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(_messages.size()); }
    // Qt::DisplayRole: the body; Qt::ToolTipRole: the attachment's name.
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<ChatMessage> _messages;
    QString _userId;
};

// One bubble per message: own messages on the right in the accent colour, the others on the left
// (the agent's tinted blue, a question's pale amber) with the sender, the text with its links, the
// attachment chip and the time. Links open in the browser; the chip calls `onAttachment`. A bubble's
// layout is kept for its message and the view's width, for the rows last drawn; a long message is laid
// out on a pool thread while an estimate with its beginning stands in; a very long one is cut, with a
// link that opens it whole.
class TeamChatBubbleDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int maxBubbleWidth = 560;
    static constexpr int keptLayouts = 300;
    // Up to this many characters a message is laid out on the UI thread, in well under a frame.
    static constexpr qsizetype syncChars = 4000;
    // A bubble shows at most this many characters and lines of a message, which keeps it within the
    // tallest row a list has (32,767 px) at any width; a link under it opens the whole message.
    static constexpr qsizetype cutChars = 8000;
    static constexpr qsizetype cutLines = 800;

    explicit TeamChatBubbleDelegate(QObject *parent = nullptr);
    ~TeamChatBubbleDelegate() override;

    void setOnAttachment(std::function<void(int row)> open) { _onAttachment = std::move(open); }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // Where the parts of one bubble go in a row of the given rectangle.
    struct Layout {
        QRect bubble;
        QRect sender;
        QRect body;
        QRect chip;
        QRect whole; // the link to the whole message, under a cut one
        QRect time;
    };
    Layout layoutOf(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    // The link under a point of the row, or "".
    QString linkAt(const QStyleOptionViewItem &option, const QModelIndex &index, const QPoint &point) const;
    // Layouts being made off the thread.
    int shaping() const { return int(_jobs.size()); }

    struct Stamp;
    struct Shaped;

Q_SIGNALS:
    // A row's layout made off the thread arrived; its size hint changes right after.
    void laidOut(int row);

private:
    struct Job;
    const Shaped &shapedOf(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    QCoro::Task<void> shapeLater(QPersistentModelIndex index, std::shared_ptr<Job> job) const;

    std::function<void(int row)> _onAttachment;
    mutable QCache<int, Shaped> _shaped;
    mutable std::vector<std::shared_ptr<Job>> _jobs;
};
