/*
 * Keeps two registries of widget factories, one keyed by tab and one by screen part, and builds a
 * section by looking up its key.
 */
#include "ui/projects/project_sections.h"

#include <map>

namespace {

template<typename Key>
std::map<Key, ProjectSections::Factory> &factories()
{
    // Created on first use, so registration does not depend on static initialisation order; each
    // Key type has its own map.
    static std::map<Key, ProjectSections::Factory> registered;
    return registered;
}

template<typename Key>
QWidget *created(Key key, const ProjectSectionContext &context)
{
    const auto found = factories<Key>().find(key);
    // An empty factory counts as unregistered, since calling an empty std::function throws.
    return found != factories<Key>().end() && found->second ? found->second(context) : nullptr;
}

} // namespace

// Adding a key again replaces its factory.
void ProjectSections::add(ProjectTab tab, Factory factory) { factories<ProjectTab>()[tab] = std::move(factory); }
void ProjectSections::add(ProjectPart part, Factory factory) { factories<ProjectPart>()[part] = std::move(factory); }
void ProjectSections::remove(ProjectTab tab) { factories<ProjectTab>().erase(tab); }
void ProjectSections::remove(ProjectPart part) { factories<ProjectPart>().erase(part); }

QWidget *ProjectSections::create(ProjectTab tab, const ProjectSectionContext &context) { return created(tab, context); }
QWidget *ProjectSections::create(ProjectPart part, const ProjectSectionContext &context) { return created(part, context); }
