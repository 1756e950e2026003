#include "ui/designs/design_brief_dialog_state.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/worker.h"
#include "services/designs/design_service.h"
#include "services/meetings/screen_capture.h"
#include "services/platform_client/api_error.h"
#include "services/platform_client/trelk_api.h"
#include "ui/common/native_picker.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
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

QImage BriefDialogState::pictureOf(const QString &path, QSize size, bool cover)
{
    QByteArray bytes;
    try {
        bytes = files::read(path, files::Cap::document);
    } catch (const FileError &) {
        return {};
    }
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    const QSize pixels = size * 2;
    QImage shown;
    if (cover) {
        const QImage scaled = image.scaled(pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        shown = scaled.copy((scaled.width() - pixels.width()) / 2, (scaled.height() - pixels.height()) / 2, pixels.width(), pixels.height());
    } else {
        shown = image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    shown.setDevicePixelRatio(2);
    return shown;
}

QList<BriefDialogState::Step> BriefDialogState::steps() const
{
    if (!_sameAs.isEmpty())
        return {words, summary};
    return {words, examples, palette, summary};
}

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

QList<Json> BriefDialogState::_refs() const { return json::objectList(_brief, "refs"); }

bool BriefDialogState::_designed(const QString &componentId) const
{
    return !_briefsLoaded || hasDesign(_briefs.value(componentId));
}

QList<Json> BriefDialogState::_sources() const
{
    QList<Json> out;
    for (const Json &component : _components) {
        const QString id = briefField(component, "id");
        if (!_briefsLoaded || hasDesign(_briefs.value(id)) || id == _sameAs)
            out << component;
    }
    return out;
}

bool BriefDialogState::canSave() const
{
    return !_busy && !_loading && !_loadFailed && (_sameAs.isEmpty() || _designed(_sameAs));
}

QString BriefDialogState::summaryLine() const
{
    return QStringLiteral("Примеров: ") + QString::number(_refs().size()) + QStringLiteral(". Тема: ")
        + (_tokens.theme == QLatin1String("dark") ? QStringLiteral("тёмная") : QStringLiteral("светлая")) + QStringLiteral(". ")
        + (_clientReview ? QStringLiteral("Бриф утверждает заказчик — после сохранения отправьте ему ссылку.") : QString());
}

void BriefDialogState::setColor(const QString &key, const QString &text)
{
    _tokens.colors[key] = colourInput(text);
    notify();
}

void BriefDialogState::setHeadingFont(const QString &stack)
{
    _tokens.headingFont = stack;
    notify();
}

void BriefDialogState::setBodyFont(const QString &stack)
{
    _tokens.bodyFont = stack;
    notify();
}

void BriefDialogState::setRadius(double radius)
{
    _tokens.radius = radius;
    notify();
}

void BriefDialogState::setTheme(const QString &theme)
{
    _tokens.theme = theme;
    notify();
}

void BriefDialogState::setSameAs(const QString &componentId)
{
    _sameAs = componentId;
    notify();
}

void BriefDialogState::setClientReview(bool on)
{
    _clientReview = on;
    notify();
}

void BriefDialogState::applyPalette(int index)
{
    if (index < 0 || index >= _palettes.size())
        return;
    _tokens._applyTokens(paletteChipOf(_palettes[index]).tokens);
    ++_textsVersion;
    notify();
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
    if (sameAs.isEmpty()) {
        _description = briefField(_brief, "description");
        _briefMd = briefField(_brief, "brief_md");
        _tokens._applyTokens(json::object(_brief, "tokens"));
    }
    _sameAs = sameAs;
    const Json *review = json::field(_brief, "client_review");
    _clientReview = review && review->is_boolean() && review->get<bool>();
    ++_textsVersion;
    notify();
    runDetached(_loadThumbs(), "the design brief's pictures");
}

QCoro::Task<void> BriefDialogState::_loadThumbs()
{
    const QPointer<BriefDialogState> self(this);
    const QString folder = _services.thumbsDir;
    auto making = onWorker([folder] { return files::makeFolder(folder); });
    const bool made = co_await std::move(making);
    if (!self || !made)
        co_return;
    const QList<Json> refs = _refs();
    for (const Json &ref : refs) {
        const QString id = briefField(ref, "id");
        if (!self)
            co_return;
        if (id.isEmpty() || _thumbs.contains(id))
            continue;
        const QString name = DesignService::safeRefName(DesignService::safeRefName(id) + QLatin1Char('-') + briefField(ref, "file_name"));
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
            if (!present) {
                auto downloading = TrelkApi::downloadDesignRef(_project.id, id, file);
                co_await std::move(downloading);
                if (!self)
                    co_return;
            }
            auto decoding = onWorker([file] { return pictureOf(file, QSize(204, 120), true); });
            const QImage picture = co_await std::move(decoding);
            if (!self)
                co_return;
            _thumbs.insert(id, file);
            if (!picture.isNull())
                _pictures.insert(id, picture);
            notify();
        } catch (...) {
            logSwallowed("a design reference's picture");
        }
    }
}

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

QCoro::Task<void> BriefDialogState::_reread()
{
    const QPointer<BriefDialogState> self(this);
    auto reading = TrelkApi::designBrief(_project.id, _componentId);
    const Json brief = co_await std::move(reading);
    if (!self)
        co_return;
    _brief = brief.is_object() ? brief : Json::object();
    notify();
}

QCoro::Task<void> BriefDialogState::_addRef(bool screenshot)
{
    const QPointer<BriefDialogState> self(this);
    auto picking = _services.picture(screenshot);
    const std::optional<QString> path = co_await std::move(picking);
    if (!self || !path || path->isEmpty())
        co_return;
    auto asking = _services.askKind(*path);
    const std::optional<RefChoice> choice = co_await std::move(asking);
    if (!self || !choice)
        co_return;
    const QString file = *path;
    const RefChoice chosen = *choice;
    auto running = _run([this, file, chosen]() -> QCoro::Task<void> {
        return [](BriefDialogState *state, QString picture, RefChoice what) -> QCoro::Task<void> {
            const QPointer<BriefDialogState> guard(state);
            auto adding = TrelkApi::addDesignRef(state->_project.id, state->_componentId, picture, what.kind, what.note.trimmed());
            co_await std::move(adding);
            if (!guard)
                co_return;
            auto rereading = state->_reread();
            co_await std::move(rereading);
        }(this, file, chosen);
    });
    const bool done = co_await std::move(running);
    if (self && done)
        runDetached(_loadThumbs(), "the design brief's pictures");
}

QCoro::Task<void> BriefDialogState::_deleteRef(QString refId)
{
    const QString id = refId;
    auto running = _run([this, id]() -> QCoro::Task<void> {
        return [](BriefDialogState *state, QString ref) -> QCoro::Task<void> {
            const QPointer<BriefDialogState> guard(state);
            auto deleting = TrelkApi::deleteDesignRef(state->_project.id, ref);
            co_await std::move(deleting);
            if (!guard)
                co_return;
            auto rereading = state->_reread();
            co_await std::move(rereading);
        }(this, id);
    });
    co_await std::move(running);
}

QCoro::Task<void> BriefDialogState::_propose()
{
    const QPointer<BriefDialogState> self(this);
    const QString words = _description.trimmed();
    if (words.isEmpty() && _refs().isEmpty() && briefField(_brief, "material").trimmed().isEmpty()) {
        _error = QStringLiteral("В проекте пока нет материалов, а описания и примеров нет — ИИ не из чего составить бриф");
        notify();
        co_return;
    }
    _proposing = true;
    _error.clear();
    _proposeNote.clear();
    notify();
    try {
        auto proposing = _services.propose(_project, _componentId, _brief, words);
        const Json answer = co_await std::move(proposing);
        if (!self)
            co_return;
        bool filled = false;
        const QString proposed = briefField(answer, "description").trimmed();
        if (_description.trimmed().isEmpty() && !proposed.isEmpty()) {
            _description = proposed;
            filled = true;
        }
        if (const QString text = briefField(answer, "brief_md"); !text.trimmed().isEmpty())
            _briefMd = text;
        _palettes = json::objectList(answer, "palettes");
        if (!_palettes.isEmpty())
            _tokens._applyTokens(json::object(_palettes.first(), "tokens"));
        _proposeNote = (filled ? QStringLiteral("Описание составлено по материалам проекта — поправьте его. ") : QString())
            + QStringLiteral("Бриф и палитры (") + QString::number(_palettes.size()) + QStringLiteral(") — на шаге «Палитра и шрифты».");
        ++_textsVersion;
    } catch (...) {
        if (!self)
            co_return;
        _error = QStringLiteral("ИИ не предложил: ") + failureText();
    }
    _proposing = false;
    notify();
}

QCoro::Task<bool> BriefDialogState::_save()
{
    if (!canSave())
        co_return false;
    DesignBriefFields body;
    body.sameAs = _sameAs;
    body.clientReview = _clientReview;
    body.description = _description.trimmed();
    body.briefMd = _briefMd.trimmed();
    body.tokens = _tokens._tokens();
    auto running = _run([this, body]() -> QCoro::Task<void> {
        return [](QString projectId, QString componentId, DesignBriefFields fields) -> QCoro::Task<void> {
            auto saving = TrelkApi::saveDesignBrief(projectId, componentId, fields);
            (void)co_await std::move(saving);
        }(_project.id, _componentId, body);
    });
    const bool saved = co_await std::move(running);
    co_return saved;
}
