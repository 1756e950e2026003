#pragma once

#include "core/json.h"
#include "core/notifier.h"
#include "models.h"
#include "ui/designs/brief_tokens.h"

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

// The design brief dialog's data and actions: the brief as read, the editor (words, shared brief,
// customer approval, tokens), the references and their pictures, the AI proposal and the save.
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
    bool proposing() const { return _proposing; }
    const QString &error() const { return _error; }
    // The brief could not be read: the defaults are never saved over it; `_load` tries again.
    bool loadFailed() const { return _loadFailed; }
    int step() const { return _step; }
    const QString &description() const { return _description; }
    const QString &briefMd() const { return _briefMd; }
    const QString &sameAs() const { return _sameAs; }
    bool clientReview() const { return _clientReview; }
    const BriefTokens &tokens() const { return _tokens; }
    const QList<Json> &palettes() const { return _palettes; }
    const QString &proposeNote() const { return _proposeNote; }
    const QMap<QString, Json> &briefs() const { return _briefs; }
    bool briefsLoaded() const { return _briefsLoaded; }
    const QMap<QString, QString> &thumbs() const { return _thumbs; }
    // The references' pictures, decoded and cut to their cards off the UI thread; by reference id.
    const QMap<QString, QImage> &pictures() const { return _pictures; }
    // A picture file's image for the view: read through the file layer, cropped to cover `size` at twice
    // its pixels (or scaled to fit it when `cover` is false); null when it is no picture. Off the UI thread.
    static QImage pictureOf(const QString &path, QSize size, bool cover);
    // Grows whenever the state itself rewrote the texts of the editor (a read, a proposal, a palette):
    // the view copies them into its fields only then, never under the user's typing.
    int textsVersion() const { return _textsVersion; }

    QList<Step> steps() const;
    int position() const;
    static QString stepName(Step step);
    static QString stepTitle(Step step);
    QList<Json> _refs() const;
    QList<Json> _sources() const;
    bool _designed(const QString &componentId) const;
    bool canSave() const;
    // The summary's line of an own brief.
    QString summaryLine() const;

    // Edits from the view.
    void setDescription(const QString &text) { _description = text; }
    void setBriefMd(const QString &text) { _briefMd = text; }
    void setColor(const QString &key, const QString &text);
    void setHeadingFont(const QString &stack);
    void setBodyFont(const QString &stack);
    void setRadius(double radius);
    void setTheme(const QString &theme);
    void setSameAs(const QString &componentId);
    void setClientReview(bool on);
    void applyPalette(int index);
    void next();
    void back();

    QCoro::Task<void> _load();
    QCoro::Task<void> _loadThumbs();
    QCoro::Task<void> _addRef(bool screenshot);
    QCoro::Task<void> _deleteRef(QString refId);
    QCoro::Task<void> _propose();
    // True when the brief was saved.
    QCoro::Task<bool> _save();

private:
    QCoro::Task<bool> _run(std::function<QCoro::Task<void>()> action);
    QCoro::Task<void> _reread();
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
    QString _description;
    QString _briefMd;
    QString _sameAs;
    bool _clientReview = false;
    BriefTokens _tokens;
    QList<Json> _palettes;
    bool _proposing = false;
    QString _proposeNote;
    QMap<QString, Json> _briefs;
    bool _briefsLoaded = false;
    QMap<QString, QString> _thumbs;
    QMap<QString, QImage> _pictures;
    int _textsVersion = 0;
};
