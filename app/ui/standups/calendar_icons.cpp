/*
 * Turns a calendar symbol into a pixmap or icon, and a meeting's status string into a symbol and
 * an optional colour. calPixmap asks sharedIcon first and falls back to the SVG that shapeOf
 * builds, so a CalIcon value needs a case in one of those two switches. The shapes are drawn in a
 * 24 by 24 view box.
 */
#include "ui/standups/calendar_icons.h"

#include "core/trelk_tokens.h"
#include "ui/common/icons.h"


namespace standups {

namespace {

// C is not an SVG colour but a mark for where one belongs; the real colour goes to oneColourPixmap
// separately.
const char *const stroke = R"(fill="none" stroke="C" stroke-width="2" stroke-linecap="round" stroke-linejoin="round")";

QByteArray shapeOf(CalIcon icon)
{
    QByteArray body;
    switch (icon) {
    case CalIcon::Camera:
        body = QByteArray("<rect x='3' y='6.5' width='12.5' height='11' rx='2' ") + stroke + "/><path d='M15.5 10.5l5-3v9l-5-3z' " + stroke + "/>";
        break;
    case CalIcon::CheckBox:
        body = QByteArray("<rect x='4' y='4' width='16' height='16' rx='2.5' ") + stroke + "/><path d='M8 12.2l2.8 2.8 5.2-5.6' " + stroke + "/>";
        break;
    case CalIcon::Film:
        body = QByteArray("<rect x='3.5' y='4.5' width='17' height='15' rx='2' ") + stroke +
               "/><path d='M7.5 4.5v15M16.5 4.5v15M3.5 9.5h4M3.5 14.5h4M16.5 9.5h4M16.5 14.5h4' " + stroke + "/>";
        break;
    case CalIcon::Sensors:
        body = QByteArray("<circle cx='12' cy='12' r='2' fill='C'/><path d='M8.5 8.5a5 5 0 0 0 0 7M15.5 8.5a5 5 0 0 1 0 7M5.5 5.5a9.2 9.2 0 0 0 0 13M18.5 5.5a9.2 9.2 0 0 1 0 13' ") +
               stroke + "/>";
        break;
    case CalIcon::ChevronLeft:
        body = QByteArray("<path d='M14 6l-6 6 6 6' ") + stroke + "/>";
        break;
    // A symbol without a case leaves the body empty, which gives a valid but blank picture.
    default:
        break;
    }
    return "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>" + body + "</svg>";
}

std::optional<TrelkIcon> sharedIcon(CalIcon icon)
{
    switch (icon) {
    case CalIcon::Hourglass:
        return TrelkIcon::Hourglass;
    case CalIcon::Warning:
        return TrelkIcon::Warning;
    case CalIcon::CheckCircle:
        return TrelkIcon::CheckCircle;
    case CalIcon::ChevronRight:
        return TrelkIcon::ChevronRight;
    case CalIcon::Link:
        return TrelkIcon::Link;
    default:
        return std::nullopt;
    }
}

} // namespace

QPixmap calPixmap(CalIcon icon, int size, const QColor &color, qreal devicePixelRatio)
{
    if (const std::optional<TrelkIcon> shared = sharedIcon(icon))
        return trelkPixmap(*shared, size, color, devicePixelRatio);
    // The name holds the enumerator's number, so Film gives "cal-icon:2"; size and colour travel
    // as separate arguments.
    return oneColourPixmap(QStringLiteral("cal-icon:%1").arg(int(icon)), [icon] { return shapeOf(icon); }, size, color, devicePixelRatio);
}

QIcon calIcon(CalIcon icon, const QColor &color, int size) { return QIcon(calPixmap(icon, size, color)); }

StatusIcon meetingIcon(const QString &status)
{
    if (status == QLatin1String("transcribed"))
        return {CalIcon::CheckCircle, TrelkTokens::success()};
    if (status == QLatin1String("live"))
        return {CalIcon::Sensors, TrelkTokens::danger()};
    // Without a colour here, _icon chooses between the item's colour and the muted one.
    if (status == QLatin1String("ended") || status == QLatin1String("processing"))
        return {CalIcon::Hourglass, std::nullopt};
    if (status == QLatin1String("failed"))
        return {CalIcon::Warning, TrelkTokens::warning()};
    // Any other status, an empty one included, ends here; the comparisons above are
    // case-sensitive.
    return {CalIcon::Camera, std::nullopt};
}

} // namespace standups
