#pragma once

#include "core/json.h"
#include "core/notifier.h"

#include <QList>
#include <QMap>
#include <QString>

// One change request as the dialog shows it: the audit's points and the choice per point, starting from
// the decisions taken or else the recommended options; the platform decides what each choice does.
class ChangeRequestDialogState : public Notifier {
    Q_OBJECT
public:
    ChangeRequestDialogState(Json change, bool canDecide, QObject *parent = nullptr);

    const Json &change() const { return _change; }
    bool canDecide() const { return _canDecide; }
    const Json &audit() const { return _audit; }
    QString auditState() const;
    const QList<Json> &items() const { return _items; }
    const QMap<QString, QString> &choice() const { return _choice; }
    // The points may still be chosen.
    bool editable() const;
    QString auditBlock() const;
    QList<Json> proposalDocuments() const;

    // Which main button the dialog offers: "decide", "retry" or "apply".
    QString mainAction() const;
    bool mayAudit() const;
    void choose(const QString &point, const QString &option);
    // The dialog's answer: "reject", "audit", "retry", "apply" or {"decide": {point: option}}.
    Json decideResult() const;

    static QString riskLabel(const QString &risk);
    static QString effortLabel(const QString &effort);

private:
    Json _change;
    bool _canDecide;
    Json _audit;
    QList<Json> _items;
    QMap<QString, QString> _choice;
};
