// The accessors: one line per key from the table, and those with more to them.
#include "core/app_settings.h"

#include "core/app_settings_keys.h"
#include "core/backend.h"
#include "core/json.h"
#include "core/preferences_store.h"
#include "core/url_encoding.h"

namespace {

// Stands in for both the agent server and the mockup API address while the user has set none.
const QString localServer = QStringLiteral("http://localhost:1234");

} // namespace

// ---- accessors of one key each

#define TRELK_TEXT(getter, setter, key)                                                                                \
    QString AppSettings::getter() const { return read(keys::key); }                                                    \
    QCoro::Task<void> AppSettings::setter(QString value) { return write(keys::key, value); }
// The setter passes a bool on, and write() turns it into the stored form that the key declares, so
// getter and setter need not know whether it is kept as text or as a native bool.
#define TRELK_FLAG(getter, setter, key)                                                                                \
    bool AppSettings::getter() const { return readFlag(keys::key); }                                                   \
    QCoro::Task<void> AppSettings::setter(bool on) { return write(keys::key, on); }

// The getter's name is not always the key's: agentServerUrlSet and mockupApiBaseSet return what is
// stored, possibly empty, while agentServerUrl() and mockupApiBase() further down put a default in
// its place.
TRELK_FLAG(benchVisible, setBenchVisible, benchVisible)
TRELK_TEXT(token, setToken, token)
TRELK_TEXT(mcpApproved, setMcpApproved, mcpApproved)
TRELK_TEXT(userId, setUserId, userId)
TRELK_TEXT(userName, setUserName, userName)
TRELK_TEXT(userEmail, setUserEmail, userEmail)
TRELK_TEXT(expressActions, setExpressActions, expressActions)
TRELK_TEXT(gitToken, setGitToken, gitToken)
TRELK_TEXT(agentResumeJobs, setAgentResumeJobs, agentResumeJobs)
TRELK_TEXT(developerSkillsRevision, setDeveloperSkillsRevision, developerSkillsRevision)
TRELK_TEXT(developerSkillsOwner, setDeveloperSkillsOwner, developerSkillsOwner)
TRELK_TEXT(trelkModelBase, setTrelkModelBase, trelkModelBase)
TRELK_TEXT(trelkModelTrusted, setTrelkModelTrusted, trelkModelTrusted)
TRELK_FLAG(notificationsOff, setNotificationsOff, notificationsOff)
TRELK_TEXT(noticeHistory, setNoticeHistory, noticeHistory)
TRELK_TEXT(noticeCounters, setNoticeCounters, noticeCounters)
TRELK_TEXT(noticeFilter, setNoticeFilter, noticeFilter)
TRELK_TEXT(codingEngine, setCodingEngine, codingEngine)
TRELK_TEXT(mockupEngine, setMockupEngine, mockupEngine)
TRELK_TEXT(imageEngine, setImageEngine, imageEngine)
TRELK_TEXT(agentCli, setAgentCli, agentCli)
TRELK_TEXT(agentPath, setAgentPath, agentPath)
TRELK_TEXT(codexPath, setCodexPath, codexPath)
TRELK_TEXT(kimiPath, setKimiPath, kimiPath)
TRELK_TEXT(agentModel, setAgentModel, agentModel)
TRELK_TEXT(agentEffort, setAgentEffort, agentEffort)
TRELK_TEXT(codexEffort, setCodexEffort, codexEffort)
TRELK_TEXT(kimiModel, setKimiModel, kimiModel)
TRELK_TEXT(mockupCodexModel, setMockupCodexModel, mockupCodexModel)
TRELK_TEXT(expressModel, setExpressModel, expressModel)
TRELK_TEXT(expressEffort, setExpressEffort, expressEffort)
TRELK_FLAG(autoContinueLimits, setAutoContinueLimits, autoContinueLimits)
TRELK_FLAG(codingAllowAll, setCodingAllowAll, codingAllowAll)
TRELK_TEXT(agentServerUrlSet, setAgentServerUrl, agentServerUrl)
TRELK_TEXT(agentServerToken, setAgentServerToken, agentServerToken)
TRELK_TEXT(agentServerModel, setAgentServerModel, agentServerModel)
TRELK_TEXT(mockupApiBaseSet, setMockupApiBase, mockupApiBase)
TRELK_TEXT(mockupApiKey, setMockupApiKey, mockupApiKey)
TRELK_TEXT(mockupApiModel, setMockupApiModel, mockupApiModel)
TRELK_TEXT(imageApiBase, setImageApiBase, imageApiBase)
TRELK_TEXT(imageApiKey, setImageApiKey, imageApiKey)
TRELK_TEXT(imageApiModel, setImageApiModel, imageApiModel)
TRELK_TEXT(mockupPrompt, setMockupPrompt, mockupPrompt)
TRELK_TEXT(mockupRevisePrompt, setMockupRevisePrompt, mockupRevisePrompt)
TRELK_TEXT(promoVideoPrompt, setPromoVideoPrompt, promoVideoPrompt)
TRELK_TEXT(promoPdfPrompt, setPromoPdfPrompt, promoPdfPrompt)
TRELK_TEXT(codeReviewerModel, setCodeReviewerModel, codeReviewerModel)
TRELK_TEXT(workDir, setWorkDir, workDir)
TRELK_TEXT(pythonPath, setPythonPath, pythonPath)
TRELK_TEXT(dockerPath, setDockerPath, dockerPath)
TRELK_TEXT(whisperPath, setWhisperPath, whisperPath)
TRELK_TEXT(whisperModel, setWhisperModel, whisperModel)
TRELK_TEXT(language, setLanguage, language)
TRELK_TEXT(mainDevice, setMainDevice, mainDevice)
TRELK_TEXT(answerDevice, setAnswerDevice, answerDevice)
TRELK_TEXT(lastVersion, setLastVersion, lastVersion)
TRELK_TEXT(updatePending, setUpdatePending, updatePending)
TRELK_TEXT(lastSeenVersion, setLastSeenVersion, lastSeenVersion)
TRELK_FLAG(autoSync, setAutoSync, autoSync)
TRELK_TEXT(infraSection, setInfraSection, infraSection)
TRELK_TEXT(exportDir, setExportDir, exportDir)

#undef TRELK_TEXT
#undef TRELK_FLAG

// The continuations of another account's scope (one that was current when they were read).
QString AppSettings::agentResumeJobsIn(const QString &scope) const { return _get(keyNameIn(keys::agentResumeJobs, scope)); }

// Reloads the store before reading, unlike agentResumeJobsIn(), which answers from what is already
// loaded.
QString AppSettings::agentResumeJobsStoredIn(const QString &scope)
{
    _prefs->reload();
    return agentResumeJobsIn(scope);
}
QCoro::Task<void> AppSettings::setAgentResumeJobsIn(QString scope, QString value)
{
    // The given scope replaces the current one in write(), which builds the name with keyNameIn()
    // and an empty item. That is the name agentResumeJobsIn() reads, so the two have to stay in
    // step.
    return write(keys::agentResumeJobs, std::move(value), {}, std::move(scope));
}

// ---- accessors with more to them

QString AppSettings::serverUrl() const { return serverOrDefault(); }
QCoro::Task<void> AppSettings::setServerUrl(QString value) { return write(keys::serverUrl, value); }
// The default comes from the backends module instead of the key's declared fallback, hence _get()
// and not read().
QString AppSettings::benchUrl() const { return _get(keyName(keys::benchUrl), backends::benchAddress()); }
QCoro::Task<void> AppSettings::setBenchUrl(QString value) { return write(keys::benchUrl, value); }

// Removes the entries in one queued job, so no other queued write can land between them, and
// listeners are told once, when all are gone.
QCoro::Task<void> AppSettings::logout()
{
    QStringList gone;
    // These are bare names without a scope. Tabs saved under an account's scoped name are
    // therefore kept, and scopedValue() finds them again when the same server and email are back.
    for (const Key *key : {&keys::token, &keys::userEmail, &keys::userName, &keys::openProjects, &keys::activeProjectTab})
        gone << QLatin1String(key->name);
    QCoro::Task<bool> writing = _write<bool>([this, gone] {
        for (const QString &key : gone)
            _prefs->remove(key);
        return finished();
    });
    co_await std::move(writing);
    notifyChanged();
}

// Reads the store directly, as the values are a string list and a number that _get() would flatten
// to text. Presence decides, not content: an empty list saved under the scoped name still hides
// the old unscoped one.
QVariant AppSettings::scopedValue(Key key) const
{
    const QString scoped = keyName(key);
    return _prefs->value(_has(scoped) ? scoped : QLatin1String(key.name));
}

QCoro::Task<void> AppSettings::setScopedValue(Key key, QVariant value)
{
    // Both names are worked out before queueing, so the job writes to the account that was current
    // at the call.
    const QString scoped = keyName(key);
    const QString old = QLatin1String(key.name);
    QCoro::Task<bool> writing = _write<bool>([this, old, scoped, value] {
        writeNow(scoped, value, false);
        // The old entry goes in the same job, after the scoped value is written. From then on an
        // account with no scoped entry of its own no longer inherits the old value.
        _prefs->remove(old);
        return finished();
    });
    co_await std::move(writing);
    notifyChanged();
}

// Until the scoped key of the open tabs is first written, the older unscoped key holds them.
QStringList AppSettings::openProjectIds() const { return scopedValue(keys::openProjects).toStringList(); }
QCoro::Task<void> AppSettings::setOpenProjectIds(QStringList ids) { return setScopedValue(keys::openProjects, ids); }
int AppSettings::activeProjectTab() const { return scopedValue(keys::activeProjectTab).toInt(); }
QCoro::Task<void> AppSettings::setActiveProjectTab(int index) { return setScopedValue(keys::activeProjectTab, index); }

bool AppSettings::developmentPaused(const QString &projectId) const
{
    // The "@" starts the item because keyName() adds no separator of its own. The setter below has
    // to build the same item.
    return readFlag(keys::developmentPaused, QLatin1Char('@') + projectId);
}
QCoro::Task<void> AppSettings::setDevelopmentPaused(QString projectId, bool paused)
{
    return write(keys::developmentPaused, paused, QLatin1Char('@') + projectId);
}
QString AppSettings::trelkModelDefault() const
{
    // Trailing slashes are removed first, so a server address stored with one does not give a
    // double slash before "api".
    return url::withoutTrailingSlashes(serverOrDefault().trimmed()) + QStringLiteral("/api/llm/v1");
}
QString AppSettings::trelkModelUrl() const
{
    const QString base = trelkModelBase();
    // An empty stored address counts as not set, so saving an empty text brings back the default
    // that follows the current server.
    return base.isEmpty() ? trelkModelDefault() : base;
}

QString AppSettings::syncDir(const QString &projectId) const { return read(keys::syncDir, projectId); }
// Recovers the project ids from the stored names by cutting off the key's name: for a key named
// "dir", the entry "dir42" gives "42". Another key whose name began with the same text would be
// taken for a project, so new key names have to avoid that prefix.
QStringList AppSettings::syncDirKeys() const
{
    const QString prefix = QLatin1String(keys::syncDir.name);
    QStringList ids;
    for (const QString &key : _prefs->keys())
        if (key.startsWith(prefix) && !_get(key).isEmpty())
            ids << key.mid(prefix.size());
    return ids;
}
QCoro::Task<void> AppSettings::setSyncDir(QString projectId, QString dir) { return write(keys::syncDir, dir, projectId); }
bool AppSettings::notifyEnabled(const QString &projectId, const QString &kind) const
{
    // Project and kind are joined by "_" into one item, such as "42_mail" for project "42" and
    // kind "mail". setNotifyEnabled() has to join them the same way.
    return readFlag(keys::notify, projectId + QLatin1Char('_') + kind);
}
QCoro::Task<void> AppSettings::setNotifyEnabled(QString projectId, QString kind, bool on)
{
    return write(keys::notify, on, projectId + QLatin1Char('_') + kind);
}

QString AppSettings::docsEngine() const { return read(keys::docsEngine); }
QCoro::Task<void> AppSettings::setDocsEngine(QString engine)
{
    // Choosing one engine also turns the table off. These are two queued jobs with a notification
    // after each, so a listener can see the new engine while the table is still on. If the first
    // write throws, the second is not started.
    QCoro::Task<void> engineWrite = write(keys::docsEngine, engine);
    co_await std::move(engineWrite);
    QCoro::Task<void> tableWrite = write(keys::aiTableOn, false);
    co_await std::move(tableWrite);
}
bool AppSettings::aiTableOn() const { return readFlag(keys::aiTableOn); }
QSet<QString> AppSettings::aiTableLocal() const
{
    QSet<QString> names;
    // Blank pieces are dropped and the rest trimmed, so "a, ,b" gives the names a and b. An empty
    // text splits into one empty piece and gives an empty set.
    for (const QString &piece : read(keys::aiTableLocal).split(QLatin1Char(',')))
        if (!piece.trimmed().isEmpty())
            names.insert(piece.trimmed());
    return names;
}
QCoro::Task<void> AppSettings::setAiTable(QStringList names)
{
    // Sorting makes the stored text independent of the order given: b, a, b is saved as "a,b". A
    // name must not contain a comma, because aiTableLocal() splits on it.
    names.sort();
    names.removeDuplicates();
    QCoro::Task<void> localWrite = write(keys::aiTableLocal, names.join(QLatin1Char(',')));
    co_await std::move(localWrite);
    // Written with write() and not setDocsEngine(), which would turn the table off as well.
    QCoro::Task<void> engineWrite = write(keys::docsEngine, QStringLiteral("trelk"));
    co_await std::move(engineWrite);
    // The flag goes last, so a listener that sees the table turned on by this call finds its list
    // and engine already stored. A failure in an earlier write leaves the flag as it was.
    QCoro::Task<void> tableWrite = write(keys::aiTableOn, true);
    co_await std::move(tableWrite);
}

int AppSettings::expressContextK() const
{
    bool ok = false;
    const int k = read(keys::expressContextK).toInt(&ok);
    // Text that is not a whole number, an empty one included, gives the declared fallback. A
    // stored "0" parses and is returned as 0.
    return ok ? k : QString::fromUtf8(keys::expressContextK.fallback).toInt();
}
QCoro::Task<void> AppSettings::setExpressContextK(int k) { return write(keys::expressContextK, k); }

QString AppSettings::tuneModel(const QString &work, const QString &family) const
{
    // Work and family together form the item, so each pair has its own entry. The setter, and the
    // effort accessors under their own key, join them in the same way.
    return read(keys::tuneModel, work + QLatin1Char('@') + family);
}
QCoro::Task<void> AppSettings::setTuneModel(QString work, QString family, QString model)
{
    return write(keys::tuneModel, model, work + QLatin1Char('@') + family);
}
QString AppSettings::tuneEffort(const QString &work, const QString &family) const
{
    return read(keys::tuneEffort, work + QLatin1Char('@') + family);
}
QCoro::Task<void> AppSettings::setTuneEffort(QString work, QString family, QString effort)
{
    return write(keys::tuneEffort, effort, work + QLatin1Char('@') + family);
}

bool AppSettings::showAgentUsage(const QString &agent) const { return readFlag(keys::showAgentUsage, agent); }
QCoro::Task<void> AppSettings::setShowAgentUsage(QString agent, bool on) { return write(keys::showAgentUsage, on, agent); }

QString AppSettings::agentServerUrl() const
{
    const QString stored = agentServerUrlSet();
    // Callers that must tell an address the user set from this default use agentServerUrlSet().
    return stored.isEmpty() ? localServer : stored;
}
QString AppSettings::mockupApiBase() const
{
    const QString stored = mockupApiBaseSet();
    // "/v1" is added to the default alone. A stored address is used as it stands, so it has to
    // include any such path itself.
    return stored.isEmpty() ? localServer + QStringLiteral("/v1") : stored;
}

// The choice is kept as a word, not as a flag text: "server" means on, and anything else that is
// read means off.
bool AppSettings::serverTranscription() const { return read(keys::interviewStt) == QLatin1String("server"); }
QCoro::Task<void> AppSettings::setServerTranscription(bool on)
{
    return write(keys::interviewStt, on ? QStringLiteral("server") : QStringLiteral("local"));
}

// `scope` is passed as the item, so it is added to the end of the key's name and does not replace
// the scope the key declares.
QString AppSettings::calShow(const QString &scope) const { return read(keys::calShow, scope); }
QCoro::Task<void> AppSettings::setCalShow(QString scope, QString value) { return write(keys::calShow, value, scope); }

namespace {

// Gives an empty object for text that does not parse or is not a JSON object, so callers can look
// up and iterate without checking the shape first.
Json gitAccessTable(const QString &text)
{
    auto table = json::parse(text.toUtf8());
    return table && table->is_object() ? *table : Json::object();
}

} // namespace

std::optional<GitAccess> AppSettings::gitAccessFor(const QString &host) const
{
    const auto table = gitAccessTable(read(keys::gitAccess));
    // Hosts are looked up in lower case, as setGitAccess() stores them, so "Git.Local" and
    // "git.local" are one entry.
    const auto entry = table.find(host.toLower().toStdString());
    if (entry == table.end() || !entry->is_object())
        return std::nullopt;
    GitAccess access{json::text(*entry, "token"), json::text(*entry, "user")};
    // An entry without a token counts as no access. An empty user is let through, so callers have
    // to be ready for it.
    if (access.token.isEmpty())
        return std::nullopt;
    return access;
}

QStringList AppSettings::gitAccessTokens() const
{
    QStringList tokens;
    for (const Json &entry : gitAccessTable(read(keys::gitAccess)))
        tokens << json::string(entry, "token");
    return tokens;
}

// Rewrites the whole table with one host changed, leaving the other hosts' entries as they were
// read.
QCoro::Task<void> AppSettings::setGitAccess(QString host, QString user, QString token)
{
    auto table = gitAccessTable(read(keys::gitAccess));
    const std::string name = host.toLower().toStdString();
    // A token that is empty or only spaces removes the host, and `user` is then ignored. Erasing a
    // host that is not in the table changes nothing.
    if (!token.trimmed().isEmpty())
        table[name] = {{"user", user.trimmed().toStdString()}, {"token", token.trimmed().toStdString()}};
    else
        table.erase(name);
    // The local task has the same name as the method and hides it, so the call needs `this->`.
    QCoro::Task<void> write = this->write(keys::gitAccess, QString::fromUtf8(json::dump(table)));
    co_await std::move(write);
}
