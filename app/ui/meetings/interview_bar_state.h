#pragma once

#include "core/action_once.h"
#include "core/notifier.h"
#include "models.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class AppSettings;
class InterviewRecorder;
class Poller;
class ProjectSubscription;
class TranscribeQueue;

// The interview strip under a meeting's video: the program's one interview recorder driven from the
// meeting, the platform's open questions one at a time, the asked mark, and every answer track and the
// whole recording handed to the transcription queue. The recording outlives the bar.
class InterviewBarState : public Notifier {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds thinkingLimit{180};

    struct Services {
        InterviewRecorder *recorder = nullptr;
        TranscribeQueue *queue = nullptr;
        AppSettings *settings = nullptr; // the chosen microphones; null before the settings are loaded
        static Services global();
    };

    InterviewBarState(Project project, Services services, QObject *parent = nullptr);
    ~InterviewBarState() override;

    // The listeners, the socket and the first load.
    void start();
    // Listeners, socket and the thinking timer end; a recording goes on.
    void dispose();

    const Project &project() const { return _project; }
    const std::optional<InterviewState> &state() const { return _state; }
    InterviewRecorder &recorder() const { return *_services.recorder; }
    bool thinking() const { return _thinking; }
    bool opening() const { return _opening; }
    int position() const;

    QList<Question> _pending() const;
    std::optional<Question> _current() const;
    // "отвечено A из T · осталось P" of the current state.
    QString progressText() const;

    QCoro::Task<void> _loadState();
    void _onQueue();
    QCoro::Task<void> _start();
    QCoro::Task<void> _askPressed();
    QCoro::Task<void> _answerDone();
    QCoro::Task<void> pause();
    QCoro::Task<void> resume();
    QCoro::Task<void> _finish();
    void _step(int by);

    // Minutes padded to two digits, ":" and seconds: 07:05, 75:00.
    static QString _fmt(std::chrono::milliseconds elapsed);

private:
    void _onEvent(const QString &type);
    void _stopThinking();

    Project _project;
    Services _services;
    std::optional<InterviewState> _state;
    // Events and posted answers each start a load: an older reply landing last is dropped.
    LoadTickets _loads;
    std::unique_ptr<ProjectSubscription> _subscription;
    int _seenSent = 0;
    bool _thinking = false;
    Poller *_thinkingTimer = nullptr;
    mutable int _position = 0;
    bool _opening = false;
    bool _started = false;
};
