/*
 * Holds what the artifacts screen shows and carries out its actions on the platform, in git and on
 * the local copies of versions. load() fills the list, the storage and the dev version from one
 * reply; most actions go through act(), which marks them busy, runs one operation, reports the
 * outcome and loads again. Questions to the user are callbacks set from outside, and an action
 * stops where the callback it needs is unset. The object can be destroyed during any wait, so the
 * coroutines check a QPointer afterwards before they touch a member. Changes are announced through
 * notifyChanged().
 */
#include "ui/artifacts/artifacts_screen_state.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/file_name.h"
#include "services/local_run/version_launch_session.h"
#include "services/local_run/version_runs.h"
#include "services/platform_client/api_error.h"
#include "services/platform_client/trelk_api.h"
#include "services/repo_sync/git_sync.h"
#include "ui/common/native_picker.h"
#include "ui/common/web_address.h"
#include "ui/repo_sync/repo_failure_text.h"

#include <QPointer>
#include <QTimer>

#include <memory>

namespace {

QString versionId(const Json &version) { return json::string(version, "id"); }
QString versionLabel(const Json &version) { return json::string(version, "label"); }

// act() takes operations without a result, while the API calls return Json. This drops the reply
// and lets an exception through, so act() still sees the failure.
QCoro::Task<void> ignoringReply(QCoro::Task<Json> call)
{
    co_await std::move(call);
}

// One file after another; the first failure stops the rest.
QCoro::Task<void> uploadFiles(QString project, QString version, QStringList files, QString kind)
{
    // An exception leaves the loop and reaches act(), which shows it; files sent before it stay
    // sent. With three files and a failure on the second, the first is on the platform and the
    // third isn't tried.
    for (const QString &file : files) {
        auto sending = TrelkApi::uploadArtifact(project, version, file, kind);
        co_await std::move(sending);
    }
}

QCoro::Task<void> removeVersionCopy(Project project, QString label)
{
    auto removing = VersionRuns::remove(project, label);
    // The removal reports failure as a text, but act() recognises failure only by an exception, so
    // a text that isn't empty is thrown.
    const QString failure = co_await std::move(removing);
    if (!failure.isEmpty())
        throw AppError(failure);
}

// act() passes no result back, so the skipped entries go out through a list shared with the
// caller, who reads it once act() has finished. Shared ownership keeps the list alive if the
// caller ends first.
QCoro::Task<void> restoreDocs(QString project, QString version, QStringList ids, std::shared_ptr<QStringList> skipped)
{
    auto restoring = TrelkApi::restoreVersionDocs(project, version, ids);
    const Json reply = co_await std::move(restoring);
    for (const Json &entry : json::array(reply, "skipped"))
        *skipped << json::asText(&entry);
}

// `tell` gets the new stand's address; it checks itself that the screen is still there.
QCoro::Task<void> previewAndTell(QString project, QString version, std::function<void(QString url)> tell)
{
    // The address is known only from the reply, so the message can't be prepared before the call,
    // as the other actions do.
    auto raising = TrelkApi::previewVersion(project, version);
    const Json reply = co_await std::move(raising);
    tell(json::asText(json::field(reply, "url")));
}

} // namespace

ArtifactsScreenState::ArtifactsScreenState(Project project, QObject *parent)
    : Notifier(parent), _project(std::move(project)), _reloadTimer(new QTimer(this))
{
    // One shot per start: the timer merges a burst of requests into a single load and doesn't
    // poll.
    _reloadTimer->setSingleShot(true);
    _reloadTimer->setInterval(reloadDelay);
    connect(_reloadTimer, &QTimer::timeout, this, [this] { runDetached(load(), "artifacts reload"); });
    // The first load starts here without anyone waiting for it, so whoever creates the state
    // listens for changes to see the result.
    runDetached(load(), "artifacts load");
}

// Sets one of the texts and announces it, even when the value is the same. Where two fields change
// together, the first is assigned directly and the last goes through here, so listeners see both
// in one change.
void ArtifactsScreenState::_set(QString &field, const QString &value)
{
    field = value;
    notifyChanged();
}

QCoro::Task<void> ArtifactsScreenState::load()
{
    QPointer<ArtifactsScreenState> guard = this;
    // A reply older than the one shown is old news; every newer one is shown, so loads that start
    // faster than their replies come still show.
    const quint64 mine = ++_loads;
    try {
        auto reading = TrelkApi::artifacts(_project.id);
        const Json reply = co_await std::move(reading);
        // Example: loads 1 and 2 are under way and reply 2 comes first, so _shownLoad becomes 2.
        // Reply 1 then fails 1 < 2 and is dropped. Had reply 1 come first, both would have been
        // shown in turn.
        if (!guard || mine < _shownLoad)
            co_return;
        _shownLoad = mine;
        const Json *versions = json::field(reply, "versions");
        const Json *dev = json::field(reply, "dev_version");
        // The shapes are checked before any field is changed, so a malformed reply leaves the old
        // list on screen and goes to the handler below. A missing or null value isn't an error: it
        // stands for no versions, or no dev version.
        if (versions && !versions->is_null() && !versions->is_array())
            throw ApiError(0, QStringLiteral("Платформа прислала версии не списком"));
        if (dev && !dev->is_null() && !dev->is_object())
            throw ApiError(0, QStringLiteral("Платформа прислала версию dev не объектом"));
        // Entries that aren't objects are skipped, so the rest of the code can read fields from
        // each version.
        _versions.clear();
        if (versions && versions->is_array())
            for (const Json &version : *versions)
                if (version.is_object())
                    _versions << version;
        _storage = json::string(reply, "storage");
        // Kept as an object in every case, so readers can test it with empty().
        _devVersion = dev && dev->is_object() ? *dev : Json::object();
        // Only the error is cleared. The notice stays, because act() sets it just before this load
        // and it has to outlast it.
        _error.clear();
        _loading = false;
        notifyChanged();
    } catch (const std::exception &failure) {
        // A late failure is dropped by the same rule as a late reply, so it can't put an error
        // over newer data. When it does count, the versions already shown stay and only the error
        // is added.
        if (!guard || mine < _shownLoad)
            co_return;
        _shownLoad = mine;
        _error = repoFailureText(failure);
        _loading = false;
        notifyChanged();
    }
}

void ArtifactsScreenState::scheduleLoad()
{
    // Starting a running QTimer sets it back to the full interval. Two calls half an interval
    // apart give one load, a full interval after the second.
    _reloadTimer->start();
}

// The common course of an action. `key` names it for the busy mark, either alone or as a verb and
// a record's id after a colon, a form the screen takes apart to find the card. `operation` does
// the work, and `done` is the notice on success; an empty one leaves the notice to the operation.
QCoro::Task<void> ArtifactsScreenState::act(QString key, std::function<QCoro::Task<void>()> operation, QString done)
{
    QPointer<ArtifactsScreenState> guard = this;
    _busy = key;
    // Messages of the previous action go away at the start, so what stands at the end belongs to
    // this one.
    _error.clear();
    _notice.clear();
    notifyChanged();
    bool succeeded = false;
    try {
        // Called inside the try, so an exception thrown before the task exists is caught as well.
        // The operations passed in are plain lambdas that give copies to a coroutine function, so
        // the running task doesn't depend on their captures or on this object.
        auto running = operation();
        co_await std::move(running);
        succeeded = true;
    } catch (const std::exception &failure) {
        if (guard)
            _error = repoFailureText(failure);
    }
    if (!guard)
        co_return;
    // Only success reloads. After a failure nothing is loaded, since a good load clears _error and
    // would wipe out the message just set.
    if (succeeded) {
        if (!done.isEmpty())
            _notice = done;
        notifyChanged();
        auto reloading = load();
        co_await std::move(reloading);
        if (!guard)
            co_return;
    }
    // Cleared after the reload, so the mark stays until the new data is shown. This also announces
    // the error when the operation failed.
    _set(_busy, QString());
}

void ArtifactsScreenState::setSectionOpen(const QString &key, bool open)
{
    // Kept in the state and not in the card, so a section stays open when its card is made again.
    _open.insert(key, open);
    notifyChanged();
}

QCoro::Task<void> ArtifactsScreenState::newVersion()
{
    if (!_dialogs.versionLabel)
        co_return;
    QPointer<ArtifactsScreenState> guard = this;
    auto asking = _dialogs.versionLabel();
    const std::optional<QString> answer = co_await std::move(asking);
    // No answer means the question was cancelled, and a blank one is treated the same way. A label
    // of " v2 " goes on as "v2".
    if (!guard || !answer || answer->trimmed().isEmpty())
        co_return;
    const QString label = answer->trimmed();
    const QString project = _project.id;
    // The lambda captures copies and not `this`, so the request can run to its end even if the
    // screen is closed.
    auto acting = act(QStringLiteral("new"), [project, label] { return ignoringReply(TrelkApi::createArtifactVersion(project, label)); },
                      QStringLiteral("Версия ") + label + QStringLiteral(" заведена"));
    co_await std::move(acting);
}

// Not a coroutine itself: it returns the task of act() directly, since there is no question to
// wait for first. tag(), build(), previewDown() and toggleAccept() work the same way.
QCoro::Task<void> ArtifactsScreenState::resetDev()
{
    const QString project = _project.id;
    return act(QStringLiteral("dev-reset"), [project] { return ignoringReply(TrelkApi::resetDevVersion(project)); },
               QStringLiteral("dev вернулся на текущую разработку"));
}

QCoro::Task<void> ArtifactsScreenState::tag(Json version)
{
    const QString project = _project.id;
    const QString id = versionId(version);
    return act(QStringLiteral("tag:") + id, [project, id] { return ignoringReply(TrelkApi::tagArtifactVersion(project, id)); },
               QStringLiteral("Метка ") + versionLabel(version) + QStringLiteral(" поставлена в git"));
}

QCoro::Task<void> ArtifactsScreenState::build(Json version)
{
    const QString project = _project.id;
    const QString id = versionId(version);
    return act(QStringLiteral("build:") + id, [project, id] { return ignoringReply(TrelkApi::buildArtifactVersion(project, id)); },
               QStringLiteral("Сборка ") + versionLabel(version) + QStringLiteral(" по метке запущена — файлы придут сюда сами"));
}

// The record is taken by value, because a reload can replace the list while the question is open.
// The version acted on stays the one that was asked about.
QCoro::Task<void> ArtifactsScreenState::toDev(Json version)
{
    if (!_dialogs.confirm)
        co_return;
    QPointer<ArtifactsScreenState> guard = this;
    const QString label = versionLabel(version);
    auto asking = _dialogs.confirm(
        QStringLiteral("Показать на dev версию ") + label + QLatin1Char('?'),
        QStringLiteral("Сервисы dev переключатся на образы версии ") + label
            + QStringLiteral(" — за секунды, без пересборки. База dev останется той же: если новая версия уже поменяла её "
                             "устройство, старая может работать с ошибками. Для честного сравнения — «Версия рядом» со своей "
                             "базой. Вернуть — кнопкой «Вернуть dev»."),
        QStringLiteral("Переключить"));
    const bool confirmed = co_await std::move(asking);
    // Closing the screen and answering no end alike: nothing is sent.
    if (!guard || !confirmed)
        co_return;
    const QString project = _project.id;
    const QString id = versionId(version);
    auto acting = act(QStringLiteral("dev:") + id, [project, id] { return ignoringReply(TrelkApi::switchDevToVersion(project, id)); },
                      QStringLiteral("dev показывает версию ") + label);
    co_await std::move(acting);
}

QCoro::Task<void> ArtifactsScreenState::previewUp(Json version)
{
    if (!_dialogs.confirm)
        co_return;
    QPointer<ArtifactsScreenState> guard = this;
    const QString label = versionLabel(version);
    auto asking = _dialogs.confirm(QStringLiteral("Поднять версию ") + label + QStringLiteral(" рядом?"),
                                   QStringLiteral("В кластере появится отдельное окружение со своим адресом и своей пустой базой: "
                                                  "старая и новая версии будут открыты одновременно. Оно занимает ресурсы проекта — "
                                                  "уберите его, когда показ закончится."),
                                   QStringLiteral("Поднять"));
    const bool confirmed = co_await std::move(asking);
    if (!guard || !confirmed)
        co_return;
    const QString project = _project.id;
    const QString id = versionId(version);
    // Writes the notice straight into the field without announcing it. act() cleared the old
    // notice at the start and gets no `done` text here, so this one stands and is announced right
    // after. The check is needed because the stand can come up after the screen has closed.
    const auto tell = [guard, label](QString url) {
        if (guard)
            guard->_notice = QStringLiteral("Версия ") + label + QStringLiteral(" поднята рядом: ") + url;
    };
    auto acting = act(QStringLiteral("preview:") + id, [project, id, tell] { return previewAndTell(project, id, tell); });
    co_await std::move(acting);
}

// Uses the same key as previewUp(), so raising and removing a version's stand show under one busy
// mark.
QCoro::Task<void> ArtifactsScreenState::previewDown(Json version)
{
    const QString project = _project.id;
    const QString id = versionId(version);
    return act(QStringLiteral("preview:") + id, [project, id] { return ignoringReply(TrelkApi::dropPreview(project, id)); },
               QStringLiteral("Стенд версии ") + versionLabel(version) + QStringLiteral(" убран"));
}

QCoro::Task<void> ArtifactsScreenState::removeLocal(Json version)
{
    const QString label = versionLabel(version);
    VersionLaunchSession *session = VersionRuns::session(_project, label);
    // Without a session there is no copy to remove, and one that is busy or starting is left
    // alone; in these cases not even the question is asked. The pointer isn't used after the wait.
    if (!session || session->busy() || (session->run() && session->run()->starting()) || !_dialogs.confirm)
        co_return;
    QPointer<ArtifactsScreenState> guard = this;
    auto asking = _dialogs.confirm(QStringLiteral("Убрать копию версии ") + label + QLatin1Char('?'),
                                   QStringLiteral("Её запуск остановится, папка с копией кода удалится. Метка в git и файлы версии "
                                                  "остаются — запустить её снова можно в любой момент."),
                                   QStringLiteral("Убрать"));
    const bool confirmed = co_await std::move(asking);
    if (!guard || !confirmed)
        co_return;
    const Project project = _project;
    auto acting = act(QStringLiteral("local:") + versionId(version), [project, label] { return removeVersionCopy(project, label); },
                      QStringLiteral("Копия версии ") + label + QStringLiteral(" убрана"));
    co_await std::move(acting);
}

// An address that isn't a web address is dropped without a message.
void ArtifactsScreenState::openPreview(const QString &url)
{
    // The address comes from the platform; only a web address goes to the system.
    if (_dialogs.open && isWebAddress(url))
        _dialogs.open(url);
}

QCoro::Task<void> ArtifactsScreenState::upload(Json version)
{
    QPointer<ArtifactsScreenState> guard = this;
    auto picking = NativePicker::pickFiles();
    const QStringList files = co_await std::move(picking);
    // Cancelling either the file picker or the choice of kind ends the upload before anything is
    // sent. The kind is asked once and holds for all the files picked.
    if (!guard || files.isEmpty() || !_dialogs.fileKind)
        co_return;
    auto asking = _dialogs.fileKind();
    const std::optional<QString> kind = co_await std::move(asking);
    if (!guard || !kind)
        co_return;
    const QString project = _project.id;
    const QString id = versionId(version);
    // One file names its version, as in "Файл добавлен в v2"; three files give the count, "Файлов
    // добавлено: 3".
    const QString done = files.size() == 1 ? QStringLiteral("Файл добавлен в ") + versionLabel(version)
                                           : QStringLiteral("Файлов добавлено: ") + QString::number(files.size());
    const QString chosen = *kind;
    auto acting = act(QStringLiteral("upload:") + id, [project, id, files, chosen] { return uploadFiles(project, id, files, chosen); }, done);
    co_await std::move(acting);
}

QCoro::Task<void> ArtifactsScreenState::versionDocs(Json version)
{
    QPointer<ArtifactsScreenState> guard = this;
    const QString project = _project.id;
    const QString id = versionId(version);
    const QString label = versionLabel(version);
    Json comparison;
    // Reading the comparison isn't run through act(): nothing changes on the platform yet, so it
    // needs no busy mark, notice or reload. Its failure therefore has to be shown here.
    try {
        auto reading = TrelkApi::versionDocs(project, id);
        comparison = co_await std::move(reading);
    } catch (const std::exception &failure) {
        if (guard)
            _set(_error, repoFailureText(failure));
        co_return;
    }
    if (!guard || !_dialogs.restoreChoice)
        co_return;
    auto asking = _dialogs.restoreChoice(comparison, label);
    const std::optional<QStringList> chosen = co_await std::move(asking);
    // An empty choice ends here, so the platform isn't asked to restore nothing.
    if (!guard || !chosen || chosen->isEmpty())
        co_return;
    // Created before the operation and held by both sides: restoreDocs() fills it during act(),
    // and it is read below.
    auto skipped = std::make_shared<QStringList>();
    const QStringList ids = *chosen;
    auto acting = act(QStringLiteral("docs:") + id, [project, id, ids, skipped] { return restoreDocs(project, id, ids, skipped); },
                      QStringLiteral("Документы возвращены к версии ") + label + QStringLiteral(" новыми редакциями"));
    co_await std::move(acting);
    // After the reload, which clears the error banner.
    if (guard && !skipped->isEmpty())
        _set(_error, QStringLiteral("Не вернули (подписан или уже такой): ") + skipped->join(QStringLiteral(", ")));
}

void ArtifactsScreenState::readVersionDoc(const QString &versionId, const Json &entry)
{
    if (!_dialogs.readDoc)
        return;
    const QString title = json::string(entry, "title") + QStringLiteral(" · редакция ") + json::asText(json::field(entry, "version"));
    // The parameter versionId hides the helper function of the same name here. The task goes
    // straight to the dialog, so this state neither waits for the text nor shows a failure to read
    // it.
    _dialogs.readDoc(title, TrelkApi::readVersionDoc(_project.id, versionId, json::asText(json::field(entry, "id"))));
}

// Works in two stages: the platform creates a branch from the version, then, if the user agrees,
// the local folder switches to it. The first stage does its own busy and error handling instead of
// using act(), because the branch name in the reply is needed for the second.
QCoro::Task<void> ArtifactsScreenState::startPath(Json version)
{
    if (!_dialogs.pathName)
        co_return;
    QPointer<ArtifactsScreenState> guard = this;
    const QString label = versionLabel(version);
    const QString id = versionId(version);
    auto asking = _dialogs.pathName(label);
    const std::optional<QString> name = co_await std::move(asking);
    if (!guard || !name)
        co_return;
    _set(_busy, QStringLiteral("path:") + id);
    Json reply;
    try {
        auto starting = TrelkApi::startPath(_project.id, id, name->trimmed());
        reply = co_await std::move(starting);
    } catch (const std::exception &failure) {
        if (guard) {
            // The error is assigned first and announced together with the cleared busy mark, so
            // the screen doesn't show one without the other.
            _error = repoFailureText(failure);
            _set(_busy, QString());
        }
        co_return;
    }
    if (!guard)
        co_return;
    // Cleared without an announcement; setting the notice below announces both. The mark must be
    // gone before the next question, as no work runs while it is open.
    _busy.clear();
    const QString branch = json::asText(json::field(reply, "branch"));
    const AppSettings *settings = AppSettings::instance();
    // An empty folder means there are no settings or no folder for this project. The branch then
    // exists on the platform, the notice says so, and there is nothing to switch.
    const QString folder = settings ? settings->syncDir(_project.id) : QString();
    _set(_notice, QStringLiteral("Ветка ") + branch + QStringLiteral(" заведена от версии ") + label);
    if (folder.isEmpty() || !_dialogs.confirm)
        co_return;
    auto confirming = _dialogs.confirm(QStringLiteral("Переключить папку на ") + branch + QLatin1Char('?'),
                                       QStringLiteral("Ваша незакоммиченная работа сперва ляжет коммитом в нынешнюю ветку — ничего не "
                                                      "потеряется. Вернуться — «Файлы» → «Репозиторий» → ветка."),
                                       QStringLiteral("Переключить"));
    const bool confirmed = co_await std::move(confirming);
    if (!guard || !confirmed)
        co_return;
    // act() clears the notice about the new branch and replaces it with its own on success. If the
    // user declines, the first notice stays.
    auto acting = act(QStringLiteral("path:") + id, [folder, branch] { return GitSync::switchBranch(folder, branch); },
                      QStringLiteral("Папка проекта — на ветке ") + branch);
    co_await std::move(acting);
}

QCoro::Task<void> ArtifactsScreenState::toggleAccept(Json artifact)
{
    const QString project = _project.id;
    const QString id = json::string(artifact, "id");
    Json fields = Json::object();
    // Sends the opposite of the value in the record the user saw: accepted true becomes false. No
    // `done` text is given, so the reloaded record is what shows the result.
    fields["accepted"] = !json::boolean(artifact, "accepted");
    return act(QStringLiteral("acc:") + id, [project, id, fields] { return ignoringReply(TrelkApi::patchArtifact(project, id, fields)); });
}

QCoro::Task<void> ArtifactsScreenState::download(Json artifact)
{
    QPointer<ArtifactsScreenState> guard = this;
    // The platform's name as one Windows holds.
    auto picking = NativePicker::saveFile(safeFileName(json::string(artifact, "file_name")), QStringLiteral("Сохранить артефакт"));
    const std::optional<QString> path = co_await std::move(picking);
    // An empty path counts as cancelled, like no path at all, so the download doesn't start
    // without a target.
    if (!guard || !path || path->isEmpty())
        co_return;
    const QString project = _project.id;
    const QString id = json::string(artifact, "id");
    const QString file = *path;
    auto acting = act(QStringLiteral("dl:") + id, [project, id, file] { return TrelkApi::downloadArtifact(project, id, file); },
                      QStringLiteral("Сохранено: ") + file);
    co_await std::move(acting);
}

QCoro::Task<void> ArtifactsScreenState::remove(Json artifact)
{
    // Deleting has its own question, separate from the general confirm; if that callback is unset,
    // the file isn't deleted.
    if (!_dialogs.confirmDelete)
        co_return;
    QPointer<ArtifactsScreenState> guard = this;
    auto asking = _dialogs.confirmDelete(json::string(artifact, "title"));
    const bool confirmed = co_await std::move(asking);
    if (!guard || !confirmed)
        co_return;
    const QString project = _project.id;
    const QString id = json::string(artifact, "id");
    // The file leaves the screen through the reload in act(), not by editing the list here.
    auto acting = act(QStringLiteral("del:") + id, [project, id] { return ignoringReply(TrelkApi::deleteArtifact(project, id)); },
                      QStringLiteral("Файл удалён"));
    co_await std::move(acting);
}

QCoro::Task<void> ArtifactsScreenState::share(Json artifact)
{
    if (!_dialogs.links)
        co_return;
    QPointer<ArtifactsScreenState> guard = this;
    auto showing = _dialogs.links(artifact);
    co_await std::move(showing);
    if (!guard)
        co_return;
    // The dialog doesn't say whether links were changed, so the list is loaded again each time it
    // closes. This is a plain load, without a busy mark or a notice.
    auto reloading = load();
    co_await std::move(reloading);
}
