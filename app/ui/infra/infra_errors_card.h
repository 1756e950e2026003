#pragma once

#include "core/json.h"
#include "ui/infra/infra_card_frame.h"

#include <QPointer>
#include <QString>

class InfraScreenState;
class Navigator;

// The server errors card, its groups and rows; a row's component opens its log in a dialog.
class InfraErrorsCard : public InfraCardFrame {
    Q_OBJECT
public:
    InfraErrorsCard(InfraScreenState *state, QPointer<Navigator> navigator, QWidget *parent);

private:
    QWidget *_errorsHead(const QString &group, const QString &text, QWidget *parent);
    QWidget *_errorRow(const QString &group, const Json &item, QWidget *parent);
    void _showComponentLog(const QString &group, const QString &component);

    InfraScreenState *_state;
    QPointer<Navigator> _navigator;
};
