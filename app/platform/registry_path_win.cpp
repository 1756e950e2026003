#include "platform/registry_path.h"

#include <QSettings>

QStringList registryPathValues()
{
    static const char *const sources[] = {
        "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment",
        "HKEY_CURRENT_USER\\Environment",
    };
    QStringList values;
    for (const char *source : sources) {
        const QSettings key(QString::fromLatin1(source), QSettings::NativeFormat);
        const QString value = key.value(QStringLiteral("Path")).toString().trimmed();
        if (!value.isEmpty())
            values << value;
    }
    return values;
}
