/*
 * Turns the search text, the current platform and the catalog into the component groups on offer.
 * The setters notify the editor only on a real change, and the groups are computed anew on each
 * call, so nothing cached can go stale.
 */
#include "ui/prototypes/mockup_editor_state_palette.h"

#include "ui/prototypes/mockup_editor_state.h"

void MockupPaletteFilter::setSearch(const QString &text)
{
    if (_search == text)
        return;
    _search = text;
    _state.notifyChanged();
}

void MockupPaletteFilter::setGroupOpen(const QString &key, bool open)
{
    // Opening an open group or closing a closed one ends here.
    if (open == _openGroups.contains(key))
        return;
    if (open)
        _openGroups.insert(key);
    else
        _openGroups.remove(key);
    _state.notifyChanged();
}

QList<MockupPaletteFilter::PaletteGroup> MockupPaletteFilter::groups() const
{
    const UiCatalog &catalog = _state._catalog;
    const QString shownOn = _state.platform();
    const QString query = _search.trimmed().toLower();
    QList<PaletteGroup> groups;
    if (query.isEmpty()) {
        for (const CatalogGroup &group : catalog.groups()) {
            QList<CatalogComponent> offered = catalog.forGroup(group.key, shownOn);
            if (!offered.isEmpty())
                groups.append({group, std::move(offered)});
        }
        return groups;
    }
    // A search ignores group borders; a component without skins is offered on every platform.
    PaletteGroup found;
    for (const CatalogComponent &component : catalog.all())
        if ((component.skins.isEmpty() || component.skins.contains(shownOn)) && component.matches(query))
            found.components.append(component);
    if (!found.components.isEmpty())
        groups.append(found);
    return groups;
}
