#include "ui/files/document_list.h"

#include "core/trelk_tokens.h"
#include "services/files/doc_rules.h"
#include "ui/common/plain_label.h"

#include <QPainter>

void DocumentListModel::setDocuments(const QList<Json> &documents)
{
    if (documents.size() == _documents.size()) {
        int first = -1;
        int last = -1;
        for (int row = 0; row < documents.size(); ++row) {
            if (documents[row] == _documents[row])
                continue;
            if (json::string(documents[row], "id") != json::string(_documents[row], "id")) {
                first = -2;
                break;
            }
            first = first < 0 ? row : first;
            last = row;
        }
        if (first != -2) {
            _documents = documents;
            if (first >= 0)
                Q_EMIT dataChanged(index(first), index(last));
            return;
        }
    }
    beginResetModel();
    _documents = documents;
    endResetModel();
}

int DocumentListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_documents.size()); }

QVariant DocumentListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _documents.size())
        return {};
    const Json &document = _documents[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        const QString title = json::string(document, "title");
        return title.isEmpty() ? json::string(document, "file_name") : title;
    }
    case SubtitleRole:
        return subtitle(document);
    case Qt::ToolTipRole:
        return json::string(document, "title");
    default:
        return {};
    }
}

QString DocumentListModel::subtitle(const Json &document)
{
    QStringList parts{docStatusLabel(json::string(document, "status")) + QStringLiteral(" · v") + docVersionText(document)};
    const QString file = json::string(document, "file_name");
    if (!file.isEmpty())
        parts << file;
    if (json::boolean(document, "generating"))
        parts << QStringLiteral("собирается");
    return parts.join(QStringLiteral(" · "));
}

void DocumentRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const TrelkTokens tokens = TrelkTokens::of(option.palette);
    painter->save();
    const QRect box = option.rect.adjusted(0, 2, 0, -2);
    if (option.state & QStyle::State_MouseOver) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(tokens.fill());
        painter->drawRoundedRect(box, 8, 8);
    }
    const QRect text = box.adjusted(12, 6, -12, -6);
    const QFont titleFont = sizedFont(option.font, 14, QFont::DemiBold);
    const QFont noteFont = sizedFont(option.font, 12);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics noteMetrics(noteFont);
    painter->setFont(titleFont);
    painter->setPen(tokens.mainText());
    const QRect titleRect(text.left(), text.top(), text.width(), titleMetrics.height());
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));
    painter->setFont(noteFont);
    painter->setPen(tokens.muted());
    const QRect noteRect(text.left(), titleRect.bottom() + 4, text.width(), noteMetrics.height());
    painter->drawText(noteRect, Qt::AlignLeft | Qt::AlignVCenter,
                      noteMetrics.elidedText(index.data(DocumentListModel::SubtitleRole).toString(), Qt::ElideRight, text.width()));
    painter->restore();
}

QSize DocumentRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), rowHeight);
}
