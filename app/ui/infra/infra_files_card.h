#pragma once

#include "core/json.h"
#include "ui/infra/infra_card_frame.h"

#include <QHash>
#include <QSize>
#include <QString>

class InfraScreenState;
class QHBoxLayout;

// The data-files card: the chosen environment's /data volume in the folder shown, with upload, removal
// and downloads.
class InfraFilesCard : public InfraCardFrame {
    Q_OBJECT
public:
    InfraFilesCard(InfraScreenState *state, QWidget *parent);

private:
    QWidget *_fileRow(const Json &entry, QWidget *parent);
    QWidget *_downloadControl(const QString &name, QWidget *parent);
    // Brings the rows whose download changed up to date, each alone.
    void _followDownloads();

    // A file row's download control and what it shows ("" for no download, then kind and figures).
    struct FileRow {
        QHBoxLayout *layout = nullptr;
        QWidget *control = nullptr;
        QString shown;
    };
    InfraScreenState *_state;
    // By the entry's path on the volume, as the registry names a download.
    QHash<QString, FileRow> _rows;
    QHash<QString, QString> _names;
    QSize _cellSize;
};
