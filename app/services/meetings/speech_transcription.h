#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class ChildStop;

// Where speech becomes text: on the platform or with the recogniser on this computer.
class SpeechTranscription {
public:
    enum Route { server, local };

    constexpr SpeechTranscription(Route route) : _route(route) {}
    constexpr Route route() const { return _route; }
    constexpr bool operator==(const SpeechTranscription &) const = default;

    // The platform when the setting "interview_stt" says so or no recogniser is found here.
    static QCoro::Task<SpeechTranscription> select();
    // In the language of the setting "language"; the platform reports no progress. Failures pass on
    // (ApiError, WhisperException). `stop` ends the local recogniser's tree.
    QCoro::Task<QString> transcribe(QString file, std::function<void(double)> onProgress = {},
                                    std::shared_ptr<ChildStop> stop = {}) const;

private:
    Route _route;
};
