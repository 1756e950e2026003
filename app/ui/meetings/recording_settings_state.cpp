/*
 * Lists the input devices once, matches saved ids against them and runs the microphone check. The
 * work is done in coroutines that can outlast the object, so _loadDevices and runCheck look at a
 * QPointer after co_await before touching members. Changes in the settings are passed on as this
 * object's own changed signal.
 */
#include "ui/meetings/recording_settings_state.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "services/meetings/interview_recorder.h"

#include <QPointer>
#include <QScopeGuard>

// Without settings the shown ids are empty and the setters return at once.
RecordingSettingsState::RecordingSettingsState(AppSettings *settings, QObject *parent) : Notifier(parent), _settings(settings)
{
    if (_settings)
        connect(_settings, &Notifier::changed, this, [this] { notifyChanged(); });
    runDetached(_loadDevices(), "input devices");
}

QCoro::Task<void> RecordingSettingsState::_loadDevices()
{
    const QPointer<RecordingSettingsState> self(this);
    QList<InputDevice> devices;
    try {
        auto listing = InterviewRecorder::inputDevices();
        devices = co_await std::move(listing);
    } catch (...) {
        // A failed listing still ends as loaded, with an empty list, so only the system default is
        // offered.
        logSwallowed("input devices");
    }
    if (!self)
        co_return;
    _devices = devices;
    _devicesLoaded = true;
    notifyChanged();
}

// With devices "a" and "b", a saved "b" is returned, while a saved "c" gives an empty string and
// the setting itself stays untouched.
QString RecordingSettingsState::_shown(const QString &saved) const
{
    for (const InputDevice &device : _devices)
        if (device.id == saved)
            return saved;
    return {};
}

QString RecordingSettingsState::shownMain() const
{
    return _shown(_settings ? _settings->mainDevice() : QString());
}

QString RecordingSettingsState::shownAnswer() const
{
    return _shown(_settings ? _settings->answerDevice() : QString());
}

QCoro::Task<void> RecordingSettingsState::setMain(QString id)
{
    if (!_settings)
        co_return;
    auto writing = _settings->setMainDevice(id);
    co_await std::move(writing);
}

QCoro::Task<void> RecordingSettingsState::setAnswer(QString id)
{
    if (!_settings)
        co_return;
    auto writing = _settings->setAnswerDevice(id);
    co_await std::move(writing);
}

QCoro::Task<void> RecordingSettingsState::runCheck()
{
    if (_checking)
        co_return;
    const QPointer<RecordingSettingsState> self(this);
    _checking = true;
    _result.reset();
    notifyChanged();
    // The guard runs on every way out, an exception included. On success _result is stored before
    // it fires, so listeners learn of the end and the result in one signal.
    const auto settled = qScopeGuard([self] {
        if (self && self->_checking) {
            self->_checking = false;
            self->notifyChanged();
        }
    });
    std::optional<InputDevice> device;
    const QString saved = shownMain();
    for (const InputDevice &listed : _devices)
        if (!saved.isEmpty() && listed.id == saved)
            device = listed;
    auto checking = MicCheck::run(device);
    const MicCheckResult result = co_await std::move(checking);
    if (!self)
        co_return;
    _result = result;
}
