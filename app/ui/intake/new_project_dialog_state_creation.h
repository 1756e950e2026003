#pragma once

#include <qcoro/qcorotask.h>

class NewProjectDialogState;

// The creation of the project from what the dialog holds, with its idea recording uploaded into it;
// `finished` of the dialog's state carries the new project's id.
class NewProjectDialogCreation {
public:
    explicit NewProjectDialogCreation(NewProjectDialogState &owner);

    bool creating() const { return _creating; }
    // The project was made but its id did not come back: nothing more to create here.
    bool createdWithoutId() const { return _createdWithoutId; }
    bool canCreate() const;
    void create();

private:
    QCoro::Task<void> _create();

    NewProjectDialogState &_owner;
    bool _creating = false;
    bool _createdWithoutId = false;
};
