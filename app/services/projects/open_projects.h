#pragma once

#include "core/notifier.h"
#include "models.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class AppSettings;

// The project tabs the signed-in account has open, in order, and the tab shown (0 = the projects list,
// k = the k-th project tab). Kept per account in the settings; pruned by every loaded project list.
class OpenProjects : public Notifier {
    Q_OBJECT
public:
    static OpenProjects &instance();

    void load(AppSettings *settings);
    void restore(const QList<Project> &projects);
    void open(const Project &project);
    void close(const QString &projectId);
    void rename(const QString &projectId, const QString &name);
    // Positions among the project tabs, from 0; `to` is where the tab ends up.
    void reorder(int from, int to);
    void setActive(int index);

    std::optional<Project> find(const QString &idOrSlug) const;
    bool isOpen(const QString &projectId) const;
    QList<Project> projects() const { return _tabs; }
    int activeIndex() const;
    std::optional<Project> activeProject() const;

private:
    using Notifier::Notifier;
    int indexOf(const QString &projectId) const;
    void persist();

    QList<Project> _tabs;
    int _active = 0;
    AppSettings *_settings = nullptr;
    QString _scope;
    QStringList _pending;
    QList<Project> _known;
};
