#pragma once

#include "core/notifier.h"
#include "core/serial_queue.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class PreferencesStore;

// A settings write that did not succeed; the message is ready to show.
class SettingsWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    QString message() const { return QString::fromUtf8(what()); }
};

// Token and user of an outside git host.
struct GitAccess {
    QString token;
    QString user;
};

// The one settings object: typed getters with defaults (never wait) and setters that write through one
// queue and notify `changed()` after each completed write. Flags are texts: "1" is on.
class AppSettings : public Notifier {
    Q_OBJECT
public:
    // Loads the store once; later calls return the same instance at once.
    static QCoro::Task<AppSettings *> init();
    // The loaded instance, or nullptr before `init` finished.
    static AppSettings *instance();
    // Tests only: forgets the instance so that the next `init` loads the store again.
    static void dispose();

    // The declared keys and their forms (app_settings_keys.h).
    enum class Scope;
    enum class Form;
    struct Key;

    // Raw access; credential keys are sealed and unsealed here.
    QString _get(const QString &key, const QString &fallback = {}) const;
    bool _has(const QString &key) const;
    QCoro::Task<void> _set(QString key, QString value, bool confirm = false);
    // Queues a job; jobs run one at a time in call order, and each caller gets its own job's outcome.
    // When the queue is idle the job starts inside this call.
    template<typename T>
    QCoro::Task<T> _write(std::function<QCoro::Task<T>()> job)
    {
        return _writes.run(std::move(job));
    }

    // Scopes.
    QString tabsScope() const;
    QString agentScope() const;
    QString developerSkillsAccount() const;
    QString deviceId();

    // Connection and login.
    QString serverUrl() const;
    QCoro::Task<void> setServerUrl(QString value);
    QString benchUrl() const;
    QCoro::Task<void> setBenchUrl(QString value);
    bool benchVisible() const;
    QCoro::Task<void> setBenchVisible(bool on);
    QString token() const;
    QCoro::Task<void> setToken(QString value);
    QString userId() const;
    QCoro::Task<void> setUserId(QString value);
    QString userName() const;
    QCoro::Task<void> setUserName(QString value);
    QString userEmail() const;
    QCoro::Task<void> setUserEmail(QString value);
    QCoro::Task<void> logout();

    // Account state (scoped).
    QStringList openProjectIds() const;
    QCoro::Task<void> setOpenProjectIds(QStringList ids);
    int activeProjectTab() const;
    QCoro::Task<void> setActiveProjectTab(int index);
    QString expressActions() const;
    QCoro::Task<void> setExpressActions(QString value);
    QString gitToken() const;
    QCoro::Task<void> setGitToken(QString value);
    QString agentResumeJobs() const;
    QCoro::Task<void> setAgentResumeJobs(QString value);
    QString agentResumeJobsIn(const QString &scope) const;
    // The same, read again from the store: what another copy of the program wrote counts too.
    QString agentResumeJobsStoredIn(const QString &scope);
    QCoro::Task<void> setAgentResumeJobsIn(QString scope, QString value);
    bool developmentPaused(const QString &projectId) const;
    QCoro::Task<void> setDevelopmentPaused(QString projectId, bool paused);
    QString developerSkillsRevision() const;
    QCoro::Task<void> setDeveloperSkillsRevision(QString value);
    QString developerSkillsOwner() const;
    QCoro::Task<void> setDeveloperSkillsOwner(QString value);
    QString trelkModelBase() const;
    QString trelkModelDefault() const;
    QString trelkModelUrl() const;
    QCoro::Task<void> setTrelkModelBase(QString value);
    // The platform-model address the user allowed the sign-in token to go to although it is neither
    // https nor the platform's own origin; one per platform server.
    QString trelkModelTrusted() const;
    QCoro::Task<void> setTrelkModelTrusted(QString value);

    // Projects and notices.
    QString syncDir(const QString &projectId) const;
    QStringList syncDirKeys() const;
    QCoro::Task<void> setSyncDir(QString projectId, QString dir);
    bool notifyEnabled(const QString &projectId, const QString &kind) const;
    QCoro::Task<void> setNotifyEnabled(QString projectId, QString kind, bool on);
    bool notificationsOff() const;
    QCoro::Task<void> setNotificationsOff(bool on);
    QString noticeHistory() const;
    QCoro::Task<void> setNoticeHistory(QString value);
    QString noticeCounters() const;
    QCoro::Task<void> setNoticeCounters(QString value);
    QString noticeFilter() const;
    QCoro::Task<void> setNoticeFilter(QString value);

    // AI engines, agents and models.
    QString codingEngine() const;
    QCoro::Task<void> setCodingEngine(QString value);
    QString mockupEngine() const;
    QCoro::Task<void> setMockupEngine(QString value);
    QString imageEngine() const;
    QCoro::Task<void> setImageEngine(QString value);
    QString docsEngine() const;
    QCoro::Task<void> setDocsEngine(QString engine);
    bool aiTableOn() const;
    QSet<QString> aiTableLocal() const;
    QCoro::Task<void> setAiTable(QStringList names);
    QString agentCli() const;
    QCoro::Task<void> setAgentCli(QString value);
    QString agentPath() const;
    QCoro::Task<void> setAgentPath(QString value);
    QString codexPath() const;
    QCoro::Task<void> setCodexPath(QString value);
    QString kimiPath() const;
    QCoro::Task<void> setKimiPath(QString value);
    // The hashes of the ".mcp.json" files whose command servers the user let agents start (a JSON list).
    QString mcpApproved() const;
    QCoro::Task<void> setMcpApproved(QString value);
    QString agentModel() const;
    QCoro::Task<void> setAgentModel(QString value);
    QString agentEffort() const;
    QCoro::Task<void> setAgentEffort(QString value);
    QString codexEffort() const;
    QCoro::Task<void> setCodexEffort(QString value);
    QString kimiModel() const;
    QCoro::Task<void> setKimiModel(QString value);
    QString mockupCodexModel() const;
    QCoro::Task<void> setMockupCodexModel(QString value);
    QString expressModel() const;
    QCoro::Task<void> setExpressModel(QString value);
    QString expressEffort() const;
    QCoro::Task<void> setExpressEffort(QString value);
    int expressContextK() const;
    QCoro::Task<void> setExpressContextK(int k);
    QString tuneModel(const QString &work, const QString &family) const;
    QCoro::Task<void> setTuneModel(QString work, QString family, QString model);
    QString tuneEffort(const QString &work, const QString &family) const;
    QCoro::Task<void> setTuneEffort(QString work, QString family, QString effort);
    bool autoContinueLimits() const;
    QCoro::Task<void> setAutoContinueLimits(bool on);
    bool codingAllowAll() const;
    QCoro::Task<void> setCodingAllowAll(bool on);
    bool showAgentUsage(const QString &agent) const;
    QCoro::Task<void> setShowAgentUsage(QString agent, bool on);
    QString agentServerUrl() const;
    QString agentServerUrlSet() const;
    QCoro::Task<void> setAgentServerUrl(QString value);
    QString agentServerToken() const;
    QCoro::Task<void> setAgentServerToken(QString value);
    QString agentServerModel() const;
    QCoro::Task<void> setAgentServerModel(QString value);
    QString mockupApiBase() const;
    QString mockupApiBaseSet() const;
    QCoro::Task<void> setMockupApiBase(QString value);
    QString mockupApiKey() const;
    QCoro::Task<void> setMockupApiKey(QString value);
    QString mockupApiModel() const;
    QCoro::Task<void> setMockupApiModel(QString value);
    QString imageApiBase() const;
    QCoro::Task<void> setImageApiBase(QString value);
    QString imageApiKey() const;
    QCoro::Task<void> setImageApiKey(QString value);
    QString imageApiModel() const;
    QCoro::Task<void> setImageApiModel(QString value);
    QString mockupPrompt() const;
    QCoro::Task<void> setMockupPrompt(QString value);
    QString mockupRevisePrompt() const;
    QCoro::Task<void> setMockupRevisePrompt(QString value);
    QString promoVideoPrompt() const;
    QCoro::Task<void> setPromoVideoPrompt(QString value);
    QString promoPdfPrompt() const;
    QCoro::Task<void> setPromoPdfPrompt(QString value);
    QString codeReviewerModel() const;
    QCoro::Task<void> setCodeReviewerModel(QString value);
    QString workDir() const;
    QCoro::Task<void> setWorkDir(QString value);

    // Tools, speech and devices.
    QString pythonPath() const;
    QCoro::Task<void> setPythonPath(QString value);
    QString dockerPath() const;
    QCoro::Task<void> setDockerPath(QString value);
    QString whisperPath() const;
    QCoro::Task<void> setWhisperPath(QString value);
    QString whisperModel() const;
    QCoro::Task<void> setWhisperModel(QString value);
    bool serverTranscription() const;
    QCoro::Task<void> setServerTranscription(bool on);
    QString language() const;
    QCoro::Task<void> setLanguage(QString value);
    QString mainDevice() const;
    QCoro::Task<void> setMainDevice(QString value);
    QString answerDevice() const;
    QCoro::Task<void> setAnswerDevice(QString value);

    // Versions.
    QString lastVersion() const;
    QCoro::Task<void> setLastVersion(QString value);
    QString updatePending() const;
    QCoro::Task<void> setUpdatePending(QString value);
    QString lastSeenVersion() const;
    QCoro::Task<void> setLastSeenVersion(QString value);

    // Screens and outside hosts.
    bool autoSync() const;
    QCoro::Task<void> setAutoSync(bool on);
    QString calShow(const QString &scope) const;
    QCoro::Task<void> setCalShow(QString scope, QString value);
    QString infraSection() const;
    QCoro::Task<void> setInfraSection(QString value);
    QString exportDir() const;
    QCoro::Task<void> setExportDir(QString value);
    std::optional<GitAccess> gitAccessFor(const QString &host) const;
    QCoro::Task<void> setGitAccess(QString host, QString user, QString token);
    // The token of every outside host, for masking.
    QStringList gitAccessTokens() const;

    // The old and new addresses of a test bench that moved; followed once at every start.
    static const QHash<QString, QString> &movedBenches();

private:
    explicit AppSettings(std::unique_ptr<PreferencesStore> prefs);
    ~AppSettings() override;

    void _followMovedBench();
    QString serverOrDefault() const;
    bool flag(const QString &key, bool fallback) const;
    // The stored name of a declared key: its scope, then the item (a project, an agent) if any.
    QString keyName(Key key, const QString &item = {}) const;
    // The same under a given scope instead of the current one.
    QString keyNameIn(Key key, const QString &scope, const QString &item = {}) const;
    QString read(Key key, const QString &item = {}) const;
    bool readFlag(Key key, const QString &item = {}) const;
    // Writes a declared key in its form as one queued job, then notifies.
    QCoro::Task<void> write(Key key, QVariant value, QString item = {}, std::optional<QString> scope = std::nullopt);
    // Writes a value of any store type as one queued job; throws when the store fails it.
    QCoro::Task<void> storeValue(QString key, QVariant value);
    void writeNow(const QString &key, const QVariant &value, bool confirm);
    // A value kept per tab scope; until the scoped key is first written, the older unscoped key holds it.
    QVariant scopedValue(Key key) const;
    QCoro::Task<void> setScopedValue(Key key, QVariant value);

    std::unique_ptr<PreferencesStore> _prefs;
    SerialQueue _writes;
    QString _deviceId;
    // Sealed text -> plain text, so that reading a credential does not unseal it every time.
    mutable QHash<QString, QString> _unsealed;
};
