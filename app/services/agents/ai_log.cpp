#include "services/agents/ai_log.h"

#include "core/app_settings.h"
#include "core/dates.h"
#include "core/detached.h"
#include "core/json.h"
#include "core/plural.h"
#include "core/poller.h"
#include "core/text_cut.h"
#include "services/agents/secret_mask.h"
#include "services/platform_client/trelk_api.h"
#include "services/shell/side_panels.h"
#include "services/shell/start_up.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>
#include <functional>
#include <limits>

using namespace std::chrono;

namespace {

// The clip of a body with `hide` applied to what is kept.
QString clipHidden(const QString &text, const std::function<QString(const QString &)> &hide)
{
    if (text.size() <= AiLog::maxBodyChars)
        return hide(text);
    // Only the kept ends are searched for secrets, with a margin past each edge of the cut that no
    // secret outgrows, so the work does not grow with the body.
    constexpr qsizetype margin = 4096;
    const qsizetype half = AiLog::maxBodyChars / 2;
    const qsizetype headSize = textcut::left(text, half).size();
    const qsizetype tailSize = textcut::right(text, half).size();
    const QString head = textcut::left(hide(textcut::left(text, headSize + margin)), headSize);
    const QString tail = textcut::right(hide(textcut::right(text, tailSize + margin)), tailSize);
    return head + QStringLiteral("\n\n…[вырезано ")
        + plural::counted(text.size() - headSize - tailSize, QStringLiteral("символ"), QStringLiteral("символа"),
                          QStringLiteral("символов"))
        + QStringLiteral("]…\n\n") + tail;
}

const QString separator = QStringLiteral(" · ");

// The panel opens only while the log is on, and its open state drives the platform feed.
[[maybe_unused]] const bool panelAccess = [] {
    AiLogPanel::Hooks &panel = AiLogPanel::hooks();
    panel.isOn.install([] { return AiLog::instance().enabled(); });
    panel.refreshAccess.install([] { return AiLog::instance().refreshAccess(); });
    panel.startPlatform.install([] { AiLog::instance().startPlatform(); });
    panel.stopPlatform.install([] { AiLog::instance().stopPlatform(); });
    panel.accountOpened.install([] {
        AiLog::instance().reset();
        AiLog::instance().setEnabled(true);
    });
    panel.accountLeft.install([] { AiLog::instance().reset(); });
    return true;
}();

[[maybe_unused]] const bool accessStep =
    StartUp::program().add(StartUpStep::AiLogAccess, [] { AiLog::instance().refreshAccess(); });

QString speed(double perSecond)
{
    return QString::number(perSecond, 'f', perSecond >= 10 ? 0 : 1);
}

// The platform cursor: a whole number, nullopt for an id that is not a usable number.
std::optional<qint64> rowId(const Json &id)
{
    if (id.is_number_integer())
        return id.get<qint64>();
    if (id.is_number_unsigned())
        return qint64(std::min<quint64>(id.get<quint64>(), quint64(std::numeric_limits<qint64>::max())));
    if (id.is_number_float()) {
        const double value = std::trunc(id.get<double>());
        if (std::isfinite(value) && std::fabs(value) < 9.2e18)
            return qint64(value);
    }
    return std::nullopt;
}

QDateTime localTime(AiLogTime time)
{
    return QDateTime::fromMSecsSinceEpoch(floor<milliseconds>(time.time_since_epoch()).count());
}

} // namespace

QString AiLogEntry::copyText() const
{
    QString text = QLatin1Char('[') + AiLog::fullStamp(at) + QStringLiteral("] ") + source + separator + title;
    if (!context.isEmpty())
        text += separator + context;
    text += QLatin1Char('\n');
    if (!meta.isEmpty())
        text += meta + QLatin1Char('\n');
    return text + body;
}

AiLog &AiLog::instance()
{
    static AiLog *log = [] {
        auto *shared = new AiLog;
        shared->_shared = true;
        return shared;
    }();
    return *log;
}

AiLog::AiLog(QObject *parent)
    : Notifier(parent)
{
    _notifyTimer.setSingleShot(true);
    _notifyTimer.setInterval(notifyDelay);
    connect(&_notifyTimer, &QTimer::timeout, this, &AiLog::notifyChanged);
}

void AiLog::setEnabled(bool on)
{
    if (on == _enabled)
        return;
    if (on)
        watchSettings();
    _enabled = on;
    notifyNow();
    accessSwitched(!on);
}

void AiLog::add(const QString &source, AiLogKind kind, const QString &title, const QString &body,
                const AddOptions &options)
{
    if (!_enabled)
        return;
    AiLogEntry entry;
    entry.seq = ++_seq;
    entry.at = options.at.value_or(now());
    // Every text is hidden (a platform row's model and usage are outside input too), the body before
    // the cut, so no part of a secret survives at either edge of it.
    entry.source = masked(source);
    entry.kind = kind;
    entry.title = masked(title);
    entry.body = clipHidden(body, [this](const QString &part) { return masked(part); });
    entry.context = masked(options.context);
    entry.meta = masked(options.meta);

    qsizetype index = _entries.size();
    while (index > 0 && entry.at < _entries.at(index - 1).at)
        --index;
    _bodyChars += entry.body.size();
    _entries.insert(index, std::move(entry));

    while (_entries.size() > 1 && (_entries.size() > maxEntries || _bodyChars > maxTotalBodyChars)) {
        _bodyChars -= _entries.constFirst().body.size();
        _entries.removeFirst();
    }
    if (!_notifyTimer.isActive())
        _notifyTimer.start();
}

void AiLog::clear()
{
    _entries.clear();
    _bodyChars = 0;
    notifyNow();
}

void AiLog::reset()
{
    const bool wasOn = _enabled;
    _enabled = false;
    _entries.clear();
    _bodyChars = 0;
    _afterId = 0;
    ++_feedGeneration;
    stopPlatform();
    notifyNow();
    accessSwitched(wasOn);
}

bool AiLog::refreshAccess()
{
    const AppSettings *settings = AppSettings::instance();
    if (!settings || settings->token().isEmpty()) {
        reset();
        return false;
    }
    watchSettings();
    const bool wasOn = _enabled;
    _enabled = true;
    notifyNow();
    accessSwitched(wasOn);
    return true;
}

void AiLog::accessSwitched(bool wasOn)
{
    if (_shared && wasOn != _enabled)
        AiLogPanel::instance().accessChanged();
}

void AiLog::notifyNow()
{
    _notifyTimer.stop();
    notifyChanged();
}

void AiLog::watchSettings()
{
    AppSettings *settings = AppSettings::instance();
    if (settings == _settings)
        return;
    if (_settings)
        disconnect(_settings, nullptr, this, nullptr);
    _settings = settings;
    _secretsStale = true;
    if (settings)
        connect(settings, &Notifier::changed, this, &AiLog::settingsChanged);
}

void AiLog::settingsChanged()
{
    _secretsStale = true;
    // Every way of signing out removes the token; the log of the account left goes with it.
    if (_enabled && _settings && _settings->token().isEmpty())
        reset();
}

QString AiLog::masked(const QString &text)
{
    if (text.isEmpty())
        return text;
    watchSettings();
    if (_secretsStale) {
        _secrets = SecretMask::storedSecrets();
        _secretsStale = false;
    }
    return SecretMask::apply(text, _secrets);
}

void AiLog::startPlatform()
{
    if (!_enabled || _pollTimer)
        return;
    _pollTimer = new Poller(platformInterval, [this] { runDetached(pollPlatform(), "AI log poll"); }, this);
    _pollTimer->start();
    runDetached(pollPlatform(), "AI log poll");
}

void AiLog::stopPlatform()
{
    if (!_pollTimer)
        return;
    _pollTimer->stop();
    _pollTimer->deleteLater();
    _pollTimer = nullptr;
}

QCoro::Task<void> AiLog::pollPlatform()
{
    if (_polling || !_enabled)
        co_return;
    _polling = true;
    QPointer<AiLog> self(this);
    const quint64 generation = _feedGeneration;
    try {
        const int limit = _afterId == 0 ? firstPlatformLimit : platformLimit;
        QCoro::Task<QList<Json>> fetching = TrelkApi::aiLog(_afterId, limit);
        const QList<Json> rows = co_await std::move(fetching);
        if (self && generation == self->_feedGeneration) {
            for (const Json &row : rows) {
                const Json *id = json::field(row, "id");
                const bool hasId = id && !id->is_null();
                const std::optional<qint64> next = hasId ? rowId(*id) : std::nullopt;
                // A row whose id cannot move the cursor would come back at every tick: stop before it.
                if (hasId && !next)
                    break;
                self->addPlatform(row);
                if (next)
                    self->_afterId = *next;
            }
        }
    } catch (...) {
        logSwallowed("AI log tick");
        // Nothing is shown; the next tick asks again from the same cursor.
        logSwallowed("AI log poll");
    }
    if (self)
        self->_polling = false;
}

void AiLog::addPlatform(const Json &row)
{
    const AiLogTime end = parseTime(json::string(row, "ts")).value_or(now());
    const QString source = QStringLiteral("Платформа · ") + json::text(row, "model");
    QStringList parts;
    for (const char *key : {"project", "purpose"}) {
        const QString part = json::text(row, key);
        if (!part.isEmpty())
            parts << part;
    }
    const QString context = parts.join(separator);

    std::optional<microseconds> duration;
    if (const std::optional<double> ms = json::numberIfAny(row, "duration_ms"); ms && std::isfinite(*ms))
        duration = microseconds(std::llround(*ms * 1000));
    const AiLogTime start = duration ? end - *duration : end;

    for (const Json &message : json::array(row, "messages")) {
        if (!message.is_object())
            continue;
        add(source, AiLogKind::request, json::text(message, "role"), json::text(message, "text"),
            {.at = start, .context = context});
    }

    const Json rowUsage = json::object(row, "usage");
    Json usage = Json::object();
    Json timings = Json::object();
    for (const char *key : {"prompt_tokens", "completion_tokens"})
        if (const Json *value = json::field(rowUsage, key))
            usage[key] = *value;
    for (const char *key : {"prompt_n", "prompt_per_second", "predicted_n", "predicted_per_second"})
        if (const Json *value = json::field(rowUsage, key))
            timings[key] = *value;
    if (const Json *cached = json::field(rowUsage, "cached_tokens"))
        timings["cache_n"] = *cached;
    const QString meta = statsFrom(duration, timings, usage);

    const QString error = json::text(row, "error");
    if (!error.isEmpty())
        add(source, AiLogKind::error, QStringLiteral("Ошибка"), error, {.at = end, .context = context, .meta = meta});
    else
        add(source, AiLogKind::response, QStringLiteral("Ответ"), json::text(row, "answer"),
            {.at = end, .context = context, .meta = meta});
}

QString AiLog::clip(const QString &text)
{
    return clipHidden(text, [](const QString &part) { return part; });
}


QString AiLog::stats(std::optional<double> response, std::optional<double> request, const StatsOptions &options)
{
    QStringList parts;
    if (request) {
        QString part = QStringLiteral("запрос ") + count(*request) + QStringLiteral(" ток.");
        if (options.cached && *options.cached > 0)
            part += QStringLiteral(" (из кэша ") + count(*options.cached) + QLatin1Char(')');
        parts << part;
    }
    if (response)
        parts << QStringLiteral("ответ ") + count(*response) + QStringLiteral(" ток.");
    if (options.read && *options.read > 0)
        parts << QStringLiteral("чтение ") + speed(*options.read) + QStringLiteral(" ток/с");
    if (options.generate && *options.generate > 0)
        parts << QStringLiteral("генерация ") + (options.approx ? QStringLiteral("≈") : QString()) + speed(*options.generate)
                + QStringLiteral(" ток/с");
    if (options.elapsed) {
        const auto ms = duration_cast<milliseconds>(*options.elapsed).count();
        parts << QString::number(double(ms) / 1000, 'f', 1) + QStringLiteral(" с");
    }
    return parts.join(separator);
}

QString AiLog::statsFrom(std::optional<microseconds> elapsed, const Json &timings, const Json &usage)
{
    StatsOptions options;
    std::optional<double> response = json::numberIfAny(usage, "completion_tokens");
    if (!response)
        response = json::numberIfAny(timings, "predicted_n");
    const std::optional<double> request = json::numberIfAny(usage, "prompt_tokens");
    options.cached = json::numberIfAny(timings, "cache_n");
    if (!options.cached)
        options.cached = json::numberIfAny(json::object(usage, "prompt_tokens_details"), "cached_tokens");
    if (const std::optional<double> read = json::numberIfAny(timings, "prompt_n"); read && *read > 0)
        options.read = json::numberIfAny(timings, "prompt_per_second");
    options.generate = json::numberIfAny(timings, "predicted_per_second");
    if (!options.generate && response && elapsed) {
        const double seconds = double(duration_cast<milliseconds>(*elapsed).count()) / 1000;
        if (seconds > 0) {
            options.generate = *response / seconds;
            options.approx = true;
        }
    }
    options.elapsed = elapsed;
    return stats(response, request, options);
}

QString AiLog::statsOf(const Json &reply, microseconds elapsed)
{
    return statsFrom(elapsed, json::object(reply, "timings"), json::object(reply, "usage"));
}

QString AiLog::count(double number)
{
    if (!std::isfinite(number))
        return QString::number(number);
    const double rounded = std::round(number);
    QString digits = std::fabs(rounded) < 9.2e18 ? QString::number(qint64(rounded)) : QString::number(rounded, 'f', 0);
    QString sign;
    if (digits.startsWith(QLatin1Char('-'))) {
        sign = QStringLiteral("-");
        digits.remove(0, 1);
    }
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QChar(0x202F));
    return sign + digits;
}

QString AiLog::stamp(AiLogTime time)
{
    return localTime(time).toString(dates::clockMillis);
}

QString AiLog::fullStamp(AiLogTime time)
{
    const QDateTime local = localTime(time);
    return local.toString(dates::dayMonth) + QLatin1Char('.') + QString::number(local.date().year()) + QLatin1Char(' ')
        + local.toString(dates::clockMillis);
}

AiLogTime AiLog::now()
{
    return time_point_cast<microseconds>(system_clock::now());
}

std::optional<AiLogTime> AiLog::parseTime(const QString &text)
{
    // Qt reads milliseconds at most; the fraction is read here to the microsecond.
    static const QRegularExpression form(
        QStringLiteral(R"(^\s*(\d{4}-\d\d-\d\d)[Tt ](\d\d:\d\d(?::\d\d)?)(?:[.,](\d+))?\s*([Zz]|[+-]\d\d(?::?\d\d)?)?\s*$)"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) {
        const QDateTime other = dates::parseIso(text.trimmed());
        if (!other.isValid())
            return std::nullopt;
        return AiLogTime(milliseconds(other.toMSecsSinceEpoch()));
    }
    QString zone = match.captured(4).toUpper();
    if (zone.size() == 3)
        zone += QStringLiteral(":00");
    else if (zone.size() == 5)
        zone.insert(3, QLatin1Char(':'));
    const QDateTime whole =
        dates::parseIso(match.captured(1) + QLatin1Char('T') + match.captured(2) + zone);
    if (!whole.isValid())
        return std::nullopt;
    const QString fraction = QString(match.captured(3) + QStringLiteral("000000")).left(6);
    return AiLogTime(milliseconds(whole.toMSecsSinceEpoch())) + microseconds(fraction.toLongLong());
}

QString pretty(const Json &value)
{
    if (value.is_null() || value.is_discarded())
        return {};
    if (value.is_string())
        return json::toQString(value);
    try {
        return QString::fromStdString(value.dump(2));
    } catch (...) {
        // Texts that are not valid UTF-8: the replacement character stands in for the bad bytes.
        return QString::fromUtf8(json::dump(value, 2));
    }
}
