/*
 * Reads, offers and saves the user's colour for one key. load() fills the colour and the palette
 * and announces them; change() fills in whatever is still empty, asks the injected picker and
 * sends the answer to the platform. Both are coroutines that the object may not outlive, so they
 * check a QPointer after a wait before touching members.
 */
#include "ui/admin/my_color_state.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/json.h"
#include "services/platform_client/trelk_api.h"

#include <QPointer>

QColor colorFromHex(const QString &value)
{
    QString digits = value;
    const qsizetype hash = digits.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        digits.remove(hash, 1);
    bool ok = false;
    const uint rgb = digits.toUInt(&ok, 16);
    // "#3B82F6" leaves "3B82F6" and gives that colour, opaque. "#FFF" leaves three digits, which
    // parse as a number but fail the length test and give the default.
    if (digits.size() != 6 || !ok)
        return QColor::fromRgba(0xFF64748B);
    return QColor::fromRgb(QRgb(0xFF000000u | rgb));
}

MyColorState::MyColorState(QString colorKey, QString dialogTitle, QObject *parent)
    : Notifier(parent), _key(std::move(colorKey)), _title(std::move(dialogTitle))
{
}

QCoro::Task<void> MyColorState::load()
{
    const QPointer<MyColorState> self(this);
    auto reading = bestEffort(TrelkApi::myColors({_key}), "calendar colour");
    const std::optional<Json> reply = co_await std::move(reading);
    if (!self || !reply)
        co_return;
    _current = json::asText(json::field(json::object(*reply, "colors"), _key.toUtf8().constData()));
    _palette.clear();
    for (const Json &entry : json::array(*reply, "palette"))
        _palette << json::textForm(entry);
    notifyChanged();
}

QCoro::Task<void> MyColorState::change()
{
    if (!_picker)
        co_return;
    const QPointer<MyColorState> self(this);
    // Covers a load() that failed or has not finished. Just the empty part is filled, and if this
    // read fails too the picker still opens with what there is.
    if (_palette.isEmpty() || _current.isEmpty()) {
        auto reading = bestEffort(TrelkApi::myColors({_key}), "calendar colour");
        const std::optional<Json> reply = co_await std::move(reading);
        if (!self)
            co_return;
        if (reply) {
            if (_palette.isEmpty())
                for (const Json &entry : json::array(*reply, "palette"))
                    _palette << json::textForm(entry);
            if (_current.isEmpty())
                _current = json::asText(json::field(json::object(*reply, "colors"), _key.toUtf8().constData()));
        }
    }
    auto picking = _picker(_palette, _current, _title.isEmpty() ? QStringLiteral("Мой цвет проекта в календаре") : _title);
    const std::optional<QString> chosen = co_await std::move(picking);
    if (!self || !chosen)
        co_return;
    try {
        auto saving = TrelkApi::setMyColor(_key, *chosen);
        const QString saved = co_await std::move(saving);
        if (!self)
            co_return;
        // The platform's reply, not the picked text, becomes the current colour.
        _current = saved;
        notifyChanged();
    } catch (...) {
        const QString text = failureText();
        if (self && _failure)
            _failure(QStringLiteral("Цвет не сохранился: ") + text);
    }
}
