#pragma once

#include "core/json.h"
#include "core/notifier.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

// One estimate document's card: its own copy of the rows (each keyed by `_k`), the default rate, the
// edits not yet saved, and the card's actions, one at a time.
class EstimateDocState : public Notifier {
    Q_OBJECT
public:
    struct Services {
        std::function<QCoro::Task<bool>(QString title, QString message, QString confirmLabel)> confirm;
        // The estimate view's load, awaited after each action.
        std::function<QCoro::Task<void>()> reload;
        // Writes the saved document as a PDF and gives its path.
        std::function<QCoro::Task<QString>(Json doc, QString projectName, QString statusLabel)> exportPdf;
        std::function<void(const QString &path)> openFile;
    };

    EstimateDocState(QString projectId, QString projectName, Json doc, bool canManage, bool isClient, Services services,
                     QObject *parent = nullptr);

    const Json &doc() const { return _doc; }
    const QList<Json> &rows() const { return _rows; }
    double rate() const { return _rate; }
    bool unsaved() const { return _unsaved; }
    bool busy() const { return _busy; }
    bool canManage() const { return _canManage; }
    bool isClient() const { return _isClient; }
    bool editable() const;
    QString status() const;
    double hours() const;
    double total() const;
    // Fields whose text is no number ("<_k>-<field>", "rate" for the default rate): shown red, no save.
    const QSet<QString> &invalid() const { return _invalid; }
    // Why the marked fields hold values past their bounds, one text per kind, in the order of the rows.
    QStringList inputErrors() const;
    bool maySave() const { return _unsaved && !_busy && _invalid.isEmpty(); }
    bool mayApprove() const;
    bool mayShow() const;
    bool mayInvoice() const;
    bool maySign() const;
    // The platform's total of the saved rows, in the amount format.
    QString savedAmount() const;

    // A row's field as typed: a text field as it is, a number field read as a number.
    void _touch(int key, const QString &field, const QString &text);
    void setRateText(const QString &text);
    void addRow();
    void removeRow(int key);

    QCoro::Task<void> _save();
    // "approve", "show" or "invoice".
    QCoro::Task<void> _act(QString action);
    QCoro::Task<void> _sign();
    QCoro::Task<void> _exportPdf();

Q_SIGNALS:
    void snackShown(const QString &text);
    // The rows were added to or removed from; a change of a field alone only emits changed().
    void rowsChanged();
    // A field of row `key` was typed into; changed() follows at once.
    void rowEdited(int key);

private:
    bool alive(const QPointer<EstimateDocState> &self) const { return bool(self); }
    QCoro::Task<void> _run(std::function<QCoro::Task<Json>()> request, QString okText = {});
    QCoro::Task<bool> ask(QString title, QString message, QString confirmLabel);
    void touched();
    // Marks a number field: `number` when its text reads as one, `bound` when that number is past its bound.
    void mark(const QString &field, bool number, const QString &bound);

    QString _projectId;
    QString _projectName;
    Json _doc;
    bool _canManage;
    bool _isClient;
    Services _services;
    QList<Json> _rows;
    double _rate;
    bool _unsaved = false;
    bool _busy = false;
    int _nextKey = 0;
    QSet<QString> _invalid;
    // Of the marked fields, those whose number is past its bound, with the reason.
    QHash<QString, QString> _bounds;
};
