#pragma once

#include "core/json.h"
#include "core/notifier.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// What the platform recorded for one express version: its turns and the clarifications of
// requirements, read page by page. Pages only accumulate; a failed page is asked for again.
class ExpressJournalState : public Notifier {
    Q_OBJECT
public:
    static constexpr int pageSize = 50;

    ExpressJournalState(QString projectId, int version, QObject *parent = nullptr);

    const QString &projectId() const { return _projectId; }
    int version() const { return _version; }
    const QList<Json> &items() const { return _items; }
    const QList<Json> &clarifications() const { return _clarifications; }
    int offset() const { return _offset; }
    bool more() const { return _more; }
    bool loading() const { return _loading; }
    const QString &error() const { return _error; }
    bool empty() const { return _items.isEmpty() && _clarifications.isEmpty() && !_loading && _error.isEmpty(); }

    // The next page; nothing while one is loading.
    QCoro::Task<void> load();
    // The revision pinned for a turn, and the interview turn a clarification came from; a failure
    // becomes the journal's error and gives nothing.
    QCoro::Task<std::optional<Json>> revision(QString revision);
    QCoro::Task<std::optional<Json>> turnOf(Json clarification);

    // The texts of the rows (each at most 400 characters and an ellipsis) and of the two detail dialogs.
    // A turn's state in the user's words; the platform's word itself is never shown.
    static QString stateLabel(const QString &state);
    static QString turnTitle(const Json &row);
    static QString turnSubtitle(const Json &row);
    static QString turnDetail(const Json &row);
    static QString clarificationLine(const Json &clarification);
    static QString clarificationDetail(const Json &turn, const Json &clarification);

private:
    QCoro::Task<std::optional<Json>> _read(QCoro::Task<Json> reading);

    QString _projectId;
    int _version;
    QList<Json> _items;
    QList<Json> _clarifications;
    int _offset = 0;
    bool _more = true;
    bool _loading = false;
    QString _error;
};
