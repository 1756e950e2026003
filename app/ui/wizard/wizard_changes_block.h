#pragma once

#include "core/json.h"
#include "ui/common/keyed_rows.h"

#include <QWidget>

class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class WizardChangesState;
class WizardScreenState;

// The wizard's "🔁 Правки заказчика": the request field with dictation and, under it, one row per change
// request. The field is built once; the rows are drawn again only when the requests changed.
class WizardChangesBlock : public QWidget {
    Q_OBJECT
public:
    WizardChangesBlock(WizardScreenState *wizard, WizardChangesState *changes, QWidget *parent = nullptr);

    QPlainTextEdit *field() const { return _field; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void refreshRows();
    QWidget *changeRow(const Json &change, bool allowed, bool idle);

    WizardScreenState *_wizard;
    WizardChangesState *_changes;
    QWidget *_form = nullptr;
    QPlainTextEdit *_field = nullptr;
    QPushButton *_submit = nullptr;
    QVBoxLayout *_rows = nullptr;
    QString _rowsShown;
    KeyedRows _changeRows;
};
