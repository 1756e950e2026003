// What the files section does with one platform document: open, download, save, cache, change its
// status or sign it, edit, open or close it to the customer, bring it back from the archive.
#include "ui/files/files_doc_actions.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/file_name.h"
#include "core/files.h"
#include "core/worker.h"
#include "services/files/doc_rules.h"
#include "services/platform_client/trelk_api.h"
#include "services/projects/local_store.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/native_picker.h"
#include "ui/files/document_editor.h"
#include "ui/files/file_preview.h"
#include "ui/files/files_screen_state.h"

#include <QDir>

#include <memory>

namespace {

// Gives the version for the preview's subtitle. The freshly read detail wins, and the list row's
// text fills in only when the detail has no version or an empty one, so a row loaded earlier can't
// hide a newer number.
QString versionOf(const Json &detail, const Json &row)
{
    const QString own = json::asText(json::field(detail, "version"));
    return own.isEmpty() ? docVersionText(row) : own;
}

// A document's name as a file name that lands in the chosen folder whatever the title holds: a
// separator or reserved character becomes "-", then the whole file-name rule (device names, trailing
// dots, control characters, length) applies.
QString safeTargetName(QString name)
{
    // Replaces each bad character one for one, so the words stay apart: "a/b:c.md" becomes
    // "a-b-c.md". This must happen before the path is joined in saveTo(), where a "/" left in a
    // title would name a subfolder that nobody created.
    for (const QChar bad : QStringLiteral("\\/:*?\"<>|"))
        name.replace(bad, QLatin1Char('-'));
    return safeFileName(name);
}

// Splits the two ways of download(): a file in one of these statuses goes to a folder the user
// picks, and in any other status, an empty one included, it counts as not yet approved.
bool approvedOrSigned(const Json &document)
{
    const QString status = json::string(document, "status");
    return status == QLatin1String("approved") || status == QLatin1String("signed");
}

} // namespace

// Shows one document, in one of two ways. A row with a "file_name" is previewed from its local
// copy, and any other is read from the platform and shown as markdown with its audio, prototype
// link and actions. The preview is awaited inside the try, so a failure at any step ends as one
// message.
QCoro::Task<void> FilesDocActions::open(Json document)
{
    // This object is a member of the screen state and dies with it. After every wait `self` has to
    // be tested before `_state` or any member is touched, since the view may have closed
    // meanwhile.
    QPointer<FilesScreenState> self = &_state;
    const QString fileName = json::string(document, "file_name");
    try {
        if (!fileName.isEmpty()) {
            auto ensuring = LocalStore::ensure(_state.project().id, document);
            const QString file = co_await std::move(ensuring);
            if (!self)
                co_return;
            FilePreviewOptions options;
            options.file = file;
            // The callback can run long after this line, so it holds the guarded pointer and its
            // own copy of the document, not references into this coroutine.
            options.onDownload = [self, document] {
                if (self)
                    runDetached(self->actions().download(document), "document download");
            };
            auto previewing = showFilePreview(_state.links().navigator(), fileName, options);
            co_await std::move(previewing);
            co_return;
        }
        auto reading = TrelkApi::document(_state.project().id, docIdOf(document));
        const Json detail = co_await std::move(reading);
        if (!self)
            co_return;
        FilePreviewOptions options;
        const QString detailStatus = json::string(detail, "status");
        // The detail's status is preferred and the row's is used when it is empty. With a detail
        // of version 3 the subtitle is the status label followed by " · v3".
        options.subtitle = docListStatusLabel(detailStatus.isEmpty() ? json::string(document, "status") : detailStatus) +
                           QStringLiteral(" · v") + versionOf(detail, document);
        options.markdown = json::string(detail, "content_md");
        // A recording is offered only if "audio" is present and is an object; a null or a plain
        // value leaves the audio options at their defaults. The stamp is taken from the row, not
        // from the detail.
        if (const Json audio = json::object(detail, "audio"); json::field(detail, "audio") && audio.is_object()) {
            options.audioUrl = json::string(audio, "url");
            options.audioSeconds = int(json::number(audio, "duration_s"));
            options.audioStamp = LocalStore::stamp(document);
        }
        const QString mockup = json::asText(json::field(json::object(detail, "interface"), "mockup_id"));
        if (!mockup.isEmpty() && _state.links().openPrototype()) {
            // The function is copied out of the links, so the button's closure owns what it calls
            // and needs no look at the screen state when pressed.
            const std::function<void(QString)> openPrototype = _state.links().openPrototype();
            options.lead = PreviewLead{TrelkIcon::Kanban, QStringLiteral("Перейти к прототипу"), [openPrototype, mockup] { openPrototype(mockup); }};
        }
        options.onDownload = [self, document] {
            if (self)
                runDetached(self->actions().download(document), "document download");
        };
        // Clients get no editing, approving or signing. For the others the row's status picks the
        // step: "draft" and "pending_review" offer approval, "approved" and "pending_signature"
        // offer the signature, and "signed" offers neither.
        if (!_state.client()) {
            const QString status = json::string(document, "status");
            if (canEditText(detail))
                options.actions << PreviewAction{QStringLiteral("Править"), [self, detail] {
                                                     // Editing gets the full detail, because the text to
                                                     // edit is there; the two actions below pass the row,
                                                     // from which applyDocAction() needs just the id and
                                                     // the title.
                                                     if (self)
                                                         runDetached(self->actions().edit(detail), "document edit");
                                                 }};
            if (status == QLatin1String("draft") || status == QLatin1String("pending_review"))
                options.actions << PreviewAction{QStringLiteral("Утвердить"), [self, document] {
                                                     if (self)
                                                         runDetached(self->actions().applyDocAction(document, QStringLiteral("approved")), "document approval");
                                                 }};
            if (status == QLatin1String("approved") || status == QLatin1String("pending_signature"))
                options.actions << PreviewAction{QStringLiteral("Подписать"), [self, document] {
                                                     if (self)
                                                         runDetached(self->actions().applyDocAction(document, QStringLiteral("sign")), "document signature");
                                                 }};
        }
        auto previewing = showFilePreview(_state.links().navigator(), json::string(document, "title"), options);
        co_await std::move(previewing);
    } catch (...) {
        // Without a live screen there is nobody to tell, and `_state` would be a dangling
        // reference, so the failure is dropped.
        if (self)
            Q_EMIT _state.message(failureText());
    }
}

// Chooses where a document lands. A text document, which has no "file_name", and an approved or
// signed file go to a folder the user picks. Any other file goes to the project's local store
// after a warning: "plan.docx" in "draft" asks for confirmation, the same file in "approved" opens
// the folder picker.
QCoro::Task<void> FilesDocActions::download(Json document)
{
    QPointer<FilesScreenState> self = &_state;
    const QString fileName = json::string(document, "file_name");
    // A text document has no file name of its own, so it takes its title with ".md"; saveTo()
    // cleans the characters later.
    const QString name = fileName.isEmpty() ? json::string(document, "title") + QStringLiteral(".md") : fileName;
    if (approvedOrSigned(document) || fileName.isEmpty()) {
        auto picking = NativePicker::pickDirectory();
        const std::optional<QString> folder = co_await std::move(picking);
        // A cancelled picker and an empty path both end the download silently. The empty path must
        // stop here, because QDir reads it as the current directory.
        if (!self || !folder || folder->isEmpty())
            co_return;
        auto saving = saveTo(document, *folder, name);
        co_await std::move(saving);
        co_return;
    }
    // The folder is looked up before the question because the dialog shows its path. If the lookup
    // fails, the failure is told and nothing is asked or downloaded.
    QString cache;
    try {
        auto locating = LocalStore::filesDir(_state.project().id);
        cache = co_await std::move(locating);
    } catch (...) {
        if (self)
            Q_EMIT _state.message(failureText());
        co_return;
    }
    if (!self)
        co_return;
    auto asking = showConfirmDialog(_state.links().navigator(), QStringLiteral("file-unapproved"), QStringLiteral("Файл ещё не утверждён"),
                                    QStringLiteral("Документ «") + json::string(document, "title") +
                                        QStringLiteral("» — черновик: он ещё изменится. Скачиваем только для просмотра, в служебную папку "
                                                       "проекта — она не уходит в репозиторий.\n\n") +
                                        QDir::toNativeSeparators(cache),
                                    QStringLiteral("Скачать для просмотра"), QStringLiteral("file-unapproved.download"));
    const bool confirmed = co_await std::move(asking);
    if (!self || !confirmed)
        co_return;
    auto caching = cacheFile(document);
    co_await std::move(caching);
}

// Writes the document into `folder` under a cleaned name. A platform file is downloaded straight
// to the target, while a text document is read first and its "content_md" is written as UTF-8.
// Disk work goes through onWorker() to keep it off the interface thread.
QCoro::Task<void> FilesDocActions::saveTo(Json document, QString folder, QString name)
{
    QPointer<FilesScreenState> self = &_state;
    const QString target = QDir(folder).filePath(safeTargetName(name));
    try {
        auto making = onWorker([folder] {
            // A false result is turned into an exception, so a folder that can't be made takes the
            // same way out as a failed download or write.
            if (!files::makeFolder(folder))
                throw FileError::notWritten(folder);
        });
        co_await std::move(making);
        // Both branches below read the project id from `_state`, so the screen must still be alive
        // here.
        if (!self)
            co_return;
        if (!json::string(document, "file_name").isEmpty()) {
            auto downloading = TrelkApi::downloadDocument(_state.project().id, docIdOf(document), target);
            co_await std::move(downloading);
        } else {
            auto reading = TrelkApi::document(_state.project().id, docIdOf(document));
            const Json detail = co_await std::move(reading);
            const QByteArray text = json::string(detail, "content_md").toUtf8();
            // The closure owns copies of the path and the text. From this point the screen isn't
            // needed: if it closes during the write, the file is still written and only the
            // message is left out.
            auto writing = onWorker([target, text] { files::replaceOrThrow(target, text); });
            co_await std::move(writing);
        }
        if (self)
            Q_EMIT _state.message(QStringLiteral("Сохранено: ") + QDir::toNativeSeparators(target));
    } catch (...) {
        if (self)
            Q_EMIT _state.message(failureText());
    }
}

// Downloads a file into the project's local store with the screen busy. It sets the busy flag
// itself instead of going through _busyThenLoad(), since only one cache mark changes and the list
// needs no reload.
QCoro::Task<void> FilesDocActions::cacheFile(Json document)
{
    QPointer<FilesScreenState> self = &_state;
    _state._busy = true;
    _state.notifyChanged();
    // The failure is kept as text so that success and failure leave by the same path below, which
    // clears the busy flag in both cases.
    QString failed;
    try {
        auto ensuring = LocalStore::ensure(_state.project().id, document, true);
        co_await std::move(ensuring);
        // Marking the document here updates the cache mark at once, without waiting for the next
        // load to check every document again.
        if (self)
            _state.loads().markCached(docIdOf(document));
    } catch (...) {
        failed = QStringLiteral("Не скачалось: ") + failureText();
    }
    if (!self)
        co_return;
    // The flag is cleared and announced before the failure message, so whoever handles the message
    // already sees the screen free.
    _state._busy = false;
    _state.notifyChanged();
    if (!failed.isEmpty())
        Q_EMIT _state.message(failed);
}

// Applies one action to a document. The key "sign" calls the signing request; any other key is
// sent as the new status itself. Signing and approving ask first, while other status changes run
// straight away.
QCoro::Task<void> FilesDocActions::applyDocAction(Json document, QString key)
{
    QPointer<FilesScreenState> self = &_state;
    const bool sign = key == QLatin1String("sign");
    const bool approve = key == QLatin1String("approved");
    const QString title = json::string(document, "title");
    if (sign || approve) {
        // Both questions share one dialog name and one confirm button name, so only the texts tell
        // them apart.
        auto asking = sign ? showConfirmDialog(_state.links().navigator(), QStringLiteral("doc-action-confirm"), QStringLiteral("Подписать документ?"),
                                               QStringLiteral("«") + title +
                                                   QStringLiteral("» будет подписан вашей ролью в проекте. Подписанный документ больше не "
                                                                  "меняется и уедет в репозиторий при следующей синхронизации."),
                                               QStringLiteral("Подписать"), QStringLiteral("doc-action-confirm.yes"))
                           : showConfirmDialog(_state.links().navigator(), QStringLiteral("doc-action-confirm"), QStringLiteral("Утвердить документ?"),
                                               QStringLiteral("«") + title +
                                                   QStringLiteral("» станет утверждённым: он войдёт в основание работ и уедет в docs/ "
                                                                  "репозитория при следующей синхронизации."),
                                               QStringLiteral("Утвердить"), QStringLiteral("doc-action-confirm.yes"));
        const bool confirmed = co_await std::move(asking);
        if (!self || !confirmed)
            co_return;
    }
    // The values are copied before the work starts, so the closure below never reaches for
    // `_state`, which may be gone when a request ends.
    const QString projectId = _state.project().id;
    const QString id = docIdOf(document);
    const QString status = key;
    // The closure is itself a coroutine, and its captures live in the closure object, not in the
    // coroutine's frame. The closure must therefore outlive the run; _busyThenLoad() takes it by
    // value.
    auto working = _state._busyThenLoad(
        [projectId, id, status, sign]() -> QCoro::Task<void> {
            if (sign) {
                auto signing = TrelkApi::signDocument(projectId, id);
                co_await std::move(signing);
            } else {
                auto setting = TrelkApi::setDocStatus(projectId, id, status);
                co_await std::move(setting);
            }
        },
        sign || approve ? QStringLiteral("Готово. Документ уедет в репозиторий при синхронизации") : QStringLiteral("Статус документа изменён"));
    co_await std::move(working);
}

// Opens the editor and, after a save, tells the new version, reloads the list and shows the
// document again. A closed editor without a save changes nothing. There is no catch here, so a
// failure of the editor itself goes on to the caller.
QCoro::Task<void> FilesDocActions::edit(Json detail)
{
    QPointer<FilesScreenState> self = &_state;
    auto editing = showDocumentEditor(_state.links().navigator(), _state.project().id, detail);
    const std::optional<Json> saved = co_await std::move(editing);
    if (!self || !saved)
        co_return;
    Q_EMIT _state.message(QStringLiteral("Сохранено: v") + json::asText(json::field(*saved, "version")));
    auto reloading = _state.loads().load();
    co_await std::move(reloading);
    if (!self)
        co_return;
    // The saved reply is laid over the old detail, field by field, because it may hold only a
    // part. A detail with version 3 and a title, saved with a reply of just version 4, reopens
    // with version 4 and the same title. A reply that isn't an object leaves the detail as it was.
    Json reopened = detail;
    if (saved->is_object())
        for (auto it = saved->begin(); it != saved->end(); ++it)
            reopened[it.key()] = it.value();
    auto opening = open(reopened);
    co_await std::move(opening);
}

// Flips whether the customer sees the document, counting from the row the user acted on, not from
// the platform's current value.
QCoro::Task<void> FilesDocActions::toggleVisibility(Json document)
{
    QPointer<FilesScreenState> self = &_state;
    // The old value is read once and used twice: its opposite is sent, and the closing message is
    // chosen by it. A visible document sends false and reports that it was closed.
    const bool wasVisible = json::boolean(document, "client_visible");
    try {
        auto setting = TrelkApi::setDocVisibility(_state.project().id, docIdOf(document), !wasVisible);
        co_await std::move(setting);
        if (!self)
            co_return;
        // load() keeps its own failures in the loads' error state and doesn't throw them, so the
        // message below is still told when only the reload fails. The catch covers the visibility
        // request.
        auto reloading = _state.loads().load();
        co_await std::move(reloading);
        if (self)
            Q_EMIT _state.message(wasVisible ? QStringLiteral("Файл закрыт от заказчика") : QStringLiteral("Файл открыт заказчику"));
    } catch (...) {
        if (self)
            Q_EMIT _state.message(failureText());
    }
}

// Brings an archived material back. The result is told as soon as the request succeeds, and the
// reload follows, so a slow list doesn't delay the message.
QCoro::Task<void> FilesDocActions::restore(Json document)
{
    QPointer<FilesScreenState> self = &_state;
    try {
        auto restoring = TrelkApi::restoreMaterial(_state.project().id, docIdOf(document));
        co_await std::move(restoring);
        if (!self)
            co_return;
        Q_EMIT _state.message(QStringLiteral("«") + json::string(document, "title") + QStringLiteral("» вернулся из архива: модель снова читает его целиком"));
        auto reloading = _state.loads().load();
        co_await std::move(reloading);
    } catch (...) {
        if (self)
            Q_EMIT _state.message(failureText());
    }
}
