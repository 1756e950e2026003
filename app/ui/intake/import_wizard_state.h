#pragma once

#include "core/notifier.h"
#include "services/intake/import_scan.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <memory>
#include <optional>

// The import wizard's data and actions: the paths picked or dropped so far and their last scan, the
// files the user unticked, and the uploads one at a time. `finished` carries the new documents' ids
// when every upload went through.
class ImportWizardState : public Notifier {
    Q_OBJECT
public:
    explicit ImportWizardState(QString projectId, QObject *parent = nullptr);
    ~ImportWizardState() override;

    // Adds the paths not yet scanned and scans them all again; paths added while a scan runs wait for
    // it and are scanned with the rest afterwards.
    void add(const QStringList &paths);
    void setTicked(const QString &path, bool ticked);
    void setDragOver(bool over);
    void start();

    const QStringList &paths() const { return _paths; }
    const std::optional<ImportScan> &scan() const { return _scan; }
    // Counts the scans shown: a list is laid out again only for a new one.
    quint64 scanCount() const { return _scanCount; }
    const QSet<QString> &unticked() const { return _unticked; }
    QList<ImportFile> chosen() const;
    bool scanning() const { return _scanning; }
    bool dragOver() const { return _dragOver; }
    QString error() const { return _error; }
    bool uploading() const { return _uploading; }
    int handled() const { return _handled; }
    int total() const { return _total; }
    QString current() const { return _current; }
    const QStringList &uploaded() const { return _uploaded; }
    const QStringList &failed() const { return _failed; }
    bool finishedUploads() const { return _uploading && _current.isEmpty() && _handled == _total; }
    bool canStart() const { return !_uploading && !_scanning && !chosen().isEmpty(); }
    QString step() const { return _uploading ? QStringLiteral("upload") : QStringLiteral("pick"); }

    // " КБ" without decimals below 1 MiB, else " МБ" with one.
    static QString sizeText(qint64 bytes);

Q_SIGNALS:
    void finished(const QStringList &ids);

private:
    QCoro::Task<void> _add(QStringList paths);
    QCoro::Task<void> _start();

    QString _projectId;
    QStringList _paths;
    QStringList _queued;
    std::optional<ImportScan> _scan;
    quint64 _scanCount = 0;
    QSet<QString> _unticked;
    bool _scanning = false;
    bool _dragOver = false;
    QString _error;
    bool _uploading = false;
    int _handled = 0;
    int _total = 0;
    QString _current;
    QStringList _uploaded;
    QStringList _failed;
    // Set when the dialog goes: a walk still running stops.
    std::shared_ptr<std::atomic_bool> _closed = std::make_shared<std::atomic_bool>(false);
};
