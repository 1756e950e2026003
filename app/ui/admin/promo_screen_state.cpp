/*
 * Keeps what the promo screen shows for one project: the version list, the selected version, the
 * tool check and the names found in the version's local folder. start() begins the list load and
 * the tool check; a successful load or a new selection then starts a folder scan, and results are
 * stored in fields before notifyChanged(). Building, opening, accepting and cleaning up run as
 * coroutines, with questions to the user going through _dialogs. The object can go away during a
 * wait, so members are touched afterwards only once a QPointer and _gone() show that it is still
 * in use.
 */
#include "ui/admin/promo_screen_state.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/files_under.h"
#include "core/worker.h"
#include "services/admin/promo_service.h"
#include "services/platform_client/trelk_api.h"
#include "ui/artifacts/artifact_texts.h"

#include <QDir>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace {

// Counted from the latest scheduleLoad(): calls at 0, 300 and 500 ms lead to one load at 1100 ms.
constexpr int reloadDelayMs = 600;
// A note of 90 characters is shown whole; one of 91 is cut to 90 and gets "…".
constexpr int noteChars = 90;

int variantOf(const Json &variant) { return int(json::number(variant, "variant")); }

} // namespace

PromoScreenState::PromoScreenState(Project project, QObject *parent) : Notifier(parent), _project(std::move(project))
{
    // Single shot, so a burst of requests ends in one load and not in a load every interval.
    _reloadTimer.setSingleShot(true);
    _reloadTimer.setInterval(reloadDelayMs);
    connect(&_reloadTimer, &QTimer::timeout, this, [this] { runDetached(load(), "promo"); });
    // Build progress comes from the project's service.
    connect(&promo(), &Notifier::changed, this, &PromoScreenState::notifyChanged);
}

PromoScreenState::~PromoScreenState() { dispose(); }

// Also runs from the destructor, so a second call must do no harm. Coroutines already waiting are
// not cancelled here; their own checks after the wait drop the result.
void PromoScreenState::dispose()
{
    _disposed = true;
    _reloadTimer.stop();
}

PromoService &PromoScreenState::promo() const { return PromoService::of(_project.id); }

// Neither task waits for the other, so the list can appear before the tools are known. The folder
// scan is left to load(), because the folder depends on the version's label.
void PromoScreenState::start()
{
    runDetached(load(), "promo");
    runDetached(_checkTools(), "promo tools");
}

void PromoScreenState::scheduleLoad()
{
    // Without this a late request would arm the timer again after dispose() stopped it.
    if (_disposed)
        return;
    _reloadTimer.start();
}

// A failed load sets only the error and keeps the earlier versions and selection. Either way
// _loading ends and listeners are told once.
QCoro::Task<void> PromoScreenState::load()
{
    const QPointer<PromoScreenState> self = this;
    // Counted at the start, so failed loads are included.
    ++_loadCount;
    try {
        auto reading = TrelkApi::artifacts(_project.id);
        const Json reply = co_await std::move(reading);
        if (!self || self->_gone())
            co_return;
        // Entries that are not objects are skipped, and a reply without a "versions" array gives
        // an empty list, not an error.
        QList<Json> versions;
        const Json *list = json::field(reply, "versions");
        if (list && list->is_array())
            for (const Json &entry : *list)
                if (entry.is_object())
                    versions << entry;
        _versions = versions;
        // Only an empty selection is filled in, so a reload does not move the user to another
        // version. If the selected id has left the list, version() falls back to the first entry.
        if (_selected.isEmpty() && !_versions.isEmpty())
            _selected = json::asText(json::field(_versions.first(), "id"));
        _loading = false;
        _error.clear();
        _scanSoon();
    } catch (...) {
        const QString text = failureText();
        if (!self || self->_gone())
            co_return;
        _error = text;
        _loading = false;
    }
    notifyChanged();
}

QCoro::Task<void> PromoScreenState::_checkTools()
{
    const QPointer<PromoScreenState> self = this;
    auto checking = PromoTools::check();
    const QList<PromoTool> tools = co_await std::move(checking);
    if (!self || self->_gone())
        co_return;
    _tools = tools;
    notifyChanged();
}

void PromoScreenState::select(const QString &id)
{
    // Choosing the current version again costs neither a scan nor a redraw.
    if (id == _selected)
        return;
    _selected = id;
    // Until this scan reports, _scanned still holds the former path, so folderExists() is false
    // for a different folder and the old names are not used for it.
    _scanSoon();
    notifyChanged();
}

void PromoScreenState::_scanSoon() { runDetached(_scanFolder(), "promo folder"); }

// The paths are worked out before the worker starts, and its lambda captures only copies of two
// strings, so the worker thread never reads this object.
QCoro::Task<void> PromoScreenState::_scanFolder()
{
    const QPointer<PromoScreenState> self = this;
    const QString path = folder();
    const QString dir = promo().projectDir();
    const QString relative = path.isEmpty() ? QString() : PromoService::relativeOf(label()).value_or(QString());
    // Marks this scan as the newest. If scan 4 is still reading when scan 5 starts, 4 finds _scans
    // at 5 and drops its result, even when it finishes last.
    const quint64 scan = ++_scans;
    struct Found {
        bool there = false;
        QMap<QString, QSet<QString>> files;
    };
    auto reading = onWorker([dir, relative] {
        Found found;
        // Level by level from the project folder: a linked .trelk or .trelk/promo holds nothing of the project's.
        if (relative.isEmpty() || files::kindUnder(dir, relative) != files::Kind::Dir)
            return found;
        found.there = true;
        for (const char *kind : {"pdf", "video"}) {
            QSet<QString> names;
            for (const files::Entry &entry : files::entriesUnder(dir, relative + QLatin1Char('/') + QString::fromLatin1(kind)))
                names.insert(entry.name);
            found.files[QString::fromLatin1(kind)] = names;
        }
        return found;
    });
    const Found found = co_await std::move(reading);
    // A later scan, or a switch of version, has the newer word.
    if (!self || self->_gone() || scan != _scans)
        co_return;
    // Stored together with the result so that folderExists() can tell which folder the flag and
    // the names belong to.
    _scanned = path;
    _folderThere = found.there;
    _files = found.files;
    notifyChanged();
}

// Empty only when there are no versions; an unknown id gives the first one. The caller gets a
// copy, which stays valid when a reload replaces _versions.
std::optional<Json> PromoScreenState::version() const
{
    if (_versions.isEmpty())
        return std::nullopt;
    for (const Json &entry : _versions)
        if (json::asText(json::field(entry, "id")) == _selected)
            return entry;
    return _versions.first();
}

QString PromoScreenState::label() const
{
    const auto shown = version();
    return shown ? json::asText(json::field(*shown, "label")) : QString();
}

// Empty when the project has no folder here, when there is no version, or when folderOf() gives no
// path for the label.
QString PromoScreenState::folder() const
{
    const QString dir = promo().projectDir();
    if (dir.isEmpty() || !version())
        return {};
    return PromoService::folderOf(dir, label()).value_or(QString());
}

// Answers from the last finished scan without touching the disk, so it is cheap to call but knows
// only what that scan saw.
bool PromoScreenState::folderExists() const
{
    const QString path = folder();
    return !path.isEmpty() && path == _scanned && _folderThere;
}

QList<PromoTool> PromoScreenState::missing(const QString &kind) const { return PromoTools::missing(_tools, kind); }

// Every kind other than "pdf" is treated as video.
QString PromoScreenState::artifactKind(const QString &kind)
{
    return kind == QLatin1String("pdf") ? QStringLiteral("promo_pdf") : QStringLiteral("promo_video");
}

QList<Json> PromoScreenState::_variants(const QString &kind) const
{
    QList<Json> result;
    const auto shown = version();
    if (!shown)
        return result;
    const Json *list = json::field(*shown, "artifacts");
    if (!list || !list->is_array())
        return result;
    const QString wanted = artifactKind(kind);
    for (const Json &entry : *list)
        if (entry.is_object() && json::string(entry, "kind") == wanted)
            result << entry;
    // Stable, so variants with the same number keep their order from the reply.
    std::stable_sort(result.begin(), result.end(), [](const Json &a, const Json &b) { return variantOf(a) < variantOf(b); });
    return result;
}

// Goes past both the uploaded variants and the files already on this computer. With variants 1 and
// 3 uploaded and a file for 4 in the folder, highest is 3, 4 is taken and the result is 5; the gap
// at 2 is not filled.
int PromoScreenState::_nextVariant(const QString &kind) const
{
    int highest = 0;
    for (const Json &variant : _variants(kind))
        highest = std::max(highest, variantOf(variant));
    if (promo().projectDir().isEmpty())
        return highest + 1;
    const QSet<QString> here = folderExists() ? _files.value(kind) : QSet<QString>();
    int next = highest + 1;
    while (here.contains(PromoService::outputName(kind, next)))
        ++next;
    return next;
}

QString PromoScreenState::variantLine(const Json &variant, const QString &kind)
{
    QString line = QStringLiteral("Вариант ") + QString::number(variantOf(variant));
    if (kind != QLatin1String("pdf")) {
        QString title = json::string(variant, "title");
        const QString prefix = QStringLiteral("Видео: ");
        const qsizetype at = title.indexOf(prefix);
        // Cuts the first match wherever it stands: "Промо Видео: обзор" becomes "Промо обзор".
        if (at >= 0)
            title.remove(at, prefix.size());
        line += QStringLiteral(" · ") + title;
    }
    line += QStringLiteral(" · ") + artifacttexts::sizeLabel(json::number(variant, "size"));
    if (json::boolean(variant, "accepted"))
        line += QStringLiteral(" · принят");
    const QString note = json::string(variant, "note");
    if (!note.isEmpty())
        line += QStringLiteral(" · ") + (note.size() > noteChars ? note.left(noteChars) + QStringLiteral("…") : note);
    return line;
}

// Without a base it makes a new variant from a full brief. With one it asks only for a note and
// takes the rest from the base. A cancelled dialog ends it with nothing changed.
QCoro::Task<void> PromoScreenState::_build(QString kind, std::optional<Json> base)
{
    const auto shown = version();
    if (!shown)
        co_return;
    const QPointer<PromoScreenState> self = this;
    // Copied so that the build and its messages stay with the version shown at the start, even if
    // another is selected during a wait.
    const Json versionRecord = *shown;
    const QString versionLabel = json::asText(json::field(versionRecord, "label"));
    const int baseNumber = base ? variantOf(*base) : 0;
    PromoBrief chosen;
    if (!base) {
        if (!_dialogs.brief)
            co_return;
        auto asking = _dialogs.brief(kind, versionLabel);
        const auto answer = co_await std::move(asking);
        if (!self || self->_gone() || !answer)
            co_return;
        chosen = *answer;
    } else {
        if (!_dialogs.note)
            co_return;
        auto asking = _dialogs.note(QStringLiteral("Доработать вариант ") + QString::number(baseNumber));
        const auto answer = co_await std::move(asking);
        if (!self || self->_gone() || !answer)
            co_return;
        const Json *metaField = json::field(*base, "meta");
        const Json meta = metaField ? *metaField : Json();
        const QString metaBrief = meta.is_object() ? json::string(meta, "brief") : QString();
        // A base whose meta has no brief lends its note instead. Purpose and orientation missing
        // from the meta keep the defaults of PromoBrief.
        chosen.brief = !metaBrief.isEmpty() ? metaBrief : json::string(*base, "note");
        if (meta.is_object() && !json::string(meta, "purpose").isEmpty())
            chosen.purpose = json::string(meta, "purpose");
        if (meta.is_object() && !json::string(meta, "orientation").isEmpty())
            chosen.orientation = json::string(meta, "orientation");
        chosen.note = *answer;
    }
    // Cleared only after the dialog is answered, so cancelling leaves the earlier banner in place.
    _error.clear();
    _message.clear();
    const int number = _nextVariant(kind);
    notifyChanged();
    PromoService &service = promo();
    auto building = service.build(_project, versionRecord, kind, baseNumber, chosen.brief, chosen.note, chosen.orientation, chosen.purpose, number);
    const auto uploaded = co_await std::move(building);
    if (!self || self->_gone())
        co_return;
    if (!uploaded) {
        // Nothing new went up: no reload, whose success would clear this banner at once.
        const PromoRun *run = service.runOf(versionLabel, kind);
        _error = run ? run->error : QStringLiteral("не получилось");
        // load() would normally start the scan; as it is skipped here, the folder is read again
        // directly.
        _scanSoon();
        notifyChanged();
        co_return;
    } else {
        // Set before the reload and survives it, since load() clears _error but not _message.
        _message = PromoService::titleOf(kind, chosen.purpose, chosen.orientation) + QStringLiteral(" — вариант ") + QString::number(number)
            + QStringLiteral(" готов и лежит в «Артефактах» версии ") + versionLabel;
    }
    notifyChanged();
    auto reloading = load();
    co_await std::move(reloading);
}

// The id keeps variants apart in the shared temporary folder. Id "12:7" with variant 3 gives
// "12_7-" followed by outputName(kind, 3); a number below 1 counts as 1.
QString PromoScreenState::downloadPath(const Json &variant, const QString &kind)
{
    // The platform's id names the file only with characters that stay inside the folder.
    QString id = json::asText(json::field(variant, "id"));
    id.replace(QRegularExpression(QStringLiteral("[^0-9A-Za-z_-]")), QStringLiteral("_"));
    const int number = std::max(1, variantOf(variant));
    return QDir(QDir::tempPath()).filePath(id + QLatin1Char('-') + PromoService::outputName(kind, number));
}

QCoro::Task<void> PromoScreenState::_open(Json variant, QString kind)
{
    const QPointer<PromoScreenState> self = this;
    // The same lower bound as in downloadPath(), so the local name and the temporary name carry
    // the same number.
    const int number = std::max(1, variantOf(variant));
    const QString dir = promo().projectDir();
    const auto kindFolder = dir.isEmpty() ? std::nullopt : PromoService::kindFolderOf(dir, label(), kind);
    const QString local = kindFolder ? QDir(*kindFolder).filePath(PromoService::outputName(kind, number)) : QString();
    const QString relative = kindFolder ? *PromoService::relativeOf(label()) + QLatin1Char('/') + QDir(*kindFolder).dirName()
                                              + QLatin1Char('/') + PromoService::outputName(kind, number)
                                        : QString();
    const QString target = downloadPath(variant, kind);
    // The file here, else a copy fetched before, else nothing yet.
    auto looking = onWorker([dir, relative, local, target] {
        if (!relative.isEmpty() && files::kindUnder(dir, relative) == files::Kind::File)
            return local;
        // A file under this name counts as complete, because the download gets it only after the
        // size check.
        return files::kindOf(target) == files::Kind::File ? target : QString();
    });
    QString path = co_await std::move(looking);
    if (!self || self->_gone())
        co_return;
    if (path.isEmpty()) {
        // Downloading under another name keeps a broken transfer from being taken for a finished
        // copy the next time.
        const QString part = target + QStringLiteral(".part");
        const qint64 expected = qint64(json::number(variant, "size"));
        try {
            auto clearing = onWorker([part] { files::remove(part); });
            co_await std::move(clearing);
            const QString id = json::asText(json::field(variant, "id"));
            auto downloading = TrelkApi::downloadArtifact(_project.id, id, part);
            co_await std::move(downloading);
            auto placing = onWorker([part, target, expected] {
                // With 5000 expected and 4096 received this throws. A size of zero or less means
                // there is nothing to compare, and the file is accepted as it is.
                if (expected > 0 && files::stampOf(part).size != expected)
                    throw AppError(QStringLiteral("Файл скачался не целиком — откройте его ещё раз"));
                if (!files::rename(part, target))
                    throw AppError(QStringLiteral("Не получилось сохранить файл: ") + target);
            });
            co_await std::move(placing);
        } catch (...) {
            const QString text = failureText();
            // Detached because co_await is not allowed inside a handler. It captures only the
            // path, so the partial file is removed even if this object is gone.
            runDetached(onWorker([part] { files::remove(part); }), "promo download");
            if (!self || self->_gone())
                co_return;
            _error = text;
            notifyChanged();
            co_return;
        }
        if (!self || self->_gone())
            co_return;
        path = target;
    }
    if (_dialogs.open)
        _dialogs.open(path);
}

// True means that the work finished and this object is still in use, so callers may touch members
// without a check of their own. False covers both a failure, whose text is already shown, and an
// object that has gone.
QCoro::Task<bool> PromoScreenState::_attempt(QCoro::Task<void> work)
{
    const QPointer<PromoScreenState> self = this;
    try {
        co_await std::move(work);
    } catch (...) {
        const QString text = failureText();
        if (self && !self->_gone()) {
            _error = text;
            notifyChanged();
        }
        co_return false;
    }
    co_return self && !self->_gone();
}

QCoro::Task<void> PromoScreenState::_toggleAccepted(Json variant)
{
    Json fields = Json::object();
    fields["accepted"] = !json::boolean(variant, "accepted");
    // The reply is not needed: the list reloads.
    auto patching = _attempt([](QString project, QString artifact, Json changed) -> QCoro::Task<void> {
        // The values come in as parameters, which the coroutine keeps for itself; captures would
        // belong to the temporary lambda and be gone when the task resumes.
        auto sending = TrelkApi::patchArtifact(project, artifact, changed);
        co_await std::move(sending);
    }(_project.id, json::asText(json::field(variant, "id")), fields));
    const bool patched = co_await std::move(patching);
    if (!patched)
        co_return;
    auto reloading = load();
    co_await std::move(reloading);
}

// Works on the label it was given, so the version named in the question is the one cleaned,
// whatever is selected by then.
QCoro::Task<void> PromoScreenState::_cleanup(QString label)
{
    const QPointer<PromoScreenState> self = this;
    if (!_dialogs.cleanup)
        co_return;
    auto asking = _dialogs.cleanup(label);
    const bool yes = co_await std::move(asking);
    if (!yes || !self || self->_gone())
        co_return;
    auto cleaning = _attempt(promo().cleanup(label));
    const bool cleaned = co_await std::move(cleaning);
    if (!cleaned)
        co_return;
    _message = QStringLiteral("Вспомогательные файлы промо ") + label + QStringLiteral(" убраны с машины");
    // Only the local folder is read again, as the list of uploaded variants is not what changed;
    // _nextVariant() depends on the fresh names.
    _scanSoon();
    notifyChanged();
}
