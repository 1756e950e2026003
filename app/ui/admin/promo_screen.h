#pragma once

#include "models.h"
#include "ui/common/keyed_rows.h"

#include <QString>
#include <QWidget>

class Navigator;
class PromoScreenState;
class QScrollArea;

// The project section "Промо": for a chosen version, its presentation and video variants, the builds
// on this computer and the programs they need. A change makes again only the parts it touched.
class PromoScreen : public QWidget {
    Q_OBJECT
public:
    PromoScreen(Project project, Navigator *navigator, QWidget *parent = nullptr);
    ~PromoScreen() override;

    PromoScreenState *state() const { return _state; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void _schedule();
    void _refresh();
    QWidget *_toolsCard(QWidget *parent);

    PromoScreenState *_state;
    QScrollArea *_scroll;
    QWidget *_page;
    KeyedRows _parts;
    bool _pending = false;
};
