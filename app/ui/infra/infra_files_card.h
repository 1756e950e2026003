#pragma once

#include "core/json.h"
#include "ui/infra/infra_card_frame.h"

#include <QString>

class InfraScreenState;

// The data-files card: the chosen environment's /data volume in the folder shown, with upload, removal
// and downloads.
class InfraFilesCard : public InfraCardFrame {
    Q_OBJECT
public:
    InfraFilesCard(InfraScreenState *state, QWidget *parent);

private:
    QWidget *_fileRow(const Json &entry, QWidget *parent);
    QWidget *_downloadControl(const QString &name, QWidget *parent);

    InfraScreenState *_state;
};
