#pragma once

#include "core/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class DesignScreenState;

// The designs tab's batches of variants and the actions on a variant: open, choose, revise by notes,
// a custom one, delete, download. Part of `DesignScreenState`.
class DesignScreenVariants {
public:
    // One variant row of a batch.
    struct Row {
        Json design;
        QString id;
        QString letter;
        bool chosen = false;
        int revision = 1;
        int rounds = 1;
        bool building = false;
        QString headline;  // "  правка N · по прототипу vM"
        QString note;
        QString earlier;   // the green line of an older accepted revision, "" when none
        QString status;    // the muted line
        QStringList problems;
        QString chooseText; // "Выбрать" or "Принять эту правку"; "" for the chosen design
    };
    // A variant of the batch still being built.
    struct Pending {
        QString letter;
        QString line;
        QString note;
    };
    struct Batch {
        QString id;
        QString title;
        Json head;
        QList<Row> rows;
        QList<Pending> pending;
        QStringList taken;
    };

    explicit DesignScreenVariants(DesignScreenState &state) : _state(state) {}

    const QList<Json> &designs() const { return _designs; }
    QList<Batch> _batches() const;
    QCoro::Task<void> _open(QList<Json> rows, Json design);
    QCoro::Task<void> _choose(Json design);
    QCoro::Task<void> _revise(Json design);
    QCoro::Task<void> _custom(QString mockupId, QString batch = {}, QStringList taken = {});
    QCoro::Task<void> _delete(Json design);
    QCoro::Task<void> _download(Json design);
    QCoro::Task<void> _downloadHtml(Json design);

private:
    // The component's load puts the designs in.
    friend class DesignScreenState;

    QCoro::Task<void> _save(Json design, bool html);
    Row _variantRow(const QList<Json> &records, const Json &design) const;

    DesignScreenState &_state;
    QList<Json> _designs;
};
