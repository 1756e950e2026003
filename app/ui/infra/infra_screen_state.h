#pragma once

#include "ui/infra/infra_screen_state_builds.h"
#include "core/json.h"
#include "core/notifier.h"
#include "models.h"
#include "services/projects/pod_downloads.h"
#include "ui/infra/infra_screen_state_components.h"
#include "ui/infra/infra_screen_state_deploy.h"
#include "ui/infra/infra_screen_state_domains.h"
#include "ui/infra/infra_screen_state_errors.h"
#include "ui/infra/infra_screen_state_files.h"
#include "ui/infra/infra_screen_state_jobs.h"
#include "ui/infra/infra_screen_state_record.h"
#include "ui/infra/infra_screen_state_repo.h"
#include "ui/infra/infra_screen_state_services.h"

#include <QHash>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AppSettings;
class LocalEnvPanelState;

// The project's deployment on the platform's cluster, per environment, as the infrastructure tab shows
// and edits it: a façade over one part per card, each with its record and actions (`deploy()`,
// `components()`, `domains()`, `builds()`, `errors()`, `services()`, `jobs()`, `files()`, `repo()`).
// It keeps the chosen environment, the loads and the one action runner with its strips that every card
// shares. The rights only choose what is shown; every write is the platform's to allow. The chosen
// environment is remembered in the setting "infra_section"; a running build is polled every 5 s.
class InfraScreenState : public Notifier {
    Q_OBJECT
public:
    // The dialogs the state asks the view for; each gives nothing when it was cancelled.
    struct Ui {
        std::function<QCoro::Task<bool>(QString title, QString text)> confirm;
        std::function<QCoro::Task<std::optional<QString>>(QString manifest)> editManifest;
        std::function<QCoro::Task<std::optional<InfraComponents::ComponentDraft>>(InfraComponents::ComponentDraft draft, bool isNew)>
            editComponent;
        std::function<QCoro::Task<std::optional<InfraDomains::DomainDraft>>(InfraDomains::DomainDraft draft)> addDomain;
        std::function<QCoro::Task<std::optional<InfraJobs::JobDraft>>(InfraJobs::JobDraft draft, bool isNew)> editJob;
        // Shows the run's console and ends when it closes.
        std::function<QCoro::Task<void>(QString projectId, Json run)> openConsole;
        std::function<QCoro::Task<std::optional<QString>>()> pickFile;
        // The access dialog for the outside host of `url`; ends when it closes.
        std::function<QCoro::Task<void>(QString url)> gitAccess;
        // Shows a new personal git token once with its clone command; `problem` says why it was not kept.
        std::function<QCoro::Task<void>(QString token, QString command, QString problem)> showGitToken;
    };
    // What the state reads besides the platform; the view passes `global()`.
    struct Services {
        AppSettings *settings = nullptr;
        PodDownloads *downloads = nullptr;
        // Where downloaded data files land.
        QString downloadsFolder;
        static Services global();
    };

    InfraScreenState(Project project, Json membership, Ui ui, Services services, QObject *parent = nullptr);
    ~InfraScreenState() override;

    // Starts the first load and listens to the downloads registry; `dispose` stops both.
    void start();
    void dispose();

    const Project &project() const { return _project; }
    const QString &env() const { return _env; }
    const QString &error() const { return _error; }
    const QString &note() const { return _note; }
    // An answer that is no success (a DNS check whose records are wrong): the amber strip.
    const QString &warning() const { return _warning; }
    bool loaded() const { return _loaded; }
    bool busy(const QString &key) const { return _busy.value(key) > 0; }
    bool anyBusy() const { return !_busy.isEmpty(); }

    bool canEdit() const;
    bool isAdmin() const;

    // The local environment panel's state, to reload it from the header.
    void setLocalPanel(LocalEnvPanelState *panel);

    QCoro::Task<void> load();
    QCoro::Task<void> chooseEnv(QString env);
    void showLocal();
    QCoro::Task<void> refresh();

    // The remembered environment of a stored value: "dev" and "prod" as they are, anything else "local".
    static QString envOf(const QString &stored);

    // The infrastructure and manifest cards (`InfraDeploy`).
    InfraDeploy &deploy() { return _deploy; }
    const InfraDeploy &deploy() const { return _deploy; }
    // The components card (`InfraComponents`).
    InfraComponents &components() { return _components; }
    const InfraComponents &components() const { return _components; }
    // The domains card (`InfraDomains`).
    InfraDomains &domains() { return _domains; }
    const InfraDomains &domains() const { return _domains; }
    // The builds card and its poll (`InfraBuilds`).
    InfraBuilds &builds() { return _builds; }
    const InfraBuilds &builds() const { return _builds; }
    // The server errors card (`InfraErrors`).
    InfraErrors &errors() { return _errors; }
    const InfraErrors &errors() const { return _errors; }
    // The chosen environment's services card (`InfraServices`).
    InfraServices &services() { return _clusterServices; }
    const InfraServices &services() const { return _clusterServices; }
    // The jobs card (`InfraJobs`).
    InfraJobs &jobs() { return _jobs; }
    const InfraJobs &jobs() const { return _jobs; }
    // The chosen environment's data-files card (`InfraFiles`).
    InfraFiles &files() { return _files; }
    const InfraFiles &files() const { return _files; }
    // The repository card (`InfraRepo`).
    InfraRepo &repo() { return _repo; }
    const InfraRepo &repo() const { return _repo; }

Q_SIGNALS:
    // The downloads registry changed: the files card follows it row by row.
    void downloadsChanged();

private:
    friend class InfraBuilds;
    friend class InfraComponents;
    friend class InfraDeploy;
    friend class InfraDomains;
    friend class InfraErrors;
    friend class InfraFiles;
    friend class InfraJobs;
    friend class InfraRepo;
    friend class InfraServices;

    // The cards' records, each read on its own.
    enum class Field { deploy, components, domains, builds, jobs, repo, errors, services, files };
    using Loader = std::function<QCoro::Task<Json>()>;
    using Action = std::function<QCoro::Task<void>()>;

    QString _savedEnv() const;
    void _rememberEnv(const QString &env);
    Loader _loader(Field field) const;
    InfraRecord &_record(Field field);
    QCoro::Task<void> _read(Field field);
    // A reply of an action: newer than any read still under way.
    void _storeNewest(Field field, Json value);
    // True when the action succeeded.
    QCoro::Task<bool> _run(QString key, Action action, QString note = {});
    QCoro::Task<bool> _confirm(QString title, QString text);

    Project _project;
    Json _membership;
    Ui _ui;
    Services _services;

    QString _env;
    QPointer<LocalEnvPanelState> _localKey;
    QString _error;
    QString _note;
    QString _warning;
    // Keys of the actions under way, each with how many run: one ending leaves the others busy.
    QHash<QString, int> _busy;
    bool _loaded = false;
    bool _disposed = false;

    InfraDeploy _deploy{*this};
    InfraComponents _components{*this};
    InfraDomains _domains{*this};
    InfraBuilds _builds{*this};
    InfraErrors _errors{*this};
    InfraServices _clusterServices{*this};
    InfraJobs _jobs{*this};
    InfraFiles _files{*this};
    InfraRepo _repo{*this};
};
