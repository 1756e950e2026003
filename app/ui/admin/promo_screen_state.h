#pragma once

#include "services/admin/promo_tools.h"
#include "core/json.h"
#include "core/notifier.h"
#include "models.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class PromoService;

// What the brief dialog returns; `note` is empty for a new variant.
struct PromoBrief {
    QString brief;
    QString purpose = QStringLiteral("training");
    QString orientation = QStringLiteral("horizontal");
    QString note;
};

// The section "Промо": a version's presentation and video variants, the builds on this computer and
// the programs they need.
class PromoScreenState : public Notifier {
    Q_OBJECT
public:
    // The questions the screen asks; the view installs them, tests script them.
    struct Dialogs {
        std::function<QCoro::Task<std::optional<PromoBrief>>(QString kind, QString label)> brief;
        std::function<QCoro::Task<std::optional<QString>>(QString title)> note;
        std::function<QCoro::Task<bool>(QString label)> cleanup;
        // Hands a file to the system.
        std::function<void(QString path)> open;
    };

    explicit PromoScreenState(Project project, QObject *parent = nullptr);
    ~PromoScreenState() override;

    void setDialogs(Dialogs dialogs) { _dialogs = std::move(dialogs); }
    // The first load and the tools check, side by side.
    void start();
    // One load 600 ms after the last of a burst of calls.
    void scheduleLoad();
    QCoro::Task<void> load();
    QCoro::Task<void> _checkTools();
    // What lies in the shown version's promo folder, read off the UI thread.
    QCoro::Task<void> _scanFolder();
    // The screen is going: replies after this change nothing.
    void dispose();

    const Project &project() const { return _project; }
    PromoService &promo() const;
    const QList<Json> &versions() const { return _versions; }
    const QList<PromoTool> &tools() const { return _tools; }
    const QString &selected() const { return _selected; }
    const QString &error() const { return _error; }
    const QString &message() const { return _message; }
    bool loading() const { return _loading; }
    int loadCount() const { return _loadCount; }
    bool reloadPending() const { return _reloadTimer.isActive(); }

    void select(const QString &id);
    std::optional<Json> version() const;
    QString label() const;
    // The version's promo folder, "" without a project folder or version.
    QString folder() const;
    bool folderExists() const;
    // The last scan of the folder is of the version shown.
    bool scanned() const { return _scanned == folder(); }
    QList<PromoTool> missing(const QString &kind) const;

    QList<Json> _variants(const QString &kind) const;
    int _nextVariant(const QString &kind) const;
    // A new variant without `base`, a rework of it with one.
    QCoro::Task<void> _build(QString kind, std::optional<Json> base);
    QCoro::Task<void> _open(Json variant, QString kind);
    // Awaits `work`: true once it is done and the screen is still shown; a failure goes to the error line.
    QCoro::Task<bool> _attempt(QCoro::Task<void> work);
    QCoro::Task<void> _toggleAccepted(Json variant);
    QCoro::Task<void> _cleanup(QString label);

    static QString artifactKind(const QString &kind);
    // "Вариант 2 · 1,2 МБ · принят · note…".
    static QString variantLine(const Json &variant, const QString &kind);
    // The copy in the temporary folder for a variant that is not here.
    static QString downloadPath(const Json &variant, const QString &kind);

private:
    bool _gone() const { return _disposed; }
    void _scanSoon();

    Project _project;
    Dialogs _dialogs;
    QList<Json> _versions;
    QList<PromoTool> _tools;
    QString _selected;
    QString _error;
    QString _message;
    bool _loading = true;
    bool _disposed = false;
    int _loadCount = 0;
    QTimer _reloadTimer;
    // The last scan: the folder it was of, whether it is there and each kind's file names.
    QString _scanned;
    bool _folderThere = false;
    QMap<QString, QSet<QString>> _files;
    quint64 _scans = 0;
};
