// How the files section adds documents (typed upload, generation by the platform's AI) and what leads
// on from them: the materials review and the change summary of an updated document.
#include "ui/files/files_uploads.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "services/files/upload_review.h"
#include "services/platform_client/trelk_api.h"
#include "services/wizard/doc_ai.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/native_picker.h"
#include "ui/common/navigator.h"
#include "ui/files/files_dialogs.h"
#include "ui/files/files_screen_state.h"
#include "ui/wizard/doc_upload_dialog.h"

#include <QFileInfo>

namespace {

// Accepts both separators and cuts after whichever comes last: "a/b\c.txt" has them at 1 and 3, so
// the name starts at 4 and is "c.txt". With neither, both searches give -1, the cut is at 0 and
// the whole text is returned.
QString fileNameOf(const QString &path)
{
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(cut + 1);
}

// The types treated as raw project material. The answer matters twice: a batch of them skips the
// per-file confirmation, and once uploaded they may lead to the offer of a review.
bool materialsType(const QString &type) { return type == QLatin1String("upload") || type == QLatin1String("other"); }

// Owns its strings because it runs detached from the upload, which neither waits for the event nor
// depends on its outcome.
QCoro::Task<void> sendUploadEvent(QString projectId, QString title)
{
    auto sending = TrelkApi::appEvent(std::move(projectId), QStringLiteral("app.file.upload"), std::move(title));
    co_await std::move(sending);
}

// Reads one list of the diff, whose entries may be objects with a "section" field or plain values.
// Entries without a readable name are dropped, so an empty result means there is nothing to show
// for that key.
QStringList sectionNames(const Json &diff, const char *key)
{
    QStringList names;
    const Json list = json::array(diff, key);
    for (const Json &entry : list) {
        const QString name = entry.is_object() ? json::asText(json::field(entry, "section")) : json::asText(&entry);
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

} // namespace

// Either role is enough by itself: the person's function or the role in the working group. An
// owner with an unrelated function may generate, and so may an analyst who isn't an owner.
bool FilesUploads::canGenerate() const
{
    const Project &project = _state.project();
    return project.func == QLatin1String("ba") || project.func == QLatin1String("admin") || project.wgRole == QLatin1String("owner") ||
           project.wgRole == QLatin1String("admin");
}

// Asks for the files and one type for all of them, then uploads them one after another. A file
// that fails is written down and the loop goes on, so one bad file doesn't stop the rest.
QCoro::Task<void> FilesUploads::upload()
{
    if (_state._busy)
        co_return;
    QPointer<FilesScreenState> self = &_state;
    auto picking = NativePicker::pickFiles();
    const QStringList paths = co_await std::move(picking);
    if (!self || paths.isEmpty())
        co_return;
    auto asking = showUploadTypeDialog(_state.links().navigator(), paths);
    const std::optional<QString> chosen = co_await std::move(asking);
    if (!self || !chosen)
        co_return;
    const QString type = *chosen;
    const bool many = paths.size() > 1;
    const int total = int(paths.size());
    QStringList ids;
    QStringList failures;
    // Raised only after both dialogs have been answered, so cancelling either one needs no
    // clean-up.
    _state._busy = true;
    _state.notifyChanged();
    for (int i = 0; i < total; ++i) {
        const QString name = fileNameOf(paths[i]);
        if (many) {
            _uploadLabel = QStringLiteral("загружаю ") + QString::number(i + 1) + QStringLiteral(" из ") + QString::number(total);
            _state.notifyChanged();
        }
        // Examples go straight to the platform; the other types pass through UploadReview, which
        // gets callbacks for its questions, messages and failures.
        if (type == QLatin1String("example")) {
            try {
                DocumentUploadOptions options;
                options.type = type;
                auto uploading = TrelkApi::uploadDocument(_state.project().id, paths[i], name, options);
                const Json reply = co_await std::move(uploading);
                ids << json::asText(json::field(reply, "id"));
            } catch (...) {
                // Caught per file, so the error ends up beside the file's name in the final list
                // instead of ending the whole upload.
                failures << name + QStringLiteral(": ") + failureText();
            }
        } else {
            UploadReview::Request request;
            request.projectId = _state.project().id;
            request.title = name;
            request.type = type;
            request.path = paths[i];
            // Off only for several files of a materials type. Three "other" files go without a
            // question each, while a single "other" file, or three files of another type, are
            // still confirmed.
            request.confirm = !(many && materialsType(type));
            request.quiet = many;
            // The list is captured by reference because it lives in this coroutine, which waits
            // for the upload to end; the name is copied because it belongs to one turn of the
            // loop.
            request.onFail = [&failures, name](const QString &reason) { failures << name + QStringLiteral(": ") + reason; };
            request.onMessage = [self](const QString &text) {
                if (self)
                    Q_EMIT self->message(text);
            };
            request.review = [](Json staged, QString fileName) {
                return showUploadReview(appNavigator(), std::move(staged), std::move(fileName));
            };
            auto uploading = UploadReview::upload(std::move(request));
            const std::optional<QString> id = co_await std::move(uploading);
            // Only a real id counts as uploaded. If one file of five comes back without an id, the
            // summary says 4 of 5.
            if (id && !id->isEmpty())
                ids << *id;
        }
        if (!self)
            co_return;
        runDetached(sendUploadEvent(_state.project().id, name), "upload event");
    }
    if (!self)
        co_return;
    // Lowered before the summary and the offers, which are dialogs of their own and don't need the
    // section to be locked.
    _state._busy = false;
    _uploadLabel.clear();
    _state.notifyChanged();
    auto ending = _afterUpload(type, many, total, ids, failures);
    co_await std::move(ending);
}

QCoro::Task<void> FilesUploads::_afterUpload(QString type, bool many, int total, QStringList ids, QStringList failures)
{
    QPointer<FilesScreenState> self = &_state;
    // The reload comes first because the review offer below depends on the materials state, which
    // has to reflect the files just uploaded.
    auto reloading = _state.loads().load();
    co_await std::move(reloading);
    if (!self)
        co_return;
    // A single example that failed gets no message here, only the failure list below. A batch with
    // no success falls through to the general count, "0 из 3" for three files.
    if (type == QLatin1String("example") && !ids.isEmpty())
        Q_EMIT _state.message((many ? QStringLiteral("Образцы загружены (") + QString::number(ids.size()) + QLatin1Char(')') : QStringLiteral("Образец загружен")) +
                       QStringLiteral(" — уже в docs/examples/ репозитория; синхронизация принесёт в папку"));
    else if (many)
        Q_EMIT _state.message(QStringLiteral("Загружено ") + QString::number(ids.size()) + QStringLiteral(" из ") + QString::number(total));
    if (!failures.isEmpty()) {
        auto telling = showFilesTextDialog(_state.links().navigator(), QStringLiteral("upload-result"),
                                           QStringLiteral("Не загрузилось: ") + QString::number(failures.size()), failures.join(QLatin1Char('\n')),
                                           QStringLiteral("Понятно"), true);
        co_await std::move(telling);
        if (!self)
            co_return;
    }
    // A set, so an id returned for two files counts once. The question shows this number, which
    // can be lower than the uploaded count in the message above.
    QSet<QString> created;
    for (const QString &id : ids)
        if (!id.isEmpty())
            created.insert(id);
    const std::optional<Json> &materials = _state.loads().materials();
    // The review is offered only when the files are materials, something was created, the viewer
    // isn't a client and the platform says this user can act. Missing materials data counts as a
    // no.
    if (!materialsType(type) || created.isEmpty() || _state.client() || !materials || !json::boolean(*materials, "can_act"))
        co_return;
    auto offering = showConfirmDialog(_state.links().navigator(), QStringLiteral("materials-offer"),
                                      QStringLiteral("Разобрать загруженное (") + QString::number(created.size()) + QStringLiteral(")?"),
                                      QStringLiteral("Разбор прочтёт каждый файл один раз: что в нём о проекте (выжимка с источниками), не устарел "
                                                     "ли, что внести в BRD и ФТ — пунктами на ваше решение. Исходники уйдут в архив, а модель будет "
                                                     "читать выжимки, а не файлы целиком."),
                                      QStringLiteral("Разобрать сейчас"), QStringLiteral("materials-offer.confirm"));
    const bool review = co_await std::move(offering);
    if (!self || !review)
        co_return;
    // Passes on the new ids, so the wizard opens with the files just uploaded already selected.
    auto opening = openMaterials(false, created);
    co_await std::move(opening);
}

QCoro::Task<void> FilesUploads::generate()
{
    if (_state._busy)
        co_return;
    QPointer<FilesScreenState> self = &_state;
    auto asking = showGenerateDialog(_state.links().navigator());
    const std::optional<QString> type = co_await std::move(asking);
    if (!self || !type)
        co_return;
    const QString projectId = _state.project().id;
    const QString chosen = *type;
    // The work is handed over as a function together with the message for the user. The lambda
    // holds copies of the project id and the type, so it doesn't read the screen state while the
    // generation runs.
    auto working = _state._busyThenLoad(
        [projectId, chosen]() -> QCoro::Task<void> {
            // The AI routing's engine, else the platform.
            auto generating = DocAi::generate(projectId, chosen);
            co_await std::move(generating);
        },
        QStringLiteral("Документ собирается — текст появится через минуту"));
    co_await std::move(working);
}

// Runs the materials wizard and follows its answer: "@interview" leads to the interview, an empty
// string just reloads, and any other text is taken as the id of a document to open. Without a
// configured wizard it does nothing.
QCoro::Task<void> FilesUploads::openMaterials(bool importing, QSet<QString> preselect)
{
    if (!_state.intake().materialsWizard)
        co_return;
    QPointer<FilesScreenState> self = &_state;
    auto reviewing = _state.intake().materialsWizard(_state.project().id, importing, preselect);
    const QString result = co_await std::move(reviewing);
    if (!self)
        co_return;
    if (result == QLatin1String("@interview")) {
        if (const auto &open = _state.links().openInterview())
            open();
        // Leaves without reloading the documents, since the user is moving on to the interview.
        co_return;
    }
    auto reloading = _state.loads().load();
    co_await std::move(reloading);
    if (!self || result.isEmpty())
        co_return;
    // The search runs after the reload, so a document the wizard has just created can be found. If
    // the id isn't in the list, nothing opens. The loop keeps its own list alive while the opened
    // document is being awaited.
    for (const Json &doc : _state.loads().docs().value_or(QList<Json>()))
        if (docIdOf(doc) == result) {
            auto opening = _state.actions().open(doc);
            co_await std::move(opening);
            co_return;
        }
}

// Shows what changed between two versions of a document. The dialog opens even when the summary
// can't be read: the failure text then takes the place of the body and the footer stays empty.
QCoro::Task<void> FilesUploads::showChanges(DocChange change)
{
    QPointer<FilesScreenState> self = &_state;
    QString body;
    QString footer;
    try {
        auto reading = TrelkApi::docsChanges(_state.project().id, change.docId, change.fromVersion);
        const Json summary = co_await std::move(reading);
        const Json diff = json::object(summary, "diff");
        QStringList lines;
        // Pairs each list in the diff with its heading, which also fixes the order of the lines:
        // changed, added, removed. Empty lists leave no line, so with no section names at all the
        // body is empty and only the footer speaks.
        for (const auto &[key, label] : {std::pair{"sections_changed", "Изменены разделы: "}, std::pair{"sections_added", "Добавлены: "},
                                         std::pair{"sections_removed", "Удалены: "}}) {
            const QStringList names = sectionNames(diff, key);
            if (!names.isEmpty())
                lines << QString::fromUtf8(label) + names.join(QStringLiteral(", "));
        }
        body = lines.join(QLatin1Char('\n'));
        // With 12 lines added and 3 removed this starts "Строк: +12 / −3". The counts come from
        // the platform's diff, not from comparing files in the folder.
        footer = QStringLiteral("Строк: +") + QString::number(json::integer(diff, "lines_added")) + QStringLiteral(" / −") +
                 QString::number(json::integer(diff, "lines_removed")) +
                 QStringLiteral(". Файл уже обновлён в docs/ — агент увидит новую редакцию.");
    } catch (...) {
        body = failureText();
    }
    if (!self)
        co_return;
    // The heading joins the title and both versions, for example "Plan: v2 → v3". They come from
    // the change record itself, so the heading is complete even if the request failed.
    auto showing = showDocChangesDialog(_state.links().navigator(),
                                        change.title + QStringLiteral(": v") + QString::number(change.fromVersion) + QStringLiteral(" → v") +
                                            QString::number(change.toVersion),
                                        body, footer);
    co_await std::move(showing);
}
