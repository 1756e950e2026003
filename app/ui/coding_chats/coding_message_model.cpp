/*
 * Presents one chat's messages as list rows and tells the attached view which rows came, went or
 * changed. `refresh` compares the new source with the kept one and moves `_count` and the working
 * flag between the begin and end calls, so `rowCount` agrees with each announcement. `data` reads
 * the texts straight from the shared chat through `message`; the rows hold no copies. Expanded
 * rows are remembered by row number, which fits messages appended at the end; a reset forgets
 * them.
 */
#include "ui/coding_chats/coding_message_model.h"

#include "core/detached.h"
#include "core/json.h"
#include "core/markdown_html.h"
#include "core/trelk_tokens.h"
#include "services/agent_sessions/tool_call_view.h"
#include "services/platform_client/telemetry.h"
#include "ui/coding_chats/coding_screen_state.h"
#include "ui/common/icons.h"
#include "ui/common/markdown_view.h"
#include "ui/common/snack_bar.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QUrl>
#include <QVariantAnimation>


#include <cmath>

CodingMessageModel::CodingMessageModel(QObject *parent) : QAbstractListModel(parent) {}

bool CodingMessageModel::refresh(const Source &source)
{
    const int count = source.chat ? int(source.chat->messages.size()) : 0;
    // Fewer messages than rows already shown can't be told as an insert, so that counts as another
    // chat: 5 rows and 3 messages give a reset.
    const bool sameChat = source.chat == _source.chat && count >= _count;
    if (!sameChat) {
        beginResetModel();
        _source = source;
        _count = count;
        _expanded.clear();
        endResetModel();
        return true;
    }
    const bool buttonChanged = source.questionsButton != _source.questionsButton || source.questionsEnabled != _source.questionsEnabled;
    // The "работает…" row stays while the turn goes on; it leaves before new messages come in above it.
    if (_source.working && (!source.working || count > _count)) {
        // The row count must still include the working row here and lose it before
        // `endRemoveRows`. With 3 messages, row 3 goes; a fourth message then takes row 3 and the
        // working row comes back as row 4.
        beginRemoveRows({}, _count, _count);
        _source.working = false;
        endRemoveRows();
    }
    if (count > _count) {
        beginInsertRows({}, _count, count - 1);
        _count = count;
        _source.chat = source.chat;
        endInsertRows();
    }
    const bool hadRows = _count > 0;
    const bool rowShown = _source.working;
    _source = source;
    // The new source may already say working. The flag goes back to what the rows show, so the
    // extra row is counted only once its insertion is announced below.
    _source.working = rowShown;
    if (source.working && !rowShown) {
        beginInsertRows({}, _count, _count);
        _source.working = true;
        endInsertRows();
    } else if (rowShown) {
        // The label of the working row may have changed while the row stayed.
        Q_EMIT dataChanged(index(_count), index(_count));
    }
    // A streaming answer grows in place, and its end turns it into a finished one.
    if (hadRows)
        Q_EMIT dataChanged(index(std::max(0, _count - 2)), index(_count - 1));
    // The button can stand under a message of any age, so the rows labelled "questions" are told
    // apart from the last two.
    if (buttonChanged)
        for (int row = 0; row < _count; ++row)
            if (_source.chat->messages[row].label == QStringLiteral("questions"))
                Q_EMIT dataChanged(index(row), index(row));
    return false;
}

int CodingMessageModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : _count + (_source.working ? 1 : 0);
}

const CodingMsg *CodingMessageModel::message(int row) const
{
    // The service changes the chat before the rows follow; a row past its end reads as empty.
    if (!_source.chat || row < 0 || row >= _count || row >= _source.chat->messages.size())
        return nullptr;
    return &_source.chat->messages[row];
}

QVariant CodingMessageModel::data(const QModelIndex &index, int role) const
{
    const int row = index.row();
    // The working row has no message behind it: it sits at index `_count` and answers only for its
    // kind and text.
    if (_source.working && row == _count) {
        if (role == KindRole)
            return int(Kind::working);
        if (role == TextRole)
            return QString(_source.workingLabel + QStringLiteral(" · работает…"));
        return {};
    }
    const CodingMsg *msg = message(row);
    if (!msg)
        return {};
    switch (role) {
    case KindRole:
        if (msg->role == QStringLiteral("user"))
            return int(Kind::user);
        if (msg->role == QStringLiteral("status"))
            return int(Kind::status);
        if (msg->role == QStringLiteral("tool"))
            return int(Kind::tool);
        return int(Kind::agent);
    case TextRole:
        return msg->text;
    case LabelRole:
        return msg->label;
    case TimeRole:
        return CodingScreenState::timeLabel(msg->at, _now.isValid() ? _now : QDateTime::currentDateTime());
    case ToolTitleRole:
    case ToolDetailRole: {
        if (msg->role != QStringLiteral("tool"))
            return {};
        // A tool message keeps its input as JSON text. Text that doesn't parse, or isn't an
        // object, is described as an empty object; title and detail each parse it anew.
        const std::optional<Json> input = json::parse(msg->text.toUtf8());
        const ToolCallView view = describeToolCall(msg->tool, input && input->is_object() ? *input : Json::object(), _source.workDir);
        return role == ToolTitleRole ? view.title : view.detail;
    }
    case ExpandedRole:
        return _expanded.contains(row);
    case ButtonRole:
        if (msg->role == QStringLiteral("status") && msg->label == QStringLiteral("questions"))
            return _source.questionsEnabled ? _source.questionsButton : QString();
        return {};
    default:
        return {};
    }
}

QString CodingMessageModel::fullText(int row) const
{
    const CodingMsg *msg = message(row);
    return msg ? msg->text : QString();
}

void CodingMessageModel::toggle(int row)
{
    // This also turns away the working row, which has no message to expand.
    if (!message(row))
        return;
    // `remove` is true for a row that was expanded, which leaves it collapsed; otherwise the row
    // is added.
    if (!_expanded.remove(row))
        _expanded.insert(row);
    Q_EMIT dataChanged(index(row), index(row));
}
