#pragma once

#include "core/json.h"
#include "core/notifier.h"
#include "models.h"
#include "services/projects/pod_downloads.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <array>
#include <chrono>
#include <functional>
#include <optional>

class AppSettings;
class Poller;
class LocalEnvPanelState;

// The project's deployment on the platform's cluster, per environment, as the infrastructure tab shows
// and edits it: one JSON record per card, the chosen environment, one action runner with its strips.
// The rights only choose what is shown; every write is the platform's to allow. The chosen environment
// is remembered in the setting "infra_section"; a running build is polled every 5 s.
class InfraScreenState : public Notifier {
    Q_OBJECT
public:
    // A variable row of the component editor; a secret's value is never filled in from the platform.
    struct EnvRow {
        QString name;
        QString value;
        bool secret = false;
        QString digest;
    };
    // The component editor's fields, as texts the way the user types them.
    struct ComponentDraft {
        QString name;
        QString kind = QStringLiteral("web");
        QString sourceType = QStringLiteral("build");
        QString path = QStringLiteral(".");
        QString image;
        QString port = QStringLiteral("8080");
        QString command;
        QString cpu = QStringLiteral("1000");
        QString ram = QStringLiteral("512");
        QList<EnvRow> env;
    };
    // The "Свой домен проекта" dialog: what it offers and what the user chose.
    struct DomainDraft {
        QString host;
        QString env = QStringLiteral("prod");
        QString component;
        QStringList components;
    };
    // The job editor's fields as typed; `components` are the names it offers.
    struct JobDraft {
        QString name;
        QString component;
        QString command;
        QString timeout = QStringLiteral("45");
        QString description;
        QStringList components;
    };
    // The dialogs the state asks the view for; each gives nothing when it was cancelled.
    struct Ui {
        std::function<QCoro::Task<bool>(QString title, QString text)> confirm;
        std::function<QCoro::Task<std::optional<QString>>(QString manifest)> editManifest;
        std::function<QCoro::Task<std::optional<ComponentDraft>>(ComponentDraft draft, bool isNew)> editComponent;
        std::function<QCoro::Task<std::optional<DomainDraft>>(DomainDraft draft)> addDomain;
        std::function<QCoro::Task<std::optional<JobDraft>>(JobDraft draft, bool isNew)> editJob;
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

    // A step of the infrastructure card: its tone picks the icon and colour.
    enum class StepTone { done, pending, error, none };
    struct Step {
        QString key;
        QString label;
        StepTone tone = StepTone::none;
        QString detail;
    };

    InfraScreenState(Project project, Json membership, Ui ui, Services services, QObject *parent = nullptr);
    ~InfraScreenState() override;

    // Starts the first load and listens to the downloads registry; `dispose` stops both.
    void start();
    void dispose();

    const Project &project() const { return _project; }
    const Json &deploy() const { return _deploy; }
    const Json &components() const { return _components; }
    const Json &domains() const { return _domains; }
    const Json &builds() const { return _builds; }
    const Json &jobs() const { return _jobs; }
    const Json &repo() const { return _repo; }
    const Json &files() const { return _files; }
    const Json &errors() const { return _errors; }
    QList<Json> services() const;
    const QString &env() const { return _env; }
    const QString &filesPath() const { return _filesPath; }
    const QString &error() const { return _error; }
    const QString &note() const { return _note; }
    // An answer that is no success (a DNS check whose records are wrong): the amber strip.
    const QString &warning() const { return _warning; }
    bool loaded() const { return _loaded; }
    bool busy(const QString &key) const { return _busy.value(key) > 0; }
    bool anyBusy() const { return !_busy.isEmpty(); }
    bool exists() const;

    bool canEdit() const;
    bool isAdmin() const;

    // The local environment panel's state, to reload it from the header.
    void setLocalPanel(LocalEnvPanelState *panel);

    QCoro::Task<void> load();
    QCoro::Task<void> chooseEnv(QString env);
    void showLocal();
    QCoro::Task<void> reloadErrors();
    QCoro::Task<void> refresh();

    // The infrastructure and manifest cards.
    QList<Step> steps() const;
    static Step stepOf(const QString &key, const QString &label, const Json &step);
    bool hasManifest() const;
    QString manifestText() const;
    QCoro::Task<void> createInfra();
    QCoro::Task<void> editManifest();

    // Components.
    QList<Json> componentList() const;
    // The host of the component's domain in the chosen environment, or "".
    QString componentDomain(const Json &component) const;
    QString primaryComponent() const;
    static ComponentDraft draftOf(const Json &component);
    static Json recordOf(const ComponentDraft &draft);
    QCoro::Task<void> editComponent(int index);
    QCoro::Task<void> removeComponent(int index);
    QCoro::Task<void> saveComponents(QList<Json> list);

    // Domains.
    QList<Json> platformDomains() const;
    QList<Json> customDomains() const;
    QString dnsTarget() const;
    QCoro::Task<void> addDomain();
    QCoro::Task<void> removeDomain(QString host);
    QCoro::Task<void> checkDomain(QString host);
    // "https://" and the host, only for a plain host name; empty otherwise.
    static QUrl hostUrl(const QString &host);

    // Builds and the deployed version.
    static constexpr std::chrono::seconds buildPollInterval{5};
    bool canRunBuild(const QString &env) const;
    QCoro::Task<void> runBuild();
    bool polling() const;

    // Server errors, in the groups "dev", "prod" and "platform".
    static constexpr int shownErrorRows = 30;
    QList<Json> errorsFor(const QString &group) const;
    qint64 unseen(const QString &group) const;
    qint64 errorTotal(const QString &group) const;
    const QString &openErrors() const { return _openErrors; }
    QCoro::Task<void> toggleErrors(QString group);

    // Services of the chosen environment and the new-service form.
    static bool notManifestField(const QString &key);
    const QString &shownService() const { return _shownService; }
    // The connection string as the row shows it: masked unless it is the shown service's.
    QString shownUrl(const Json &service) const;
    void toggleShownService(const QString &name);
    void noteCopied();
    const std::optional<Json> &newService() const { return _newService; }
    const QString &newServiceError() const { return _newServiceError; }
    void askService(const QString &kind);
    void setNewServiceName(const QString &text);
    void setNewServiceSize(const QString &text);
    void setNewServiceFlag(bool on);
    void cancelNewService();
    QCoro::Task<void> createService();
    QCoro::Task<bool> saveServices(QList<Json> list);
    QCoro::Task<void> removeService(Json service);
    QCoro::Task<void> dumpService(Json service);
    QCoro::Task<void> rotateService(Json service);

    // Jobs and their runs.
    static constexpr int shownRuns = 8;
    QList<Json> jobList() const;
    QList<Json> shownRunList() const;
    bool jobsEnabled() const;
    bool canStartJob() const;
    static JobDraft jobDraftOf(const Json &job, const QStringList &components);
    static Json jobRecordOf(const JobDraft &draft);
    // "started_at" with its first "T" a space and nothing from the first ".".
    static QString runStartText(const QString &startedAt);
    // The label of a run's status; `tone` is "green", "red", "blue" or "grey".
    static QString runStatusLabel(const QString &status, QString *tone = nullptr);
    QCoro::Task<void> editJob(int index);
    QCoro::Task<void> removeJob(int index);
    QCoro::Task<void> startJob(QString name);
    QCoro::Task<void> stopJob(Json run);
    QCoro::Task<void> openConsole(Json run);

    // The data volume of the chosen environment, in the folder `filesPath()`.
    bool filesAvailable() const;
    QList<Json> fileEntries() const;
    bool filesTruncated() const;
    // Why the volume cannot be listed: the reply's error, or "Список недоступен".
    QString filesError() const;
    // The entry's path on the volume: the folder shown, "/" and the name (the name alone at the root).
    QString filePath(const QString &name) const;
    std::optional<PodDownload> downloadOf(const QString &name) const;
    // "", "1023 Б", "1.5 КБ", "1.0 МБ", "1.0 ГБ": one decimal, a point whatever the locale.
    static QString sizeText(qint64 bytes);
    // The running download's tooltip and its share done, below 0 while no length is known.
    static QString downloadProgressText(const PodDownload &download, double *share = nullptr);
    QCoro::Task<void> openFolder(QString name);
    QCoro::Task<void> goUp();
    QCoro::Task<void> uploadFile();
    QCoro::Task<void> removeFile(QString name);
    QCoro::Task<void> downloadFile(QString name);

    // The repository card.
    static QString builtInGitHost();
    bool repoExists() const;
    bool repoExternal() const;
    QString cloneUrl() const;
    QString defaultBranch() const;
    int commitCount() const;
    // The first five commits, "hash cut or padded to eight", two blanks and the subject.
    QStringList commitLines() const;
    static QString commitLine(const Json &commit);
    // The user keeps a login and token for the clone address's outside host.
    bool hasOwnGitAccess() const;
    bool mayMoveToGitea() const;
    // "git clone" with the encoded e-mail and "@" after the scheme: never the token.
    static QString cloneCommand(const QString &cloneUrl, const QString &email);
    QCoro::Task<void> createRepo();
    QCoro::Task<void> publishDocs();
    QCoro::Task<void> moveToGitea();
    QCoro::Task<void> externalAccess();
    QCoro::Task<void> gitToken();

    // The remembered environment of a stored value: "dev" and "prod" as they are, anything else "local".
    static QString envOf(const QString &stored);

private:
    enum class Field { deploy, components, domains, builds, jobs, repo, errors, services, files };
    static constexpr int fieldCount = 9;
    // Tickets of a field's reads: a reply lands only when no newer one is shown already.
    struct Slot {
        quint64 started = 0;
        quint64 shown = 0;
    };
    using Loader = std::function<QCoro::Task<Json>()>;
    using Action = std::function<QCoro::Task<void>()>;

    QString _savedEnv() const;
    void _rememberEnv(const QString &env);
    Loader _loader(Field field) const;
    QCoro::Task<void> _read(Field field);
    QCoro::Task<void> _loadFiles();
    // A reply of an action: newer than any read still under way.
    void _storeNewest(Field field, Json value);
    bool _store(Field field, quint64 ticket, Json value);
    Json &_slotValue(Field field);
    // True when the action succeeded.
    QCoro::Task<bool> _run(QString key, Action action, QString note = {});
    QCoro::Task<void> _pollBuilds();
    QCoro::Task<bool> _confirm(QString title, QString text);
    QCoro::Task<void> _saveJobs(QList<Json> list, QString note);
    void _watchBuilds();

    Project _project;
    Json _membership;
    Ui _ui;
    Services _services;

    Json _deploy = Json::object();
    Json _components = Json::object();
    Json _domains = Json::object();
    Json _builds = Json::object();
    Json _jobs = Json::object();
    Json _repo = Json::object();
    Json _files = Json::object();
    Json _servicesList = Json::array();
    Json _errors = Json::object();
    QString _env;
    QPointer<LocalEnvPanelState> _localKey;
    QString _filesPath;
    QString _error;
    QString _note;
    QString _warning;
    // Keys of the actions under way, each with how many run: one ending leaves the others busy.
    QHash<QString, int> _busy;
    bool _loaded = false;
    bool _disposed = false;
    std::array<Slot, fieldCount> _slots{};
    QString _openErrors;
    std::optional<Json> _newService;
    QString _newServiceError;
    QString _shownService;
    Poller *_buildTimer = nullptr;
    bool _buildPolling = false;
};

// Whether any environment of a builds record has a build under way.
bool buildsActive(const Json &record);
// "собирается 42%", "собирается", "в очереди" or "" for the environment's builds.
QString buildPhaseOf(const Json &record, const QString &env);
// The deployed version of an environment, as the builds card says it; "" when there is none.
QString deployedVersionText(const Json &version);
