/*
 * Keeps name and slug in step and notifies the owner when either changes.
 */
#include "ui/intake/new_project_dialog_state_naming.h"

#include "services/intake/project_slug.h"
#include "ui/intake/new_project_dialog_state.h"

NewProjectDialogNaming::NewProjectDialogNaming(NewProjectDialogState &owner) : _owner(owner)
{
}

void NewProjectDialogNaming::setName(const QString &name)
{
    if (name == _name)
        return;
    _name = name;
    if (!_slugTouched)
        _slug = slugFromName(name);
    _owner.notifyChanged();
}

void NewProjectDialogNaming::editSlug(const QString &slug)
{
    // Set before the comparison: even an edit that leaves the same text stops the slug following
    // the name.
    _slugTouched = true;
    if (slug == _slug)
        return;
    _slug = slug;
    _owner.notifyChanged();
}
