#pragma once

#include "core/json.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QSize>
#include <QString>

#include <qcoro/qcorotask.h>

class BriefDialogState;

// The brief's references: their pictures kept between dialogs, adding one and removing one. Part of
// `BriefDialogState`.
class BriefDialogRefs {
public:
    explicit BriefDialogRefs(BriefDialogState &state) : _state(state) {}

    QList<Json> _refs() const;
    const QMap<QString, QString> &thumbs() const { return _thumbs; }
    // The references' pictures, decoded and cut to their cards off the UI thread; by reference id.
    const QMap<QString, QImage> &pictures() const { return _pictures; }
    // A picture file's image for the view: read through the file layer, cropped to cover `size` at twice
    // its pixels (or scaled to fit it when `cover` is false); null when it is no picture. Off the UI thread.
    static QImage pictureOf(const QString &path, QSize size, bool cover);

    QCoro::Task<void> _loadThumbs();
    QCoro::Task<void> _addRef(bool screenshot);
    QCoro::Task<void> _deleteRef(QString refId);

private:
    QCoro::Task<void> _reread();

    BriefDialogState &_state;
    QMap<QString, QString> _thumbs;
    QMap<QString, QImage> _pictures;
};
