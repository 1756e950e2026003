#pragma once

#include "ui/admin/admin_card.h"

#include <QPointer>

class ProjectAdminScreenState;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The card "Проект": name and description, editable by an administrator, and their save. The fields
// are built once and keep what the user types.
class ProjectCard : public AdminCard {
    Q_OBJECT
public:
    explicit ProjectCard(ProjectAdminScreenState *state, QWidget *parent = nullptr);

    void refresh();

private:
    QPointer<ProjectAdminScreenState> _state;
    QLineEdit *_name;
    QPlainTextEdit *_description;
    QLabel *_saved;
    QPushButton *_save;
};
