#pragma once

#include "ui/interviews/interview_screen_state_recording.h"
#include "core/action_once.h"
#include "core/json.h"
#include "core/notifier.h"
#include "models.h"
#include "services/meetings/transcribe_queue.h"
#include "ui/interviews/interview_screen_state_side.h"
#include "ui/interviews/interview_screen_state_thinking.h"

#include <QHash>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class AppSettings;
class InterviewRecorder;
class ProjectSubscription;
class WizardBusy;

// The project's "Интервью" tab: the platform's interview with its questions, the one recorder of the
// program driven through the interview (the whole conversation and one answer track per question), the
// recordings on the platform and this project's part of the transcription queue. Holds no data of its
// own: a late reply to a closed tab changes nothing. Its parts keep their own state and are handed out
// whole: the recorder card (`recording()`), the side column (`side()`) and the agent's thinking line
// (`agent()`).
class InterviewScreenState : public Notifier {
    Q_OBJECT
public:
    // The questions the tab asks the user; the view installs the real dialogs, tests their doubles.
    struct Ui {
        // "Завершить интервью?" with the number of questions left; true for "Завершить".
        std::function<QCoro::Task<bool>(int left)> confirmFinish;
        // The answer dialog; true when an answer was sent.
        std::function<QCoro::Task<bool>(Question question, bool attachmentOnly)> answer;
        // The corrected answer, or nothing for "Отмена".
        std::function<QCoro::Task<std::optional<QString>>(Question question)> editAnswer;
        // The reason as typed (possibly empty), or nothing for "Отмена".
        std::function<QCoro::Task<std::optional<QString>>(Question question)> dismissReason;
        std::function<void(QString markdown)> showDigest;
        std::function<void(QString text)> snack;
    };
    struct Services {
        InterviewRecorder *recorder = nullptr;
        TranscribeQueue *queue = nullptr;
        WizardBusy *busy = nullptr;
        // The program's one playback: its news repaints the answers' players.
        Notifier *playback = nullptr;
        AppSettings *settings = nullptr; // the chosen microphones; null before the settings are loaded
        static Services global();
    };

    InterviewScreenState(Project project, Ui ui, Services services, QObject *parent = nullptr);
    ~InterviewScreenState() override;

    // The first load, the socket, the listeners.
    void start();
    // Timer, socket and listeners end; a recording goes on.
    void dispose();

    const Project &project() const { return _project; }
    const std::optional<InterviewState> &state() const { return _state; }
    const QString &error() const { return _error; }
    const QString &selectedId() const { return _selectedId; }
    bool needIdea() const { return _needIdea; }
    InterviewRecorder &recorder() const { return *_services.recorder; }
    TranscribeQueue &queue() const { return *_services.queue; }
    QString modelLabel() const;

    InterviewRecording &recording() { return _recording; }
    const InterviewRecording &recording() const { return _recording; }
    InterviewSideColumn &side() { return _side; }
    const InterviewSideColumn &side() const { return _side; }
    InterviewThinking &agent() { return _thinking; }
    const InterviewThinking &agent() const { return _thinking; }

    // The views of the questions.
    QHash<QString, TranscribeJobRef> _answering() const;
    QList<Question> _pending() const;
    QList<Question> _inFlight() const;
    std::optional<Question> _current() const;
    // The queue's jobs of this project, newest first.
    QList<TranscribeJobRef> projectJobs() const;

    QCoro::Task<void> _load();
    QCoro::Task<void> _checkZeroDoc();
    void _onEvent(const QString &type, const Json &payload);
    // The idea card stored an idea.
    void ideaSaved();
    void select(const QString &questionId);

    // The status cards' retry and "Поискать вопросы"; a failure goes to the snack bar.
    QCoro::Task<void> retryStep();
    // The questions column.
    QCoro::Task<void> _answerByHand(Question question);
    QCoro::Task<void> _editAnswer(Question question);
    QCoro::Task<void> _dismiss(Question question);

private:
    friend class InterviewRecording;
    friend class InterviewSideColumn;
    friend class InterviewThinking;

    enum class Reload { interview, afterAnswer, recordings };
    // The request, then the reload of what it changed; a failure goes to the snack bar. True when both
    // were done and the tab is still there.
    QCoro::Task<bool> _postThenLoad(QCoro::Task<Json> posting, Reload reload);
    void _onChange();
    void snack(const QString &text) const;

    Project _project;
    Ui _ui;
    Services _services;
    std::optional<InterviewState> _state;
    QString _error;
    std::unique_ptr<ProjectSubscription> _subscription;
    QString _selectedId;
    int _seenSent = 0;
    bool _needIdea = false;
    // Events, posted answers and the idea each start a load: an older reply landing last is dropped.
    LoadTickets _loads;
    int _docChecks = 0;
    int _docsShown = 0;
    bool _started = false;
    InterviewRecording _recording{*this};
    InterviewSideColumn _side{*this};
    InterviewThinking _thinking{*this};
};

// The status line of a question whose answer is on its way (`job` may be null).
QString interviewInFlightText(const Question &question, const TranscribeJobRef &job);
// The status line of a job in the queue card.
QString interviewJobText(const TranscribeJob &job);
// "07.03 09:05" in local time of an ISO date-time; empty when it cannot be read.
QString interviewShortDate(const QString &iso);
