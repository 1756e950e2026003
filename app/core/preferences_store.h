#pragma once

#include <QSettings>
#include <QStringList>
#include <QVariant>

#include <memory>

// The per-user key-value preferences store (the registry on Windows, a native settings file elsewhere).
// Keys are the program's own texts: "/" and "\" are escaped so that QSettings does not read them as groups.
class PreferencesStore {
public:
    PreferencesStore();
    ~PreferencesStore();

    bool contains(const QString &key) const;
    QVariant value(const QString &key) const;
    // Both return whether the change reached the disk; the value in memory changes either way.
    bool setValue(const QString &key, const QVariant &value);
    bool remove(const QString &key);
    // Puts a key back to what it held before a change that did not reach the disk.
    void restore(const QString &key, const QVariant &previous, bool existed);
    QStringList keys() const;
    // Reads again what another program (another copy of this one) changed in the store since.
    void reload();
    QString fileName() const;

    static QString escapeKey(const QString &key);
    static QString unescapeKey(const QString &key);

private:
    bool persist();
    void renew();

    std::unique_ptr<QSettings> _settings;
    bool _stale = false;
};
