/*
 * Turns control callbacks and raw pointer presses into "click" events. A press is stored in the
 * shared state with the screen and project committed at that moment; a nearby release of the same
 * pointer queues a check that runs after the control's callbacks. A wrapper call marks the press
 * as reported, so the check pushes an automatic event only for a press that no wrapper claimed.
 */
#include "services/platform_client/telemetry_clicks.h"

#include "core/text_cut.h"
#include "services/platform_client/telemetry_state.h"

#include <QRegularExpression>

#include <cmath>
#include <memory>

namespace {

void afterTap(const std::shared_ptr<TelemetryPress> &press)
{
    TelemetryState &s = TelemetryState::get();
    // A wrapped callback reported this press.
    if (s.lastWrapperClick && *s.lastWrapperClick >= press->time)
        return;
    if (!press->hit || !press->hit->enabled || press->reported)
        return;
    press->reported = true;
    Json props = Json::object();
    if (!press->hit->label.isEmpty())
        props["label"] = json::str(press->hit->label);
    props["auto"] = true;
    TelemetryState::push(QStringLiteral("click"), Telemetry::area(press->screen) + QLatin1Char('.') + press->hit->kind, press->screen,
         press->project, std::nullopt, props);
}

} // namespace

void TelemetryClicks::tap(const QString &action, const QString &label)
{
    TelemetryState &s = TelemetryState::get();
    QString text = label;
    const Telemetry::TimePoint now = Telemetry::now();
    if (const auto &press = s.lastPress) {
        // A wrapper without a label borrows that of the press, as long as the press is unreported,
        // recent and on an enabled control.
        if (text.isEmpty() && !press->reported && press->hit && press->hit->enabled && now - press->time < Telemetry::labelBorrowLimit)
            text = press->hit->label;
        // Set even when nothing was borrowed, or the queued check could push a second click for
        // this press.
        press->reported = true;
    }
    s.lastWrapperClick = now;
    const QString clean = TelemetryClicks::safeLabel(text);
    Json props = Json::object();
    if (!clean.isEmpty())
        props["label"] = json::str(clean);
    TelemetryState::push(QStringLiteral("click"), action, std::nullopt, {}, std::nullopt, props);
}

void TelemetryClicks::pointerPressed(int pointerId, QPointF position, std::optional<Telemetry::Hit> hit)
{
    TelemetryState &s = TelemetryState::get();
    auto press = std::make_shared<TelemetryPress>();
    press->pointerId = pointerId;
    press->position = position;
    press->time = Telemetry::now();
    press->hit = std::move(hit);
    // Copied now, because callbacks of the release may commit another screen before the automatic
    // event is pushed.
    press->screen = s.committedScreen;
    press->project = s.committedProject;
    s.lastPress = std::move(press);
}

void TelemetryClicks::pointerReleased(int pointerId, QPointF position)
{
    const std::shared_ptr<TelemetryPress> press = TelemetryState::get().lastPress;
    if (!press || press->pointerId != pointerId)
        return;
    // Straight-line distance: a move by (3, 4) counts as 5. Exactly dragLimit is still a click.
    const QPointF moved = position - press->position;
    if (std::hypot(moved.x(), moved.y()) > Telemetry::dragLimit)
        return;
    // Queued behind the release, so the callbacks it triggers (and their wrapper clicks) come first.
    QMetaObject::invokeMethod(TelemetryState::owner(), [press] { afterTap(press); }, Qt::QueuedConnection);
}

QString TelemetryClicks::safeLabel(const QString &text)
{
    // A dot, one to five ASCII letters or digits, then a space or the end: "plan.docx" matches,
    // and so does "Version 1.5".
    static const QRegularExpression fileName(QStringLiteral("\\.[A-Za-z0-9]{1,5}( |$)"));
    // Every kind of white space, the no-break space included (\s of a pattern is ASCII only).
    QString label;
    label.reserve(text.size());
    bool blank = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            blank = true;
            continue;
        }
        // A run of blanks becomes one space, written only before the next visible character: "
        // Save   all " gives "Save all".
        if (blank && !label.isEmpty())
            label += QLatin1Char(' ');
        blank = false;
        label += c;
    }
    if (label.isEmpty())
        return {};
    // One of these characters drops the whole label: "a/b" gives an empty string, not "ab".
    for (const QChar forbidden : {QChar(u'/'), QChar(u'\\'), QChar(u'@'), QChar(u'«'), QChar(u'»'), QChar(u'"')})
        if (label.contains(forbidden))
            return {};
    if (fileName.match(label).hasMatch())
        return {};
    if (label.size() <= 60)
        return label;
    QString cut = textcut::left(label, 60);
    while (!cut.isEmpty() && cut.back().isSpace())
        cut.chop(1);
    return cut;
}
