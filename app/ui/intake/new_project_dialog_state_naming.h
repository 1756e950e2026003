#pragma once

#include <QString>

class NewProjectDialogState;

// The new project's name and slug: the slug follows the name until the user edits it.
class NewProjectDialogNaming {
public:
    explicit NewProjectDialogNaming(NewProjectDialogState &owner);

    QString name() const { return _name; }
    QString slug() const { return _slug; }
    bool slugTouched() const { return _slugTouched; }

    void setName(const QString &name);
    // A change the user made in the slug field: from now on the slug no longer follows the name.
    void editSlug(const QString &slug);

private:
    NewProjectDialogState &_owner;
    QString _name;
    QString _slug;
    bool _slugTouched = false;
};
