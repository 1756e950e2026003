#pragma once

#include "services/local_run/local_run.h"
#include "ui/express/express_screen_state.h"

#include <QDialog>
#include <QList>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class Navigator;
class QLabel;

// The confirmation of a final test: where the scenario runs, the commits concerned, the mode of the
// test environment and the scenario with its commands.
class ExpressFixDialog : public QDialog {
    Q_OBJECT
public:
    explicit ExpressFixDialog(ExpressFixOffer offer, QWidget *parent = nullptr);
    bool isolated() const { return _isolated; }
    // The lines above the mode section for the offer; a commit is shown by its first 12 characters.
    static QStringList lines(const ExpressFixOffer &offer, bool isolated);

private:
    ExpressFixOffer _offer;
    bool _isolated = false;
    QLabel *_where = nullptr;
};

// Yes: the isolated choice; nothing when cancelled or dismissed.
QCoro::Task<std::optional<bool>> showExpressFixDialog(Navigator *navigator, ExpressFixOffer offer);
// A device for a component: its id, nothing when dismissed.
QCoro::Task<std::optional<QString>> showExpressDeviceChoice(Navigator *navigator, QString component, QList<RunDevice> devices);
