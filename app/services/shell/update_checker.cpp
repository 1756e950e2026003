/*
 * Fetches the version file from the download site, compares its version with the running one and
 * keeps the offer for readers of available() and latest(). A start-up step calls start(), which
 * checks at once and leaves repeats to the timer; checkNow() wraps the same check() and also
 * raises the checking flag. Failures of a check come back as nullopt and leave the previous offer
 * in place.
 */
#include "services/shell/update_checker.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/json.h"
#include "services/shell/start_up.h"
#include "services/shell/update_site.h"
#include "services/shell/whats_new.h"

#include <QCoreApplication>
#include <QStringDecoder>

#include <stdexcept>

namespace {

// Splits at dots; a part that is not a whole number counts as 0, so "1.10.beta" gives 1, 10, 0.
QList<qint64> versionParts(const QString &version)
{
    QList<qint64> parts;
    for (const QString &part : version.split(QLatin1Char('.'))) {
        bool ok = false;
        const qint64 number = part.trimmed().toLongLong(&ok);
        parts << (ok ? number : 0);
    }
    return parts;
}

// A text field that may be absent; any other type than text fails the whole check.
QString optionalText(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    if (!it->is_string())
        throw JsonTypeError(QString::fromLatin1(key));
    return json::toQString(*it);
}

} // namespace

UpdateChecker &UpdateChecker::instance()
{
    // Built on first use because it is handed the application object, which has to exist by then.
    static UpdateChecker *checker = [] {
        return new UpdateChecker(QCoreApplication::instance());
    }();
    return *checker;
}

void UpdateChecker::start()
{
    checkInBackground();
    _timer.start();
}

void UpdateChecker::checkInBackground()
{
    // The checker is passed as a parameter, not captured: a coroutine keeps its parameters in its
    // frame, while captures would go with the temporary lambda at the first suspension.
    runDetached(
        [](UpdateChecker *checker) -> QCoro::Task<void> {
            auto checking = checker->check();
            co_await std::move(checking);
        }(this),
        "update check");
}

bool UpdateChecker::isNewer(const QString &offered, const QString &running)
{
    if (offered.isEmpty())
        return false;
    const QList<qint64> a = versionParts(offered);
    const QList<qint64> b = versionParts(running);
    // Compares numbers, not text, so 1.10 is newer than 1.9. Missing parts count as 0: 1.2 and
    // 1.2.0 are equal, hence not newer.
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const qint64 left = i < a.size() ? a[i] : 0;
        const qint64 right = i < b.size() ? b[i] : 0;
        if (left != right)
            return left > right;
    }
    return false;
}

QCoro::Task<std::optional<bool>> UpdateChecker::check()
{
    try {
        const QString running = QCoreApplication::applicationVersion();
        if (running.isEmpty())
            throw AppError(QStringLiteral("Версия программы неизвестна"));
        _current = running;

        auto fetching = update_site::fetch(QStringLiteral("/downloads/windows.json"), update_site::versionFileLimits);
        const update_site::Fetched reply = co_await std::move(fetching);
        if (reply.status != 200)
            co_return std::nullopt;
        // Stateless makes a sequence cut off at the end of the body an error instead of a state
        // kept for a next chunk.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(reply.body);
        if (utf8.hasError())
            co_return std::nullopt;
        const auto document = json::parse(text.toUtf8());
        if (!document || !document->is_object())
            co_return std::nullopt;

        const QString version = optionalText(*document, "version");
        const QString url = optionalText(*document, "url");
        const QString installerUrl = optionalText(*document, "installer_url");
        // -1 means that the size is unknown. A fractional number such as 1024.5 also gives -1,
        // while the text "1024" fails the whole check.
        qint64 size = -1;
        if (const Json *sizeField = json::field(*document, "size"); sizeField && !sizeField->is_null()) {
            if (!sizeField->is_number())
                throw JsonTypeError(QStringLiteral("size"));
            size = sizeField->is_number_integer() || sizeField->is_number_unsigned() ? sizeField->get<qint64>() : -1;
        }
        const QString sha256 = optionalText(*document, "sha256").trimmed().toLower();

        const bool newer = isNewer(version, running);
        std::optional<UpdateInfo> info;
        // The change lines are an extra: when fetching them fails, the offer stands with empty
        // notes.
        if (newer) {
            auto fetching = fetchWhatsNew(version);
            const std::optional<WhatsNew> notes = co_await std::move(fetching);
            info = UpdateInfo{version, url, installerUrl, notes ? notes->items : QStringList{}, size, sha256};
        }
        // With no newer version this clears an earlier offer. A repeated check that finds the same
        // version replaces the details without notifying, as _available stays equal.
        _latest = info;
        const std::optional<QString> nowAvailable = newer ? std::optional<QString>(version) : std::nullopt;
        if (nowAvailable != _available) {
            _available = nowAvailable;
            notifyChanged();
        }
        co_return newer;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<bool>> UpdateChecker::checkNow()
{
    // Notifies on both edges, so a view can show the check in progress. check() turns standard
    // exceptions into nullopt, so the flag is lowered after a failed check as well.
    _checking = true;
    notifyChanged();
    auto checking = check();
    const std::optional<bool> result = co_await std::move(checking);
    _checking = false;
    notifyChanged();
    co_return result;
}

namespace {

// The lambda runs with the other start-up steps, so static initialisation registers it without
// creating the checker.
const bool checkStep = StartUp::program().add(StartUpStep::UpdateCheck, [] { UpdateChecker::instance().start(); });

} // namespace
