#pragma once

#include "ui/local_run_wizard/local_run_wizard_state.h"
#include "ui/local_run_card/local_run_card_state.h"

#include <QDialog>

#include <qcoro/qcorotask.h>

#include <optional>

class Navigator;
class QVBoxLayout;

// The dialog in which a user checks, corrects and saves how one component runs on a developer's computer.
class LocalRunWizard : public QDialog {
    Q_OBJECT
public:
    static constexpr int width = 640;

    LocalRunWizard(LocalRunWizardState *state, QWidget *parent = nullptr);
    LocalRunWizardState *state() const { return _state; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void _rebuild();
    void _addKindChoice(const QString &kind);
    void _addDevices();
    void _addBackendChoice();
    void _addMissing();
    QWidget *_field(LocalRunWizardState::Field field, const QString &label, const QString &hint = {}, int lines = 1);

    LocalRunWizardState *_state;
    QWidget *_content = nullptr;
    QVBoxLayout *_column = nullptr;
    bool _builtDark = false;
};

// Opens the wizard as a modal dialog and gives its result, nothing when cancelled.
QCoro::Task<std::optional<LocalRunWizardResult>> showLocalRunWizard(Navigator *navigator, QString name, RunPlan plan,
                                                                    QString path, QString kind, Project project,
                                                                    QString dir, QStringList otherServices);
