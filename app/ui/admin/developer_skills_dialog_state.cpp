#include "ui/admin/developer_skills_dialog_state.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/files.h"
#include "core/worker.h"
#include "services/platform_client/trelk_api.h"
#include "ui/common/native_picker.h"

#include <QPointer>

namespace {

struct SkillsAccount {
    QString server;
    QString user;
    QString token;
    bool operator==(const SkillsAccount &) const = default;
};

SkillsAccount signedIn(const AppSettings *settings)
{
    return settings ? SkillsAccount{settings->serverUrl(), settings->userId(), settings->token()} : SkillsAccount{};
}

} // namespace

SkillsDialogState::SkillsDialogState(QString dir, AppSettings *settings, QObject *parent)
    : Notifier(parent), projectDir(std::move(dir)), _settings(settings), _global(projectDir.isEmpty())
{
}

QString SkillsDialogState::folderLine() const
{
    try {
        return _skills.folder(_dir());
    } catch (const SkillError &failure) {
        return failure.text();
    }
}

bool SkillsDialogState::offersCopy() const
{
    return _global && _settings && !_settings->token().isEmpty();
}

QString SkillsDialogState::scopeLabel(SkillScope scope)
{
    switch (scope) {
    case SkillScope::global:
        return QStringLiteral("Глобальный");
    case SkillScope::personal:
        return QStringLiteral("Личный · не попадёт в Git");
    case SkillScope::shared:
        return QStringLiteral("Общий · в репозитории или готов к коммиту");
    }
    return {};
}

std::optional<QString> SkillsDialogState::editorError(const QString &markdown, const QString &editedSlug)
{
    const std::optional<QString> name = DeveloperSkills::nameOf(markdown);
    if (name && !DeveloperSkills::descriptionOf(markdown).isEmpty() && (editedSlug.isEmpty() || *name == editedSlug))
        return std::nullopt;
    return QStringLiteral("Укажите name строчными буквами или цифрами через дефис и непустое description. Имя существующего навыка не меняется.");
}

QCoro::Task<void> SkillsDialogState::_operation(std::function<QCoro::Task<void>()> action)
{
    if (_busy || _disposed)
        co_return;
    const QPointer<SkillsDialogState> self(this);
    _busy = true;
    _failed = false;
    _status.clear();
    notifyChanged();
    try {
        if (action) {
            auto acting = action();
            co_await std::move(acting);
            if (!self)
                co_return;
        }
        auto listing = _skills.list(_dir());
        QList<SkillRecord> listed = co_await std::move(listing);
        if (!self)
            co_return;
        if (!_disposed)
            _items = std::move(listed);
    } catch (...) {
        if (!self)
            co_return;
        if (!_disposed) {
            _failed = true;
            _status = shownFailureText(std::current_exception());
        }
    }
    _busy = false;
    if (!_disposed)
        notifyChanged();
}

QCoro::Task<void> SkillsDialogState::load() { return _operation({}); }

QCoro::Task<void> SkillsDialogState::showGlobal(bool global)
{
    if (_busy || _disposed || projectDir.isEmpty() || global == _global)
        return _operation({});
    _global = global;
    _items.clear();
    notifyChanged();
    return _operation({});
}

QCoro::Task<void> SkillsDialogState::save(QString markdown, SkillScope scope, bool editing)
{
    const QString slug = DeveloperSkills::nameOf(markdown).value_or(QString());
    const QString dir = _dir();
    return _operation([this, dir, slug, markdown, scope, editing] { return _skills.save(dir, slug, markdown, scope, editing); });
}

QCoro::Task<void> SkillsDialogState::remove(SkillRecord skill)
{
    const QString dir = _dir();
    return _operation([this, dir, skill] { return _skills.remove(dir, skill); });
}

QCoro::Task<void> SkillsDialogState::_importAction(std::shared_ptr<std::optional<QString>> text)
{
    auto picking = NativePicker::pickFile();
    const std::optional<QString> path = co_await std::move(picking);
    if (!path)
        co_return;
    const QString file = *path;
    auto reading = onWorker([file] { return files::readStart(file, maxImportBytes + 1); });
    const files::Start start = co_await std::move(reading);
    if (start.cut || start.bytes.size() > maxImportBytes)
        throw AppError(QStringLiteral("Файл SKILL.md больше 200 КБ"));
    *text = QString::fromUtf8(start.bytes);
}

QCoro::Task<std::optional<QString>> SkillsDialogState::import()
{
    auto text = std::make_shared<std::optional<QString>>();
    return _importedAfter(_operation([this, text] { return _importAction(text); }), text);
}

QCoro::Task<std::optional<QString>> SkillsDialogState::_importedAfter(QCoro::Task<void> running, std::shared_ptr<std::optional<QString>> text)
{
    const QPointer<SkillsDialogState> self(this);
    co_await std::move(running);
    if (!self || _disposed)
        co_return std::nullopt;
    co_return *text;
}

QCoro::Task<void> SkillsDialogState::_backupAction()
{
    const QPointer<SkillsDialogState> self(this);
    AppSettings *settings = _settings;
    const SkillsAccount noted = signedIn(settings);
    auto copying = _skills.snapshot();
    const SkillCopy copy = co_await std::move(copying);
    if (!self || !(signedIn(settings) == noted))
        co_return;
    auto sending = TrelkApi::backupDeveloperSkills(settings->developerSkillsRevision(), DeveloperSkills::copyToJson(copy));
    const Json reply = co_await std::move(sending);
    if (!self || !(signedIn(settings) == noted))
        co_return;
    auto storing = settings->setDeveloperSkillsRevision(json::asText(json::field(reply, "revision")));
    co_await std::move(storing);
    if (!self || !(signedIn(settings) == noted))
        co_return;
    auto owning = settings->setDeveloperSkillsOwner(settings->developerSkillsAccount());
    co_await std::move(owning);
    if (!self)
        co_return;
    _status = QStringLiteral("Копия сохранена · ") + json::asText(json::field(reply, "slug"));
}

QCoro::Task<void> SkillsDialogState::backup()
{
    return _operation([this] { return _backupAction(); });
}

QCoro::Task<void> SkillsDialogState::_restoreAction(bool replace, std::shared_ptr<QStringList> differing)
{
    const QPointer<SkillsDialogState> self(this);
    auto restoring = DeveloperSkills::restoreAccount(replace);
    *differing = co_await std::move(restoring);
    if (!self)
        co_return;
    if (replace)
        _status = QStringLiteral("Глобальные навыки восстановлены из Gitea.");
    else if (differing->isEmpty())
        _status = QStringLiteral("Проверили копию. Доступные навыки восстановлены.");
}

QCoro::Task<QStringList> SkillsDialogState::restore(bool replace)
{
    auto differing = std::make_shared<QStringList>();
    return _differingAfter(_operation([this, replace, differing] { return _restoreAction(replace, differing); }), differing);
}

QCoro::Task<QStringList> SkillsDialogState::_differingAfter(QCoro::Task<void> running, std::shared_ptr<QStringList> differing)
{
    const QPointer<SkillsDialogState> self(this);
    co_await std::move(running);
    if (!self || _disposed || _failed)
        co_return QStringList();
    co_return *differing;
}

void SkillsDialogState::dispose() { _disposed = true; }
