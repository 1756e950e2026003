/*
 * Finds the change lines of one version in a JSON changelog, taken either from the program's own
 * resources or from the download site. Both loaders hand the bytes to parseWhatsNew(), which picks
 * the language and falls back to the other one. An unusable changelog or a missing version gives
 * nullopt. The last seen version in the settings is written by markWhatsNewSeen(), and
 * shouldShowWhatsNew() compares such a value with the running version.
 */
#include "services/shell/whats_new.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "core/json.h"
#include "services/shell/update_site.h"

#include <QResource>
#include <QLocale>

namespace {

// Lines of one language, each in its text form; empty when absent. Throws when the value is not a list.
QStringList languageLines(const Json &entry, const char *language)
{
    const auto it = entry.find(language);
    if (it == entry.end() || it->is_null())
        return {};
    if (!it->is_array())
        throw JsonTypeError(QString::fromLatin1(language));
    QStringList lines;
    // A line that is not text is kept in its JSON form, so the number 42 becomes "42".
    for (const Json &line : *it)
        lines << (line.is_string() ? json::toQString(line) : QString::fromStdString(line.dump()));
    return lines;
}

// Lets a version written as a number match too: 2 matches "2". The number 1.10 becomes "1.1", so
// such versions need to be text in the changelog.
QString textForm(const Json &value)
{
    return value.is_string() ? json::toQString(value) : QString::fromStdString(value.dump());
}

} // namespace

std::optional<WhatsNew> parseWhatsNew(const QByteArray &changelog, const QString &version)
{
    try {
        const auto document = json::parse(changelog);
        if (!document || !document->is_object())
            return std::nullopt;
        const auto versions = document->find("versions");
        if (versions == document->end() || !versions->is_array())
            return std::nullopt;
        const QString language = changelogLanguage();
        const char *primary = language == QLatin1String("ru") ? "ru" : "en";
        const char *other = language == QLatin1String("ru") ? "en" : "ru";
        for (const Json &entry : *versions) {
            // An entry that is not an object ends the search, even if the wanted version would
            // follow.
            if (!entry.is_object())
                return std::nullopt;
            const auto entryVersion = entry.find("version");
            // Versions are matched as exact text: "1.2" does not find "1.2.0". The first match
            // decides the result.
            if (entryVersion == entry.end() || textForm(*entryVersion) != version)
                continue;
            QStringList lines = languageLines(entry, primary);
            if (lines.isEmpty())
                lines = languageLines(entry, other);
            // Keeps the rule that a WhatsNew is not empty: no lines in either language counts as
            // no entry.
            if (lines.isEmpty())
                return std::nullopt;
            return WhatsNew{lines};
        }
    } catch (const std::exception &) {
        logSwallowed("changelog entry");
    }
    return std::nullopt;
}

QString changelogLanguage()
{
    const AppSettings *settings = AppSettings::instance();
    // Without a settings object, or with another value, the system's language decides; " RU " is
    // accepted as "ru".
    const QString chosen = settings ? settings->language().trimmed().toLower() : QString();
    if (chosen == QLatin1String("ru") || chosen == QLatin1String("en"))
        return chosen;
    return QLocale::system().language() == QLocale::Russian ? QStringLiteral("ru") : QStringLiteral("en");
}

bool shouldShowWhatsNew(const QString &running, const QString &lastSeen)
{
    // An empty last seen version means that there is nothing to compare with, so nothing is shown.
    // Any other difference counts, a return to an older version included.
    return !lastSeen.isEmpty() && lastSeen != running;
}

QCoro::Task<std::optional<WhatsNew>> loadWhatsNew(QString version)
{
    // Built into the program, so read from memory rather than the disk.
    const QResource asset(QStringLiteral(":/site/changelog.json"));
    if (!asset.isValid())
        co_return std::nullopt;
    // uncompressedData() is needed because a resource may be stored compressed, and data() would
    // then return the packed bytes.
    co_return parseWhatsNew(asset.uncompressedData(), version);
}

QCoro::Task<std::optional<WhatsNew>> fetchWhatsNew(QString version)
{
    try {
        auto fetching = update_site::fetch(QStringLiteral("/downloads/changelog.json"), update_site::changelogLimits);
        const update_site::Fetched reply = co_await std::move(fetching);
        if (reply.status != 200)
            co_return std::nullopt;
        co_return parseWhatsNew(reply.body, version);
    } catch (const std::exception &) {
        // Errors end here, so UpdateChecker::check() can still offer the version without its
        // notes.
        logSwallowed("changelog fetch");
        co_return std::nullopt;
    }
}

QCoro::Task<void> markWhatsNewSeen(QString version)
{
    // Without a settings object this does nothing; otherwise the task ends after the store call
    // has been awaited.
    if (AppSettings *settings = AppSettings::instance()) {
        auto storing = settings->setLastSeenVersion(version.trimmed());
        co_await std::move(storing);
    }
}
