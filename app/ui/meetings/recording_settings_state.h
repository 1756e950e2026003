#pragma once

#include "services/meetings/mic_check.h"
#include "core/notifier.h"
#include "services/meetings/audio_recorder.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class AppSettings;

// The recording devices of the settings screen and its microphone check: the input devices, listed
// once when the state is made, the two saved choices, and the last check's result.
class RecordingSettingsState : public Notifier {
    Q_OBJECT
public:
    explicit RecordingSettingsState(AppSettings *settings, QObject *parent = nullptr);

    const QList<InputDevice> &devices() const { return _devices; }
    bool devicesLoaded() const { return _devicesLoaded; }
    // The saved id when a listed device has it; else empty, the system default.
    QString shownMain() const;
    QString shownAnswer() const;
    QCoro::Task<void> setMain(QString id);
    QCoro::Task<void> setAnswer(QString id);

    bool checking() const { return _checking; }
    const std::optional<MicCheckResult> &result() const { return _result; }
    // Always from the common track's device (the system default when it is not listed).
    QCoro::Task<void> runCheck();

private:
    QCoro::Task<void> _loadDevices();
    QString _shown(const QString &saved) const;

    AppSettings *_settings;
    QList<InputDevice> _devices;
    bool _devicesLoaded = false;
    bool _checking = false;
    std::optional<MicCheckResult> _result;
};
