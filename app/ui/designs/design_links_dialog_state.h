#pragma once

#include "core/json.h"
#include "core/notifier.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

// The public links of one design: the active ones as last read, the mode of the next one, creation
// (copied at once), revocation. An error stays below the list until the dialog closes.
class DesignLinksDialogState : public Notifier {
    Q_OBJECT
public:
    // What the state asks of the world: the clipboard and its "Ссылка скопирована"; tests record it.
    struct Services {
        std::function<void(QString url)> copy;
        static Services global();
    };

    DesignLinksDialogState(QString projectId, Json design, Services services, QObject *parent = nullptr);

    // Only links whose "active" is exactly true.
    const QList<Json> &links() const { return _links; }
    bool loading() const { return _loading; }
    bool allowNotes() const { return _allowNotes; }
    const QString &error() const { return _error; }
    void setAllowNotes(bool on);
    // "с заметками · заметок: 3", "только просмотр".
    static QString modeLine(const Json &link);
    // An address the browser may be given: http or https only.
    static bool openable(const QString &url);

    QCoro::Task<void> _load();
    void _copy(const QString &url);
    QCoro::Task<void> create();
    QCoro::Task<void> revoke(QString linkId);

private:
    QString _projectId;
    QString _designId;
    Services _services;
    QList<Json> _links;
    bool _loading = true;
    bool _allowNotes = true;
    QString _error;
};
