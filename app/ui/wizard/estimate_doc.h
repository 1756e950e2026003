#pragma once

#include "ui/wizard/estimate_doc_state.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <utility>

class FlowLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace wizard {
class Card;
}
namespace estimatedoc {
class RowLine;
}

// One estimate document as a card: heading and marks, the table of work items (inputs while it may be
// edited), the totals, the assumptions and the actions the viewer's role allows. Rows are updated in
// place, so nothing is rebuilt under the user's typing.
class EstimateDoc : public QWidget {
    Q_OBJECT
public:
    EstimateDoc(EstimateDocState *state, QWidget *parent = nullptr);

    EstimateDocState *state() const { return _state; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void build();
    // The title with the status and marks beside it, and the PDF button.
    QWidget *headRow(const Json &doc);
    QHBoxLayout *tableHeading(bool editable);
    QHBoxLayout *totalsRow(bool editable);
    void addAssumptions(QVBoxLayout *column, const Json &doc);
    // The manager's buttons; the draft's own (new row, default rate, save) come first while it may be edited.
    QWidget *actionBar(bool editable);
    void addDraftActions(FlowLayout *bar, QWidget *barWidget);
    void syncRows();
    // Makes the next rows while the last one made is near the screen of the scroll area followed.
    void followScroll();
    void makeNearRows();
    void refresh();
    void restyle();

    EstimateDocState *_state;
    wizard::Card *_card = nullptr;
    QLabel *_status = nullptr;
    QPushButton *_pdf = nullptr;
    QVBoxLayout *_rowsColumn = nullptr;
    QHash<int, estimatedoc::RowLine *> _lines;
    QLabel *_totalHours = nullptr;
    QLabel *_total = nullptr;
    QLineEdit *_rateInput = nullptr;
    QPushButton *_save = nullptr;
    QPushButton *_approve = nullptr;
    QPushButton *_show = nullptr;
    QPushButton *_invoice = nullptr;
    QLabel *_unsaved = nullptr;
    QLabel *_inputError = nullptr;
    QPushButton *_sign = nullptr;
    QList<std::pair<QLabel *, QColor>> _inks;
    bool _builtDark = false;
    // The row whose field the user just typed into, for the refresh that follows; -1 for all rows.
    int _edited = -1;
    // How many rows, from the first, have their widgets; and the scroll area the card is seen through.
    int _made = 0;
    QPointer<QScrollArea> _scroll;
};
