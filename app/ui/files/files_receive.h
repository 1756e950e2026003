#pragma once

#include <qcoro/qcorotask.h>

class FilesScreenState;

// Receiving the current express version's code on this computer: a fixed version as its own copy
// from its tag, a version being built in the project folder at the commit the platform published.
// The automatic sync stays out of the folder meanwhile; a failure goes to the action journal and
// offers its retry. It keeps no state of its own: the section is busy while it runs.
class FilesReceive {
public:
    explicit FilesReceive(FilesScreenState &state) : _state(state) {}

    // The receive button stands in express projects only.
    bool canReceiveCode() const;
    // Into the project folder, or one chosen first when asked or when there is none.
    QCoro::Task<void> receiveCode(bool chooseFolder = false);

private:
    QCoro::Task<void> _receiveCode(bool chooseFolder);

    FilesScreenState &_state;
};
