#pragma once

#include "services/coding_chats/workplace.h"

#include <QWidget>

class QLabel;

// One workplace check: its status mark, title and version, the problem, why it is needed and, while it
// fails, the install command with a copy button. Shared by the workplace dialog and the local
// environment panel.
class WorkplaceCheckRow : public QWidget {
    Q_OBJECT
public:
    explicit WorkplaceCheckRow(WorkplaceCheck check, QWidget *parent = nullptr);

    const WorkplaceCheck &check() const { return _check; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void _paintMarks();

    WorkplaceCheck _check;
    QLabel *_mark = nullptr;
    QLabel *_problem = nullptr;
    QLabel *_note = nullptr;
    QWidget *_copy = nullptr;
    bool _paintPending = false;
};
