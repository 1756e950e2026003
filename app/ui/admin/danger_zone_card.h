#pragma once

#include <QFrame>
#include <QPointer>

class ProjectAdminScreenState;
class QLabel;
class QPushButton;

// The danger zone of an administrator: the documents reset and the project's destruction.
class DangerZoneCard : public QFrame {
    Q_OBJECT
public:
    explicit DangerZoneCard(ProjectAdminScreenState *state, QWidget *parent = nullptr);

    void refresh();

protected:
    void changeEvent(QEvent *event) override;

private:
    void _paint();

    QPointer<ProjectAdminScreenState> _state;
    QLabel *_icon;
    QLabel *_title;
    QPushButton *_reset;
    QPushButton *_destroy;
};
