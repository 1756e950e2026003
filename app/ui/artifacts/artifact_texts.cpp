/*
 * Turns artifact, version, build and link data into the Russian texts of the artifact screens. The
 * functions keep no changing state and tolerate incomplete data: unknown codes are shown as they
 * came, and dates that cannot be read become empty text, which versionLine drops from its line.
 */
#include "ui/artifacts/artifact_texts.h"

#include "core/dates.h"

#include <QDateTime>
#include <QStringList>

namespace artifacttexts {

// Built on first use and kept until the program ends, so the returned reference stays valid. The
// kind dialog shows its buttons in this order.
const QList<Kind> &kinds()
{
    static const QList<Kind> table{
        {QStringLiteral("build"), QStringLiteral("Сборка")},
        {QStringLiteral("promo_pdf"), QStringLiteral("Презентация")},
        {QStringLiteral("promo_video"), QStringLiteral("Видео")},
        {QStringLiteral("file"), QStringLiteral("Файл")},
    };
    return table;
}

// Divides by 1024 until the value fits: 500 gives "500 Б" and 1536 gives "1.5 КБ". The limit of 3
// keeps the index inside the table, so 2048 gigabytes stay "2048.0 ГБ".
QString sizeLabel(double bytes)
{
    static const char *const units[] = {"Б", "КБ", "МБ", "ГБ"};
    double value = bytes;
    int unit = 0;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    const QString number = unit == 0 ? QString::number(qint64(value)) : QString::number(value, 'f', 1);
    return number + QLatin1Char(' ') + QString::fromUtf8(units[unit]);
}

QString date(const Json &value)
{
    const QString text = json::asText(&value);
    QDateTime time = dates::parseIso(text);
    if (!time.isValid())
        return {};
    return time.toLocalTime().toString(dates::dayMonthYearClock);
}

// The commit is shown only beside a tag, cut to 8 characters: tag v1.2 with commit 0123456789
// gives "метка v1.2 · 01234567". An unknown source is shown as its raw code.
QString versionLine(const Json &version)
{
    const QString tag = json::string(version, "git_tag");
    const QString sha = json::string(version, "commit_sha");
    QString tagPart = QStringLiteral("метки в git нет");
    if (!tag.isEmpty()) {
        tagPart = QStringLiteral("метка ") + tag;
        if (!sha.isEmpty())
            tagPart += QStringLiteral(" · ") + sha.left(8);
    }
    const QString source = json::string(version, "source");
    QString sourceText = source;
    if (source == QLatin1String("express"))
        sourceText = QStringLiteral("экспресс");
    else if (source == QLatin1String("release"))
        sourceText = QStringLiteral("выпуск");
    else if (source == QLatin1String("manual"))
        sourceText = QStringLiteral("вручную");
    const Json *created = json::field(version, "created_at");
    QStringList parts{tagPart, sourceText, created ? date(*created) : QString()};
    // Removes an absent source or date so that no doubled separators appear.
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" · "));
}

QString buildState(const QString &state)
{
    if (state == QLatin1String("queued"))
        return QStringLiteral("в очереди");
    if (state == QLatin1String("running"))
        return QStringLiteral("собирается");
    if (state == QLatin1String("done"))
        return QStringLiteral("собрано");
    if (state == QLatin1String("partial"))
        return QStringLiteral("собрано не всё");
    if (state == QLatin1String("failed"))
        return QStringLiteral("не собралось");
    return state;
}

// Only "success" has a wording of its own here; other outcomes share the state texts, so "failed"
// gives "не собралось".
QString buildOutcome(const QString &outcome)
{
    if (outcome == QLatin1String("success"))
        return QStringLiteral("готово");
    return buildState(outcome);
}

// A field that is present but null counts as absent, as with the expiry of an undated link.
bool linkHas(const Json &link, const char *key)
{
    const Json *value = json::field(link, key);
    return value && !value->is_null();
}

// The order of the checks matters: revocation wins over expiry, so a link that is both revoked and
// past its date reads "отозвана".
QString linkStatus(const Json &link)
{
    if (linkHas(link, "revoked_at"))
        return QStringLiteral("отозвана");
    const bool dated = linkHas(link, "expires_at");
    // A link can be switched off without an expiry; it has no date to have run out on.
    if (!json::boolean(link, "active"))
        return dated ? QStringLiteral("срок истёк ") + date(link.value("expires_at", Json())) : QStringLiteral("неактивна");
    if (!dated)
        return QStringLiteral("активна, бессрочно");
    return QStringLiteral("активна до ") + date(link.value("expires_at", Json()));
}

} // namespace artifacttexts
