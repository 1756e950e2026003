#pragma once

#include "ui/coding_chats/coding_message_model.h"
#include "ui/coding_chats/coding_message_delegate.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QTextDocument>

#include <memory>

// What the message delegate's painting and its layouts share: the measures of a row and the layout
// of one message, made on any thread.
namespace codingmsg {

constexpr int sideMargin = 16;
constexpr int rowGap = 5;
constexpr int pad = 12;
constexpr int footerHeight = 18;
constexpr int copyIcon = 14;
constexpr int buttonHeight = 30;

QFont smallFont(const QFont &base);

// The colours a row's text is drawn in: its ink and its links.
struct Inks {
    QColor text;
    QColor link;
    bool operator==(const Inks &) const = default;
};

} // namespace codingmsg

struct CodingMessageDelegate::Layout {
    size_t key = 0;
    int width = 0;
    int height = 0;
    QRect bubble;
    QPointF docAt;
    std::unique_ptr<QTextDocument> doc;
    // The text drawn once, off the UI thread, when drawing it costs more than a frame can spare
    // (tables of many cells); painting it is a copy of its part in view.
    QImage picture;
    codingmsg::Inks pictureInks;
    QRect footer;
    QRect copy;
    QRect toggle;
    QRect whole;
    QRect detailPanel;
    QPointF detailAt;
    std::unique_ptr<QTextDocument> detail;
    QRect copyDetails;
    QRect questions;
    QString title;
};

// What a layout is made from, copied out of the model so that it can be made on any thread.
struct CodingMessageDelegate::Input {
    size_t key = 0;
    int width = 0;
    CodingMessageModel::Kind kind = CodingMessageModel::Kind::agent;
    QString text;
    bool cut = false;
    qsizetype total = 0;
    QString label;
    bool expanded = false;
    QString time;
    QString button;
    QString toolTitle;
    QString toolDetail;
    bool detailCut = false;
    QString font;
    codingmsg::Inks inks;
    qreal ratio = 1;
};
