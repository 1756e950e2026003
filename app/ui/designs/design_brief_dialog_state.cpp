/*
 * Holds the data behind the design brief dialog: the stored brief, the project's other briefs, the
 * current step and the loading, busy and error flags. _load reads the brief and fills the editor,
 * next and back walk a step list that depends on the editor's choice, and _save sends a copy of
 * the editor's fields through _run. _run puts the busy flag and the error text around a server
 * action, and the references use it too. Coroutines here that touch members after an await first
 * check a QPointer to the state, which may be gone by then.
 */
#include "ui/designs/design_brief_dialog_state.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "services/designs/design_service.h"
#include "services/meetings/screen_capture.h"
#include "services/platform_client/api_error.h"
#include "services/platform_client/trelk_api.h"
#include "ui/common/native_picker.h"

#include <QDir>
#include <QPointer>

namespace {

bool hasDesign(const Json &entry)
{
    const Json *value = json::field(entry, "has_design");
    return value && value->is_boolean() && value->get<bool>();
}

QString briefField(const Json &brief, const char *key) { return json::asText(json::field(brief, key)); }

} // namespace

BriefDialogState::Services BriefDialogState::Services::global()
{
    Services services;
    services.picture = [](bool screenshot) -> QCoro::Task<std::optional<QString>> {
        if (screenshot)
            return captureScreen(QDir(QDir::tempPath()).filePath(QStringLiteral("trelk-design-shots")));
        return NativePicker::pickFile();
    };
    // Answers like a cancel, so _addRef ends after the picture is chosen unless the caller puts
    // its own function here.
    services.askKind = [](QString) -> QCoro::Task<std::optional<RefChoice>> { co_return std::nullopt; };
    services.propose = [](Project project, QString componentId, Json brief, QString words) {
        return DesignService::proposeBrief(project, componentId, brief, words);
    };
    services.thumbsDir = QDir(QDir::tempPath()).filePath(QStringLiteral("trelk-design-refs"));
    return services;
}

BriefDialogState::BriefDialogState(Project project, QString componentId, QString componentName, QList<Json> components,
                                   Services services, QObject *parent)
    : Notifier(parent)
    , _project(std::move(project))
    , _componentId(std::move(componentId))
    , _componentName(std::move(componentName))
    , _components(std::move(components))
    , _services(std::move(services))
{
}

QList<BriefDialogState::Step> BriefDialogState::steps() const
{
    // A brief taken from another component has no examples or palette of its own to edit, so only
    // two steps remain.
    if (!_editor._sameAs.isEmpty())
        return {words, summary};
    return {words, examples, palette, summary};
}

// indexOf gives -1 when the current step has dropped out of the list, and the clamp turns that
// into 0. With _step at palette and _sameAs set, the list is {words, summary}, the position is 0
// and next() goes to summary.
int BriefDialogState::position() const { return std::max<qsizetype>(0, steps().indexOf(Step(_step))); }

QString BriefDialogState::stepName(Step step)
{
    switch (step) {
    case words: return QStringLiteral("words");
    case examples: return QStringLiteral("examples");
    case palette: return QStringLiteral("palette");
    case summary: return QStringLiteral("summary");
    }
    return {};
}

QString BriefDialogState::stepTitle(Step step)
{
    switch (step) {
    case words: return QStringLiteral("Словами");
    case examples: return QStringLiteral("Примеры");
    case palette: return QStringLiteral("Палитра и шрифты");
    case summary: return QStringLiteral("Итог");
    }
    return {};
}

bool BriefDialogState::_designed(const QString &componentId) const
{
    // While the list of briefs is not there, any component counts as designed, so a failed listing
    // does not block the choice.
    return !_briefsLoaded || hasDesign(_briefs.value(componentId));
}

QList<Json> BriefDialogState::_sources() const
{
    QList<Json> out;
    for (const Json &component : _components) {
        const QString id = briefField(component, "id");
        // The component already chosen stays listed even without a design, so the current choice
        // does not vanish; canSave still refuses it once the briefs are loaded.
        if (!_briefsLoaded || hasDesign(_briefs.value(id)) || id == _editor._sameAs)
            out << component;
    }
    return out;
}

bool BriefDialogState::canSave() const
{
    // An own brief needs only the three flags to be clear; one taken from another component also
    // needs a source that _designed accepts. _save asks this again, so a call made while busy
    // returns false and sends nothing.
    return !_busy && !_loading && !_loadFailed && (_editor._sameAs.isEmpty() || _designed(_editor._sameAs));
}

void BriefDialogState::next()
{
    const QList<Step> list = steps();
    const int at = position();
    if (at + 1 < list.size())
        _step = list[at + 1];
    notify();
}

void BriefDialogState::back()
{
    const QList<Step> list = steps();
    const int at = position();
    _step = list[std::max(0, at - 1)];
    notify();
}

QCoro::Task<void> BriefDialogState::_load()
{
    const QPointer<BriefDialogState> self(this);
    _loading = true;
    _loadFailed = false;
    _error.clear();
    notify();
    Json brief = Json::object();
    try {
        auto reading = TrelkApi::designBrief(_project.id, _componentId);
        brief = co_await std::move(reading);
        if (!self)
            co_return;
    } catch (const ApiError &error) {
        if (!self)
            co_return;
        // No brief yet is a new one; any other failure keeps the stored brief from being overwritten.
        if (error.status != 404) {
            _loading = false;
            _loadFailed = true;
            _error = failureText(error);
            notify();
            co_return;
        }
    } catch (...) {
        if (!self)
            co_return;
        _loading = false;
        _loadFailed = true;
        _error = failureText();
        notify();
        co_return;
    }
    // The list only serves the choice of a source component, so its failure is tolerated:
    // _briefsLoaded becomes false and the brief itself still loads.
    auto listing = bestEffort(TrelkApi::designBriefs(_project.id), "the project's design briefs");
    const std::optional<QList<Json>> list = co_await std::move(listing);
    if (!self)
        co_return;
    _brief = brief.is_object() ? brief : Json::object();
    _briefs.clear();
    if (list)
        for (const Json &entry : *list)
            _briefs.insert(briefField(entry, "component_id"), entry);
    _briefsLoaded = list.has_value();
    _loading = false;
    const QString sameAs = briefField(_brief, "same_as");
    // Texts and tokens are filled from an own brief only; with same_as set the editor keeps the
    // ones it has.
    if (sameAs.isEmpty()) {
        // A read after a failed one keeps what the user typed meanwhile.
        BriefDialogEditor::_fill(_editor._description, _editor._written.description, briefField(_brief, "description"));
        BriefDialogEditor::_fill(_editor._briefMd, _editor._written.briefMd, briefField(_brief, "brief_md"));
        if (_editor._tokens._tokens() == _editor._written.tokens) {
            _editor._tokens._applyTokens(json::object(_brief, "tokens"));
            // The tokens are read back after being applied, so _written holds the form that
            // _tokens() returns and the next comparison shows only real edits.
            _editor._written.tokens = _editor._tokens._tokens();
        }
    }
    _editor._sameAs = sameAs;
    const Json *review = json::field(_brief, "client_review");
    _editor._clientReview = review && review->is_boolean() && review->get<bool>();
    ++_editor._textsVersion;
    notify();
    // Comes after _brief is set, because the pictures are found through its refs. Detached, so
    // loading ends without waiting for downloads.
    runDetached(_references._loadThumbs(), "the design brief's pictures");
}

// Turns an exception from the action into _error, so callers get a bool instead of a throw. The
// action is taken by value and so lives in this coroutine's frame until the await ends. The result
// tells whether the action finished, even if the state was destroyed meanwhile.
QCoro::Task<bool> BriefDialogState::_run(std::function<QCoro::Task<void>()> action)
{
    const QPointer<BriefDialogState> self(this);
    _busy = true;
    _error.clear();
    notify();
    bool done = false;
    try {
        auto running = action();
        co_await std::move(running);
        done = true;
    } catch (...) {
        if (self)
            _error = failureText();
    }
    if (!self)
        co_return done;
    _busy = false;
    notify();
    co_return done;
}

QCoro::Task<bool> BriefDialogState::_save()
{
    if (!canSave())
        co_return false;
    // The fields are copied before the first await, so edits made while the save is running are
    // not part of it.
    DesignBriefFields body;
    body.sameAs = _editor._sameAs;
    body.clientReview = _editor._clientReview;
    body.description = _editor._description.trimmed();
    body.briefMd = _editor._briefMd.trimmed();
    body.tokens = _editor._tokens._tokens();
    auto running = _run([this, body]() -> QCoro::Task<void> {
        // The inner lambda captures nothing and gets its data as parameters: a coroutine keeps its
        // parameters in its own frame, but not a lambda's captures.
        return [](QString projectId, QString componentId, DesignBriefFields fields) -> QCoro::Task<void> {
            auto saving = TrelkApi::saveDesignBrief(projectId, componentId, fields);
            (void)co_await std::move(saving);
        }(_project.id, _componentId, body);
    });
    const bool saved = co_await std::move(running);
    co_return saved;
}
