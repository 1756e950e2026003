/*
 * Loads the settings store once and gives typed reads and queued writes over it. A declared key is
 * turned into a stored name by adding its scope and item, and its form decides how a value is
 * written as text or as a native type. Reads go straight to the store through _get(), which
 * unseals credentials, while writes run as jobs in one queue and end in writeNow(), which seals
 * them. init() has to finish before instance() returns an object.
 */
#include "core/app_settings.h"

#include "core/app_settings_keys.h"
#include "core/backend.h"
#include "core/detached.h"
#include "core/json.h"
#include "core/preferences_store.h"
#include "core/url_encoding.h"
#include "platform/credential_protection.h"

#include <QRandomGenerator>
#include <QSysInfo>

#include <array>

namespace {

// Owns the single instance: set at the end of init(), deleted and cleared by dispose(), and null
// outside that span.
AppSettings *published = nullptr;

const QString sealedMark = QStringLiteral("sealed:");
const QString confirmFailure = QStringLiteral("Не удалось записать путь в настройки приложения");
const QString sealFailure =
    QStringLiteral("Не удалось надёжно сохранить секрет: защита данных пользователя недоступна");

// A scoped secret is stored as its name, "@" and the scope, so a prefix test finds it under every
// account, not just the current one. An unscoped secret has to match exactly.
bool isCredential(const QString &key)
{
    for (const Key *declared : allKeys) {
        if (!declared->secret)
            continue;
        const QLatin1String name(declared->name);
        if (declared->scope == Scope::none ? key == name : key.startsWith(QString(name) + QLatin1Char('@')))
            return true;
    }
    return false;
}

// Whether a sealed value other than the one at `replaced` is kept.
bool holdsSealedValue(const PreferencesStore &prefs, const QString &replaced)
{
    for (const QString &key : prefs.keys())
        if (key != replaced && isCredential(key) && prefs.value(key).toString().startsWith(sealedMark))
            return true;
    return false;
}

QString onOff(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }
// Off is written as an empty text here and as "0" by onOff(). flag() reads both as off, since it
// accepts "1" alone as on.
QString onEmpty(bool on) { return on ? QStringLiteral("1") : QString(); }

} // namespace

AppSettings::AppSettings(std::unique_ptr<PreferencesStore> prefs)
    : _prefs(std::move(prefs))
{
}

AppSettings::~AppSettings() = default;

// There is no co_await in the body, so nothing else on this thread can run between the check of
// `published` and its assignment, and overlapping calls cannot create two instances.
QCoro::Task<AppSettings *> AppSettings::init()
{
    if (published)
        co_return published;
    auto *settings = new AppSettings(std::make_unique<PreferencesStore>());
    // Writes to the store directly instead of through the queue, which works because no caller has
    // the instance yet.
    settings->_followMovedBench();
    // A stored credential is read while the first screen is built.
    if (holdsSealedValue(*settings->_prefs, QString()))
        CredentialProtection::prepare();
    published = settings;
    co_return settings;
}

AppSettings *AppSettings::instance() { return published; }

void AppSettings::dispose()
{
    delete published;
    published = nullptr;
}

const QHash<QString, QString> &AppSettings::movedBenches()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("http://bench.trelk.lan:8000"), backends::benchAddress()},
    };
    return table;
}

void AppSettings::_followMovedBench()
{
    for (const Key *declared : {&keys::serverUrl, &keys::benchUrl}) {
        const QString key = keyName(*declared);
        // The address is normalised before the lookup, so surrounding spaces or a trailing slash
        // do not hide a match. An absent key gives an empty text, which is not in the table, and
        // nothing is written.
        const QString stored = url::withoutTrailingSlashes(_get(key).trimmed());
        const auto moved = movedBenches().constFind(stored);
        if (moved != movedBenches().constEnd())
            _prefs->setValue(key, *moved);
    }
}

// ---- raw access and the write queue

bool AppSettings::_has(const QString &key) const { return _prefs->contains(key); }

// The fallback stands in for an absent key only. A key stored with an empty text returns that
// empty text.
QString AppSettings::_get(const QString &key, const QString &fallback) const
{
    if (!_prefs->contains(key))
        return fallback;
    const QString stored = _prefs->value(key).toString();
    if (!isCredential(key) || !stored.startsWith(sealedMark))
        return stored; // a credential stored in the clear by an older version is read as it is
    // The cache is keyed by the sealed text itself, so a credential that changed in the store
    // misses the cache and is unsealed anew.
    const auto cached = _unsealed.constFind(stored);
    if (cached != _unsealed.constEnd())
        return *cached;
    const auto plain = CredentialProtection::unseal(QByteArray::fromBase64(stored.mid(sealedMark.size()).toLatin1()));
    const QString text = plain ? QString::fromUtf8(*plain) : QString();
    // A failed unsealing reads as an empty text and is not cached, so the next read tries again.
    if (plain)
        _unsealed.insert(stored, text);
    return text;
}

// Does the actual write and is meant to run inside a queue job, where no other job can come
// between its reads and writes of the store. An empty credential is stored as it is, unsealed.
void AppSettings::writeNow(const QString &key, const QVariant &value, bool confirm)
{
    QVariant stored = value;
    if (isCredential(key) && !value.toString().isEmpty()) {
        // The last argument is true when no other credential is stored sealed. The entry being
        // replaced is left out of that test, as it is about to be overwritten.
        const auto sealed = CredentialProtection::seal(value.toString().toUtf8(), !holdsSealedValue(*_prefs, key));
        // Thrown before the store is touched, so the previous credential stays in place.
        if (!sealed)
            throw SettingsWriteError(sealFailure.toStdString());
        const QString text = sealedMark + QString::fromLatin1(sealed->toBase64());
        // Filling the cache now lets the next read return the plain text without unsealing.
        _unsealed.insert(text, value.toString());
        stored = text;
    }
    // The old value and whether it existed are taken before setValue(), because restore() needs
    // both to undo an unconfirmed write.
    const bool existed = _prefs->contains(key);
    const QVariant previous = existed ? _prefs->value(key) : QVariant();
    // setValue() runs whatever `confirm` is. The flag decides only whether its failure is undone
    // and thrown.
    if (!_prefs->setValue(key, stored) && confirm) {
        _prefs->restore(key, previous, existed);
        throw SettingsWriteError(confirmFailure.toStdString());
    }
}

QCoro::Task<void> AppSettings::storeValue(QString key, QVariant value)
{
    // Call and await apart: g++ 12 mishandles temporaries inside an awaited expression.
    QCoro::Task<bool> write = _write<bool>([this, key, value] {
        writeNow(key, value, false);
        return finished();
    });
    co_await std::move(write);
}

QCoro::Task<void> AppSettings::_set(QString key, QString value, bool confirm)
{
    QCoro::Task<bool> write = _write<bool>([this, key, value, confirm] {
        writeNow(key, value, confirm);
        return finished();
    });
    co_await std::move(write);
    // Reached only if the job succeeded: an exception from the write leaves through co_await and
    // no notification is sent.
    notifyChanged();
}

// ---- scopes

QString AppSettings::serverOrDefault() const { return _get(QLatin1String(keys::serverUrl.name), backends::platformSite()); }

bool AppSettings::flag(const QString &key, bool fallback) const
{
    return _has(key) ? _get(key) == QLatin1String("1") : fallback;
}

// Nothing separates the scope from the item, so a caller that needs a separator puts it at the
// start of the item, as the developmentPaused accessors do.
QString AppSettings::keyNameIn(Key key, const QString &scope, const QString &item) const
{
    return QLatin1String(key.name) + QLatin1Char('@') + scope + item;
}

// The scope is worked out from the server and user stored at the time of the call, so one declared
// key names different entries after a change of account. userEmail and userId must not be declared
// in a scope built from them, or building the name would recurse without end.
QString AppSettings::keyName(Key key, const QString &item) const
{
    switch (key.scope) {
    case Scope::none:
        break;
    case Scope::tabs:
        return keyNameIn(key, tabsScope(), item);
    case Scope::agent:
        return keyNameIn(key, agentScope(), item);
    case Scope::skillsAccount:
        return keyNameIn(key, developerSkillsAccount(), item);
    case Scope::server:
        return keyNameIn(key, serverOrDefault(), item);
    }
    return QLatin1String(key.name) + item;
}

QString AppSettings::read(Key key, const QString &item) const
{
    return _get(keyName(key, item), QString::fromUtf8(key.fallback));
}

bool AppSettings::readFlag(Key key, const QString &item) const
{
    // A native flag is a stored bool, not the text "1", and its declared fallback is not
    // consulted.
    if (key.form == Form::native)
        return _prefs->value(keyName(key, item)).toBool();
    return flag(keyName(key, item), QLatin1String(key.fallback) == QLatin1String("1"));
}

QCoro::Task<void> AppSettings::write(Key key, QVariant value, QString item, std::optional<QString> scope)
{
    // The name is fixed before the job is queued, so a change of server or user while the job
    // waits cannot send the value to another account's entry.
    const QString name = scope ? keyNameIn(key, *scope, item) : keyName(key, item);
    switch (key.form) {
    case Form::text:
        break;
    case Form::trimmed:
    case Form::confirmed:
        value = value.toString().trimmed();
        break;
    case Form::address:
        value = url::withoutTrailingSlashes(value.toString().trimmed());
        break;
    case Form::flag:
        value = onEmpty(value.toBool());
        break;
    case Form::onOff:
        value = onOff(value.toBool());
        break;
    case Form::native:
        value = value.toBool();
        break;
    // A value that is not a number becomes "0", as toInt() gives 0 on failure.
    case Form::number:
        value = QString::number(value.toInt());
        break;
    }
    const bool confirm = key.form == Form::confirmed;
    QCoro::Task<bool> writing = _write<bool>([this, name, value, confirm] {
        writeNow(name, value, confirm);
        return finished();
    });
    co_await std::move(writing);
    notifyChanged();
}

QString AppSettings::tabsScope() const { return serverOrDefault() + QLatin1Char('|') + userEmail(); }

QString AppSettings::agentScope() const
{
    return url::encodeUriComponent(serverOrDefault()) + QLatin1Char('@') + url::encodeUriComponent(userId());
}

QString AppSettings::developerSkillsAccount() const { return serverOrDefault() + QLatin1Char('|') + userId(); }

// Returns the stored id or makes one from the host name and a random number padded to eight hex
// digits: 0x1a2b on host "desk" gives "desk#00001a2b".
QString AppSettings::deviceId()
{
    if (!_deviceId.isEmpty())
        return _deviceId;
    QString id = read(keys::deviceId);
    if (id.isEmpty()) {
        const quint32 random = QRandomGenerator::system()->generate();
        id = QSysInfo::machineHostName() + QLatin1Char('#')
            + QStringLiteral("%1").arg(random, 8, 16, QLatin1Char('0')).toLower();
        runDetached(storeValue(keyName(keys::deviceId), id), "storing the device id");
    }
    // The member keeps the id stable for this instance while the detached write is still queued,
    // and also if that write fails.
    _deviceId = id;
    return id;
}
