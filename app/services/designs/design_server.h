#pragma once

#include "services/prototypes/viewer_http.h"
#include "core/json.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

// The local viewer of a component's design variants in the user's browser: a viewer page, the
// variants on show, the customer's notes on them (kept by the platform) and each variant's files
// from its local copy, sandboxed by a content-security policy. It serves from the first opening
// until the program ends; each opening replaces what is on show.
class DesignServer : public QObject {
    Q_OBJECT
public:
    // The folder of a design's local copy, fetched and unpacked the first time.
    using LocalCopy = std::function<QCoro::Task<QString>(QString projectId, QString designId)>;

    static DesignServer &instance();
    void setLocalCopy(LocalCopy localCopy) { _localCopy = std::move(localCopy); }

    // The viewer's address: "http://127.0.0.1:<port>/" with the viewer's key; the port is kept.
    QCoro::Task<QString> open(QString projectId, QString current, QString title, QList<Json> variants);
    QString url() const;
    int port() const;
    QString projectId() const { return _projectId; }
    QString title() const { return _title; }
    // Tells every open viewer to read its notes again.
    void notesChanged();

    // The policy every variant file is served under.
    static const QByteArray variantPolicy;

private:
    DesignServer() = default;
    QCoro::Task<ViewerReply> _safe(ViewerRequest request);
    QCoro::Task<ViewerReply> _handle(ViewerRequest request);
    QCoro::Task<ViewerReply> _variantFile(QString designId, QString encodedPath);
    void _known(const QString &designId) const;
    Json _state() const;

    QPointer<ViewerHttp> _server;
    QString _projectId;
    QString _title;
    QString _current;
    QList<Json> _variants;
    ViewerStreams _listeners;
    LocalCopy _localCopy;
};
