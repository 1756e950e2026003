#include "ui/projects/project_sections.h"

#include <QHash>

namespace {

QHash<QString, ProjectSections::Factory> &factories()
{
    static QHash<QString, ProjectSections::Factory> registered;
    return registered;
}

} // namespace

void ProjectSections::add(const QString &key, Factory factory) { factories().insert(key, std::move(factory)); }

void ProjectSections::remove(const QString &key) { factories().remove(key); }

QWidget *ProjectSections::create(const QString &key, const ProjectSectionContext &context)
{
    const Factory factory = factories().value(key);
    return factory ? factory(context) : nullptr;
}
