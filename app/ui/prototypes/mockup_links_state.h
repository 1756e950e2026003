#pragma once

#include "core/json.h"
#include "core/notifier.h"
#include "models.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace prototypes {

// A prototype version's public links: the list, creating one (its address straight onto the
// clipboard), revoking one.
class LinksDialogState : public Notifier {
    Q_OBJECT
public:
    LinksDialogState(Project project, Mockup mockup, std::function<void(QString)> toClipboard, QObject *parent = nullptr);

    QCoro::Task<void> _load();
    QCoro::Task<void> _run(std::function<QCoro::Task<void>()> operation);
    void _copy(const QString &url);
    QCoro::Task<void> create();
    QCoro::Task<void> revoke(QString linkId);
    void setAllowNotes(bool on);

    QList<Json> activeLinks() const;
    int revokedCount() const;
    // "с заметками · заметок: 2 · Ира"
    static QString lineOf(const Json &link);
    QString title() const;
    QString createLabel() const;
    // Approved versions never take notes through a link.
    bool offersNotes() const { return !_mockup.isApproved(); }

    const Mockup &mockup() const { return _mockup; }
    bool loading() const { return _loading; }
    bool busy() const { return _busy; }
    bool allowNotes() const { return _allowNotes; }
    const QString &error() const { return _error; }

Q_SIGNALS:
    void snackShown(const QString &text);

private:
    Project _project;
    Mockup _mockup;
    std::function<void(QString)> _toClipboard;
    QList<Json> _links;
    bool _loading = true;
    bool _busy = false;
    bool _allowNotes = true;
    QString _error;
};

// What happened to a prototype version, read once.
class HistoryDialogState : public Notifier {
    Q_OBJECT
public:
    HistoryDialogState(Project project, Mockup mockup, QObject *parent = nullptr);

    QCoro::Task<void> load();
    // "05.03.2025 09:07" in local time; a text that is no time as it came.
    static QString _when(const QString &text);
    static QString titleOf(const Json &entry);
    static QString lineOf(const Json &entry);

    const std::optional<QList<Json>> &items() const { return _items; }
    const QString &error() const { return _error; }

private:
    Project _project;
    Mockup _mockup;
    std::optional<QList<Json>> _items;
    QString _error;
};

} // namespace prototypes
