#pragma once

#include "ui/designs/design_brief_dialog_state_editor.h"
#include "core/json.h"
#include "core/notifier.h"
#include "models.h"
#include "ui/designs/design_brief_dialog_state_refs.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// What the user said of a picture added as a reference.
struct RefChoice {
    QString kind = QStringLiteral("example"); // "example", "logo" or "generated"
    QString note;
};

// The design brief dialog's data and actions: the brief as read, the steps and the save; a façade over
// the editor (words, shared brief, customer approval, tokens, the AI proposal) and the references.
class BriefDialogState : public Notifier {
    Q_OBJECT
public:
    enum Step { words = 0, examples = 1, palette = 2, summary = 3 };

    // What the state asks of the world; the view passes `global()` with its own kind dialog.
    struct Services {
        // A picture's path: a new screenshot or a picked file; none when there is none.
        std::function<QCoro::Task<std::optional<QString>>(bool screenshot)> picture;
        // The kind and note of a picture; none when the user cancels.
        std::function<QCoro::Task<std::optional<RefChoice>>(QString path)> askKind;
        std::function<QCoro::Task<Json>(Project project, QString componentId, Json brief, QString words)> propose;
        QString thumbsDir; // where the references' pictures are kept between dialogs
        static Services global();
    };

    BriefDialogState(Project project, QString componentId, QString componentName, QList<Json> components, Services services,
                     QObject *parent = nullptr);

    const Project &project() const { return _project; }
    const QString &componentId() const { return _componentId; }
    const QString &componentName() const { return _componentName; }
    const QList<Json> &components() const { return _components; }
    const Json &brief() const { return _brief; }
    bool loading() const { return _loading; }
    bool busy() const { return _busy; }
    const QString &error() const { return _error; }
    // The brief could not be read: the defaults are never saved over it; `_load` tries again.
    bool loadFailed() const { return _loadFailed; }
    int step() const { return _step; }
    const QMap<QString, Json> &briefs() const { return _briefs; }
    bool briefsLoaded() const { return _briefsLoaded; }

    BriefDialogEditor &editor() { return _editor; }
    const BriefDialogEditor &editor() const { return _editor; }
    BriefDialogRefs &references() { return _references; }
    const BriefDialogRefs &references() const { return _references; }

    QList<Step> steps() const;
    int position() const;
    static QString stepName(Step step);
    static QString stepTitle(Step step);
    QList<Json> _sources() const;
    bool _designed(const QString &componentId) const;
    bool canSave() const;

    void next();
    void back();

    QCoro::Task<void> _load();
    // True when the brief was saved.
    QCoro::Task<bool> _save();

private:
    friend class BriefDialogEditor;
    friend class BriefDialogRefs;

    QCoro::Task<bool> _run(std::function<QCoro::Task<void>()> action);
    void notify() { notifyChanged(); }

    Project _project;
    QString _componentId;
    QString _componentName;
    QList<Json> _components;
    Services _services;
    Json _brief = Json::object();
    bool _loading = true;
    bool _busy = false;
    QString _error;
    bool _loadFailed = false;
    int _step = words;
    QMap<QString, Json> _briefs;
    bool _briefsLoaded = false;
    BriefDialogEditor _editor{*this};
    BriefDialogRefs _references{*this};
};
