#include "services/express/express_environment.h"

#include "core/file_text.h"
#include "services/express/express_paths.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSysInfo>

#include <algorithm>

namespace {

const QString hostOs = QStringLiteral("windows");

QString normalAbi(const QString &abi)
{
    QString value = abi.trimmed().toLower();
    if (value.startsWith(QLatin1String("windows_")))
        value = value.mid(8);
    if (value == QLatin1String("amd64") || value == QLatin1String("x86_64"))
        return QStringLiteral("x64");
    if (value == QLatin1String("aarch64"))
        return QStringLiteral("arm64");
    if (value == QLatin1String("i386") || value == QLatin1String("i686") || value == QLatin1String("ia32"))
        return QStringLiteral("x86");
    return value;
}

QString bracketList(const QStringList &values)
{
    return QLatin1Char('[') + values.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

QString ExpressEnvironment::abi()
{
    return QStringLiteral("windows_") + normalAbi(QSysInfo::buildCpuArchitecture());
}

bool ExpressEnvironment::abiMatches(const QString &thisAbi, const QString &required)
{
    return normalAbi(thisAbi) == normalAbi(required);
}

ExpressEnvironmentError ExpressEnvironment::invalid(const QString &detail)
{
    return ExpressEnvironmentError(QStringLiteral("Проверьте environment.json. ") + detail, QStringLiteral("invalid_config"));
}

Json ExpressEnvironment::read(const QString &folder)
{
    const QString path = ExpressPaths::existing(folder, QStringLiteral("environment.json"));
    if (!QFileInfo(path).isFile())
        return Json::object();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw invalid(QStringLiteral("Файл не читается: ") + file.errorString() + QLatin1Char('.'));
    const QByteArray bytes = file.readAll();
    const std::optional<Json> parsed = json::parse(bytes);
    if (!parsed) {
        // Our parser says only "not JSON"; Qt's names the fault for the user.
        QJsonParseError fault;
        QJsonDocument::fromJson(bytes, &fault);
        const QString reason = fault.error == QJsonParseError::NoError ? QStringLiteral("слишком глубокая вложенность")
                                                                      : fault.errorString();
        throw invalid(QStringLiteral("Ошибка JSON: ") + reason + QLatin1Char('.'));
    }
    if (!parsed->is_object())
        throw invalid(QStringLiteral("В файле нужен объект с параметрами среды."));
    return *parsed;
}

QStringList ExpressEnvironment::stringValues(const Json &environment, const char *key)
{
    const Json *value = json::field(environment, key);
    if (!value || value->is_null())
        return {};
    if (value->is_string())
        return {QString::fromStdString(value->get<std::string>()).trimmed()};
    QStringList values;
    bool good = value->is_array();
    if (good)
        for (const Json &element : *value) {
            const QString text = element.is_string() ? QString::fromStdString(element.get<std::string>()).trimmed() : QString();
            if (text.isEmpty()) {
                good = false;
                break;
            }
            values << text;
        }
    if (!good)
        throw invalid(QStringLiteral("В поле «") + QString::fromUtf8(key) + QStringLiteral("» нужна строка или список непустых строк."));
    return values;
}

void ExpressEnvironment::checkHost(const Json &environment, bool forLaunch)
{
    QStringList systems = stringValues(environment, forLaunch ? "target_os" : "development_os");
    for (QString &system : systems)
        system = system.toLower();
    const QStringList abis = stringValues(environment, forLaunch ? "target_abi" : "development_abi");
    // A product for phones runs on a device, not on this machine.
    const bool onDevice = forLaunch && !systems.isEmpty() && std::all_of(systems.begin(), systems.end(), [](const QString &system) {
        return system == QLatin1String("android") || system == QLatin1String("ios");
    });
    if (onDevice)
        return;
    const QString own = abi();
    const bool osFits = systems.isEmpty() || systems.contains(hostOs);
    const bool abiFits = abis.isEmpty() || std::any_of(abis.begin(), abis.end(), [&own](const QString &required) {
        return abiMatches(own, required);
    });
    if (osFits && abiFits)
        return;
    throw ExpressEnvironmentError(QStringLiteral("Для ") + (forLaunch ? QStringLiteral("запуска") : QStringLiteral("разработки"))
                                      + QStringLiteral(" нужны ОС ") + bracketList(systems) + QStringLiteral(" и архитектура ")
                                      + bracketList(abis) + QStringLiteral(". Эта машина: ") + hostOs + QStringLiteral(", ")
                                      + own + QLatin1Char('.'),
                                  QStringLiteral("unsupported_host"));
}
