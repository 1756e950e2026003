#pragma once

#include "services/platform_client/telemetry.h"

#include <QObject>
#include <QPointF>

#include <optional>

class QWidget;

// The widget side of telemetry's input watching: one application-wide event filter that marks
// every pointer and key event as input, finds the control under a primary press and reports
// releases, so that presses on controls without a wrapper still give an automatic click.
class InputWatch : public QObject {
    Q_OBJECT
public:
    // Once per run; later calls do nothing.
    static void install();

    // The control under a press that `receiver` got at `globalPos`; none for anything that is no control.
    static std::optional<Telemetry::Hit> hitAt(QWidget *receiver, QPointF globalPos);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;

    // A press or release that a parent gets after its child ignored it is the same input.
    quint64 _lastTimestamp = 0;
    int _lastType = 0;
    QPointF _lastGlobal;
};
