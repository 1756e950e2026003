#pragma once

#include "core/preferences_store.h"
#include "core/app_settings.h"

#include "test_env.h"

#include <QMap>

using Stored = QMap<QString, QString>;

// A fresh settings store holding exactly these keys, as the program finds it at a start.
inline bool storeOnly(const Stored &stored)
{
    {
        PreferencesStore raw;
        for (const QString &key : raw.keys())
            raw.remove(key);
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            raw.setValue(it.key(), it.value());
    }
    AppSettings::dispose();
    return testenv::await(AppSettings::init()).value_or(nullptr) != nullptr;
}
