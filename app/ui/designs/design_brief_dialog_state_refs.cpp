/*
 * Keeps the brief's reference pictures on disk and in memory, and adds or removes references on
 * the server. _addRef and _deleteRef run their request through the state's _run and then _reread
 * the brief, which is where _refs() takes its list from. _loadThumbs follows that list, downloads
 * the files the folder lacks and decodes them on a worker. This object is part of the state, so
 * the QPointer to the state is checked after an await before members are used.
 */
#include "ui/designs/design_brief_dialog_state_refs.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/worker.h"
#include "services/designs/design_service.h"
#include "services/platform_client/trelk_api.h"
#include "ui/designs/design_brief_dialog_state.h"

#include <QBuffer>
#include <QImageReader>
#include <QPointer>

namespace {

QString refField(const Json &brief, const char *key) { return json::asText(json::field(brief, key)); }

} // namespace

QImage BriefDialogRefs::pictureOf(const QString &path, QSize size, bool cover)
{
    QByteArray bytes;
    try {
        bytes = files::read(path, files::Cap::document);
    } catch (const FileError &) {
        return {};
    }
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the picture, so the width and height used below are those
    // of the upright image.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    // Twice the asked size, matched by the device pixel ratio of 2 below, so the view still lays
    // it out at the asked size.
    const QSize pixels = size * 2;
    QImage shown;
    if (cover) {
        // Scaled until both sides cover the target, then cut from the middle. For a 204x120 card
        // the target is 408x240; a 1000x500 picture becomes 480x240 and loses (480 - 408) / 2 = 36
        // pixels on each side. Without cover it would become 408x204.
        const QImage scaled = image.scaled(pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        shown = scaled.copy((scaled.width() - pixels.width()) / 2, (scaled.height() - pixels.height()) / 2, pixels.width(), pixels.height());
    } else {
        shown = image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    shown.setDevicePixelRatio(2);
    return shown;
}

QList<Json> BriefDialogRefs::_refs() const { return json::objectList(_state._brief, "refs"); }

QCoro::Task<void> BriefDialogRefs::_loadThumbs()
{
    const QPointer<BriefDialogState> self(&_state);
    const QString folder = _state._services.thumbsDir;
    auto making = onWorker([folder] { return files::makeFolder(folder); });
    const bool made = co_await std::move(making);
    if (!self || !made)
        co_return;
    // A copy of the list, because _reread may replace _brief while this loop is waiting.
    const QList<Json> refs = _refs();
    for (const Json &ref : refs) {
        const QString id = refField(ref, "id");
        // The catch below does not look at the state, so this check stops the loop before _thumbs
        // is touched if the state went away during a failed step.
        if (!self)
            co_return;
        // Pictures already located are skipped, so a repeated call handles only new references and
        // those that failed before.
        if (id.isEmpty() || _thumbs.contains(id))
            continue;
        // The id in front keeps two references with the same file name apart in the shared folder.
        // The joined name is cleaned again, and files::inside must still accept it.
        const QString name = DesignService::safeRefName(DesignService::safeRefName(id) + QLatin1Char('-') + refField(ref, "file_name"));
        try {
            auto locating = onWorker([folder, name]() -> std::pair<QString, bool> {
                const std::optional<QString> file = name.isEmpty() ? std::nullopt : files::inside(folder, name);
                if (!file)
                    return {QString(), false};
                return {*file, files::kindOf(*file) == files::Kind::File};
            });
            const auto [file, present] = co_await std::move(locating);
            if (!self)
                co_return;
            if (file.isEmpty())
                continue;
            // A file left by an earlier dialog is used without downloading it again.
            if (!present) {
                auto downloading = TrelkApi::downloadDesignRef(_state._project.id, id, file);
                co_await std::move(downloading);
                if (!self)
                    co_return;
            }
            auto decoding = onWorker([file] { return pictureOf(file, QSize(204, 120), true); });
            const QImage picture = co_await std::move(decoding);
            if (!self)
                co_return;
            // Recorded even when the file does not decode, so it is not tried again in this
            // dialog; _pictures then has no entry for the id.
            _thumbs.insert(id, file);
            if (!picture.isNull())
                _pictures.insert(id, picture);
            _state.notify();
        } catch (...) {
            // One failed picture does not stop the rest.
            logSwallowed("a design reference's picture");
        }
    }
}

QCoro::Task<void> BriefDialogRefs::_reread()
{
    const QPointer<BriefDialogState> self(&_state);
    auto reading = TrelkApi::designBrief(_state._project.id, _state._componentId);
    const Json brief = co_await std::move(reading);
    if (!self)
        co_return;
    // Only the stored brief is replaced; the editor's unsaved texts and tokens stay as they are. A
    // failed read throws to the caller, where _run turns it into the error text.
    _state._brief = brief.is_object() ? brief : Json::object();
    _state.notify();
}

QCoro::Task<void> BriefDialogRefs::_addRef(bool screenshot)
{
    const QPointer<BriefDialogState> self(&_state);
    auto picking = _state._services.picture(screenshot);
    const std::optional<QString> path = co_await std::move(picking);
    // Cancelling the picture or the question about its kind ends quietly, before _run raises the
    // busy flag.
    if (!self || !path || path->isEmpty())
        co_return;
    auto asking = _state._services.askKind(*path);
    const std::optional<RefChoice> choice = co_await std::move(asking);
    if (!self || !choice)
        co_return;
    const QString file = *path;
    const RefChoice chosen = *choice;
    auto running = _state._run([this, file, chosen]() -> QCoro::Task<void> {
        return [](BriefDialogState *state, QString picture, RefChoice what) -> QCoro::Task<void> {
            // The upload may outlast the dialog, and _references is reached through the state, so
            // the pointer is checked again before the brief is reread.
            const QPointer<BriefDialogState> guard(state);
            auto adding = TrelkApi::addDesignRef(state->_project.id, state->_componentId, picture, what.kind, what.note.trimmed());
            co_await std::move(adding);
            if (!guard)
                co_return;
            auto rereading = state->_references._reread();
            co_await std::move(rereading);
        }(&_state, file, chosen);
    });
    const bool done = co_await std::move(running);
    // The new reference is in _brief by now, so its picture can be found. After a failure there is
    // nothing new to load.
    if (self && done)
        runDetached(_loadThumbs(), "the design brief's pictures");
}

QCoro::Task<void> BriefDialogRefs::_deleteRef(QString refId)
{
    const QString id = refId;
    // No picture load follows, since a removal adds none.
    auto running = _state._run([this, id]() -> QCoro::Task<void> {
        return [](BriefDialogState *state, QString ref) -> QCoro::Task<void> {
            const QPointer<BriefDialogState> guard(state);
            auto deleting = TrelkApi::deleteDesignRef(state->_project.id, ref);
            co_await std::move(deleting);
            if (!guard)
                co_return;
            auto rereading = state->_references._reread();
            co_await std::move(rereading);
        }(&_state, id);
    });
    co_await std::move(running);
}
