#include "ui/admin/promo_screen_state.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "services/admin/promo_service.h"
#include "services/platform_client/trelk_api.h"
#include "ui/artifacts/artifact_texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace {

constexpr int reloadDelayMs = 600;
constexpr int noteChars = 90;

int variantOf(const Json &variant) { return int(json::number(variant, "variant")); }

} // namespace

PromoScreenState::PromoScreenState(Project project, QObject *parent) : Notifier(parent), _project(std::move(project))
{
    _reloadTimer.setSingleShot(true);
    _reloadTimer.setInterval(reloadDelayMs);
    connect(&_reloadTimer, &QTimer::timeout, this, [this] { runDetached(load(), "promo"); });
    // Build progress comes from the project's service.
    connect(&promo(), &Notifier::changed, this, &PromoScreenState::notifyChanged);
}

PromoScreenState::~PromoScreenState() { dispose(); }

void PromoScreenState::dispose()
{
    _disposed = true;
    _reloadTimer.stop();
}

PromoService &PromoScreenState::promo() const { return PromoService::of(_project.id); }

void PromoScreenState::start()
{
    runDetached(load(), "promo");
    runDetached(_checkTools(), "promo tools");
}

void PromoScreenState::scheduleLoad()
{
    if (_disposed)
        return;
    _reloadTimer.start();
}

QCoro::Task<void> PromoScreenState::load()
{
    const QPointer<PromoScreenState> self = this;
    ++_loadCount;
    try {
        auto reading = TrelkApi::artifacts(_project.id);
        const Json reply = co_await std::move(reading);
        if (!self || self->_gone())
            co_return;
        QList<Json> versions;
        const Json *list = json::field(reply, "versions");
        if (list && list->is_array())
            for (const Json &entry : *list)
                if (entry.is_object())
                    versions << entry;
        _versions = versions;
        if (_selected.isEmpty() && !_versions.isEmpty())
            _selected = json::asText(json::field(_versions.first(), "id"));
        _loading = false;
        _error.clear();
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
    if (id == _selected)
        return;
    _selected = id;
    notifyChanged();
}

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

QString PromoScreenState::folder() const
{
    const QString dir = promo().projectDir();
    if (dir.isEmpty() || !version())
        return {};
    return PromoService::folderOf(dir, label()).value_or(QString());
}

bool PromoScreenState::folderExists() const
{
    const QString path = folder();
    return !path.isEmpty() && QFileInfo(path).isDir();
}

QList<PromoTool> PromoScreenState::missing(const QString &kind) const { return PromoTools::missing(_tools, kind); }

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
    std::stable_sort(result.begin(), result.end(), [](const Json &a, const Json &b) { return variantOf(a) < variantOf(b); });
    return result;
}

int PromoScreenState::_nextVariant(const QString &kind) const
{
    int highest = 0;
    for (const Json &variant : _variants(kind))
        highest = std::max(highest, variantOf(variant));
    const QString dir = promo().projectDir();
    const auto kindFolder = dir.isEmpty() ? std::nullopt : PromoService::kindFolderOf(dir, label(), kind);
    if (!kindFolder)
        return highest + 1;
    int next = highest + 1;
    while (QFileInfo::exists(QDir(*kindFolder).filePath(PromoService::outputName(kind, next))))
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

QCoro::Task<void> PromoScreenState::_build(QString kind, std::optional<Json> base)
{
    const auto shown = version();
    if (!shown)
        co_return;
    const QPointer<PromoScreenState> self = this;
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
        chosen.brief = !metaBrief.isEmpty() ? metaBrief : json::string(*base, "note");
        if (meta.is_object() && !json::string(meta, "purpose").isEmpty())
            chosen.purpose = json::string(meta, "purpose");
        if (meta.is_object() && !json::string(meta, "orientation").isEmpty())
            chosen.orientation = json::string(meta, "orientation");
        chosen.note = *answer;
    }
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
        notifyChanged();
        co_return;
    } else {
        _message = PromoService::titleOf(kind, chosen.purpose, chosen.orientation) + QStringLiteral(" — вариант ") + QString::number(number)
            + QStringLiteral(" готов и лежит в «Артефактах» версии ") + versionLabel;
    }
    notifyChanged();
    co_await load();
}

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
    const int number = std::max(1, variantOf(variant));
    const QString dir = promo().projectDir();
    if (!dir.isEmpty()) {
        if (const auto kindFolder = PromoService::kindFolderOf(dir, label(), kind)) {
            const QString local = QDir(*kindFolder).filePath(PromoService::outputName(kind, number));
            if (QFileInfo(local).isFile()) {
                if (_dialogs.open)
                    _dialogs.open(local);
                co_return;
            }
        }
    }
    const QString target = downloadPath(variant, kind);
    if (!QFileInfo(target).isFile()) {
        const QString part = target + QStringLiteral(".part");
        QFile::remove(part);
        try {
            auto downloading = TrelkApi::downloadArtifact(_project.id, json::asText(json::field(variant, "id")), part);
            co_await std::move(downloading);
            const qint64 expected = qint64(json::number(variant, "size"));
            if (expected > 0 && QFileInfo(part).size() != expected)
                throw AppError(QStringLiteral("Файл скачался не целиком — откройте ещё раз"));
            QFile::remove(target);
            if (!QFile::rename(part, target))
                throw AppError(QStringLiteral("Не получилось сохранить файл: ") + target);
        } catch (...) {
            const QString text = failureText();
            QFile::remove(part);
            if (!self || self->_gone())
                co_return;
            _error = text;
            notifyChanged();
            co_return;
        }
        if (!self || self->_gone())
            co_return;
    }
    if (_dialogs.open)
        _dialogs.open(target);
}

QCoro::Task<void> PromoScreenState::_toggleAccepted(Json variant)
{
    const QPointer<PromoScreenState> self = this;
    Json fields = Json::object();
    fields["accepted"] = !json::boolean(variant, "accepted");
    try {
        auto patching = TrelkApi::patchArtifact(_project.id, json::asText(json::field(variant, "id")), fields);
        co_await std::move(patching);
    } catch (...) {
        const QString text = failureText();
        if (!self || self->_gone())
            co_return;
        _error = text;
        notifyChanged();
        co_return;
    }
    if (!self || self->_gone())
        co_return;
    co_await load();
}

QCoro::Task<void> PromoScreenState::_cleanup(QString label)
{
    const QPointer<PromoScreenState> self = this;
    if (!_dialogs.cleanup)
        co_return;
    auto asking = _dialogs.cleanup(label);
    const bool yes = co_await std::move(asking);
    if (!yes || !self || self->_gone())
        co_return;
    try {
        auto cleaning = promo().cleanup(label);
        co_await std::move(cleaning);
    } catch (...) {
        const QString text = failureText();
        if (!self || self->_gone())
            co_return;
        _error = text;
        notifyChanged();
        co_return;
    }
    if (!self || self->_gone())
        co_return;
    _message = QStringLiteral("Вспомогательные файлы промо ") + label + QStringLiteral(" убраны с машины");
    notifyChanged();
}
