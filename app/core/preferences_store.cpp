/*
 * Keeps preferences in one QSettings object under escaped keys, which keys() turns back. Each
 * change calls renew(), alters the value in memory and ends in persist(), which syncs and checks
 * the status. A failed sync only marks the object stale; the next change, restore() or reload()
 * then replaces it.
 */
#include "core/preferences_store.h"

namespace {

std::unique_ptr<QSettings> openSettings()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Trelk"),
                                       QStringLiteral("Trelk Helper"));
}

} // namespace

PreferencesStore::PreferencesStore()
    : _settings(openSettings())
{
}

PreferencesStore::~PreferencesStore() = default;

QString PreferencesStore::escapeKey(const QString &key)
{
    QString out = key;
    // The percent sign goes first, or those added for slashes would be escaped again: "a/b" would
    // become "a%252Fb" instead of "a%2Fb".
    out.replace(QLatin1Char('%'), QLatin1String("%25"));
    out.replace(QLatin1Char('/'), QLatin1String("%2F"));
    out.replace(QLatin1Char('\\'), QLatin1String("%5C"));
    return out;
}

QString PreferencesStore::unescapeKey(const QString &key)
{
    QString out = key;
    // The reverse order of escapeKey(), with the percent sign last. The key "%2F" is stored as
    // "%252F"; decoding "%25" first would make it "%2F" and then "/".
    out.replace(QLatin1String("%2F"), QLatin1String("/"));
    out.replace(QLatin1String("%5C"), QLatin1String("\\"));
    out.replace(QLatin1String("%25"), QLatin1String("%"));
    return out;
}

bool PreferencesStore::contains(const QString &key) const { return _settings->contains(escapeKey(key)); }

QVariant PreferencesStore::value(const QString &key) const { return _settings->value(escapeKey(key)); }

bool PreferencesStore::setValue(const QString &key, const QVariant &value)
{
    renew();
    _settings->setValue(escapeKey(key), value);
    return persist();
}

bool PreferencesStore::remove(const QString &key)
{
    renew();
    _settings->remove(escapeKey(key));
    return persist();
}

// `existed` tells a key that was absent, which is removed again, from one whose previous value has
// to be written back.
void PreferencesStore::restore(const QString &key, const QVariant &previous, bool existed)
{
    renew();
    // QSettings keeps an unsaved change in its cache until a later save succeeds; undo it there.
    if (existed)
        _settings->setValue(escapeKey(key), previous);
    else
        _settings->remove(escapeKey(key));
    persist();
}

QStringList PreferencesStore::keys() const
{
    QStringList out;
    const QStringList stored = _settings->allKeys();
    out.reserve(stored.size());
    for (const QString &key : stored)
        out << unescapeKey(key);
    return out;
}

void PreferencesStore::reload()
{
    renew();
    _settings->sync();
}

QString PreferencesStore::fileName() const { return _settings->fileName(); }

void PreferencesStore::renew()
{
    if (_stale)
        _settings = openSettings();
    _stale = false;
}

bool PreferencesStore::persist()
{
    _settings->sync();
    if (_settings->status() == QSettings::NoError)
        return true;
    // A QSettings object keeps its first error for good: the next change gets a fresh one.
    _stale = true;
    return false;
}
