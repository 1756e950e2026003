/*
 * Holds the number rules of an estimate: how figures are read from JSON or typed text, which
 * bounds input must keep, and how a row's price follows from hours and rate. The readers share one
 * strict parser and give no value, rather than zero, for what is not a finite number, so that
 * callers choose the fallback themselves.
 */
#include "services/wizard/estimate_rules.h"

#include <QHash>
#include <QRegularExpression>

#include <cmath>

namespace estimate {

std::optional<double> parseNumber(const QString &text)
{
    // The whole text must match: "5.", ".5" and "1e3" pass, while "1 000", "0x10", "nan" and
    // "12,5" do not.
    static const QRegularExpression shape(QStringLiteral("^[+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
    const QString trimmed = text.trimmed();
    if (!shape.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    // toDouble gives an infinity for an exponent past the range.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<double> readNumber(const Json *value)
{
    if (!value)
        return std::nullopt;
    if (value->is_number()) {
        const double number = value->get<double>();
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    if (value->is_string())
        return parseNumber(json::asText(value));
    // Null, booleans, arrays and objects count as no number; a stored 0 is a value.
    return std::nullopt;
}

std::optional<double> parseInput(const QString &text)
{
    QString shown = text.trimmed();
    if (shown.isEmpty())
        return 0.0;
    // A lone comma is taken as the decimal sign, so "12,5" is 12.5 and "1,234" is 1.234. Text with
    // two commas, or a comma and a dot, stays as it is and is refused.
    if (shown.count(QLatin1Char(',')) == 1 && !shown.contains(QLatin1Char('.')))
        shown.replace(QLatin1Char(','), QLatin1Char('.'));
    return parseNumber(shown);
}

// An empty answer means the value is within bounds, the limits themselves included. A price may be
// negative. The messages spell the limits out, so they change together with the constants.
QString inputBoundError(const QString &field, double value)
{
    if (field == QLatin1String("hours")) {
        if (value < 0)
            return QStringLiteral("Часы не могут быть меньше нуля");
        if (value > maxHours)
            return QStringLiteral("Часов в позиции — не больше 100 000");
    } else if (field == QLatin1String("rate")) {
        if (value < 0)
            return QStringLiteral("Ставка не может быть меньше нуля");
        if (value > maxRate)
            return QStringLiteral("Ставка — не больше 10 000 000 ₽/ч");
    } else if (field == QLatin1String("price") && std::fabs(value) > maxPrice) {
        return QStringLiteral("Цена позиции — не больше 1 000 000 000 000 ₽");
    }
    return {};
}

double rowPrice(const Json &row, double rate)
{
    const double hours = readNumber(row, "hours").value_or(0);
    // Hours win over a stored price: 10 hours at 1500 give 15000 whatever "price" says. Without
    // hours above zero the stored price counts.
    if (hours > 0) {
        const double own = readNumber(row, "rate").value_or(0);
        return hours * (own > 0 ? own : rate);
    }
    return readNumber(row, "price").value_or(0);
}

double documentRate(const Json &doc)
{
    // Only a missing or unreadable rate takes the default; a stored 0 stays 0.
    return readNumber(doc, "rate").value_or(defaultRate);
}

QString statusLabel(const QString &status)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("draft"), QStringLiteral("черновик")},
        {QStringLiteral("approved"), QStringLiteral("утверждена")},
        {QStringLiteral("pending_signature"), QStringLiteral("у заказчика на подписи")},
        {QStringLiteral("signed"), QStringLiteral("подписана")},
        {QStringLiteral("pending_review"), QStringLiteral("на проверке")},
        {QStringLiteral("rejected"), QStringLiteral("отклонена")},
    };
    // An unknown status is shown as it came.
    return labels.value(status, status);
}

Json numberJson(double value)
{
    // Whole values are stored as integers, 5.0 as 5. Below 9e15, which is under 2^53, a double
    // holds each whole number exactly and the cast cannot overflow.
    if (std::trunc(value) == value && std::fabs(value) < 9e15)
        return Json(static_cast<qint64>(value));
    return Json(value);
}

} // namespace estimate
