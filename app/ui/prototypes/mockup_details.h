#pragma once

#include "core/json.h"
#include "models.h"

#include <QList>
#include <QString>

#include <optional>

class MockupScreenState;

namespace prototypes {

// One button of a version's info list as the tab shows it.
struct DetailButton {
    QString action; // the telemetry name, also the button's object name
    QString text;
    bool enabled = true;
    bool spinner = false; // this very version is being approved
};

// The version's pins from its record: every JSON object of "pins", in order.
QList<Pin> pinsOf(const std::optional<Json> &detail);
// "черновик", "у заказчика", "утверждён" or "архив".
QString statusLine(const QString &status);
// The info list's buttons for the version, in their order, only those shown. `engineReady`: a build
// engine can take a rebuild now.
QList<DetailButton> detailButtons(const MockupScreenState &state, const Mockup &mockup, const QList<Pin> &pins, bool engineReady);

} // namespace prototypes
