#pragma once

#include "ui/meetings/sfu_room_view_state.h"

#include <QList>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

// The tiles laid out as a grid of one or two columns, each 1.6 times as wide as high, as large as fits.
class TileGrid final : public QWidget {
public:
    using QWidget::QWidget;
    QList<QWidget *> tiles;
    QWidget *waiting = nullptr;

    void relayout()
    {
        constexpr int gap = 8;
        constexpr double tileAspect = 1.6;
        if (waiting)
            waiting->setGeometry(rect());
        const int columns = SfuRoomViewState::columnsFor(int(tiles.size()));
        if (!columns)
            return;
        const int rows = int((tiles.size() + columns - 1) / columns);
        double tileWidth = double(width() - 2 * gap - (columns - 1) * gap) / columns;
        double tileHeight = tileWidth / tileAspect;
        const double room = double(height() - 2 * gap - (rows - 1) * gap) / rows;
        if (tileHeight > room) {
            tileHeight = room;
            tileWidth = tileHeight * tileAspect;
        }
        const int w = std::max(1, int(tileWidth));
        const int h = std::max(1, int(tileHeight));
        const int left = (width() - (columns * w + (columns - 1) * gap)) / 2;
        const int top = (height() - (rows * h + (rows - 1) * gap)) / 2;
        for (int i = 0; i < tiles.size(); ++i)
            tiles[i]->setGeometry(left + (i % columns) * (w + gap), top + (i / columns) * (h + gap), w, h);
    }

protected:
    void resizeEvent(QResizeEvent *) override { relayout(); }
};

// The black box of the local preview in a room's controls row, 200 wide, with an empty column for the picture.
inline QWidget *localPreviewBox(QWidget *parent)
{
    auto *preview = new QWidget(parent);
    preview->setObjectName(QStringLiteral("localPreview"));
    preview->setAttribute(Qt::WA_StyledBackground);
    preview->setStyleSheet(QStringLiteral("QWidget#localPreview { background: black; border-radius: 6px; }"));
    preview->setFixedWidth(200);
    auto *column = new QVBoxLayout(preview);
    column->setContentsMargins(0, 0, 0, 0);
    return preview;
}
