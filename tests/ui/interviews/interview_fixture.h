#pragma once

// What the interview tab's tests share: a scripted system recorder behind the program's one interview
// recorder, a player that plays nothing, and interview replies of the platform.
#include "services/meetings/transcribe_queue.h"
#include "core/app_error.h"
#include "core/json.h"
#include "core/worker.h"
#include "services/meetings/audio_playback.h"
#include "services/meetings/audio_recorder.h"

#include "fake_platform.h"
#include "test_env.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace interviewtest {

// What the scripted recorders do and what was asked of them; reset by each test.
struct RecorderStage {
    bool permission = true;
    int answerBytes = 4096;
    // An answer track takes this long to open.
    int answerOpeningMs = 0;
    int mainBytes = 4096;
    QStringList calls;
    // Tells the whole recording's capture broke, while it is subscribed.
    std::function<void(QString)> failed;
};

inline RecorderStage &recorderStage()
{
    static RecorderStage stage;
    return stage;
}

inline QDateTime &clockNow()
{
    static QDateTime now;
    return now;
}

class ScriptedRecorder final : public AudioRecorder {
public:
    QCoro::Task<bool> hasPermission() override { co_return recorderStage().permission; }
    QCoro::Task<QList<InputDevice>> listInputDevices() override { co_return QList<InputDevice>{}; }
    QCoro::Task<void> start(RecordConfig, QString path) override
    {
        _answer = QFileInfo(path).fileName().startsWith(QStringLiteral("answer"));
        recorderStage().calls << (_answer ? QStringLiteral("answer start") : QStringLiteral("main start"));
        _path = path;
        if (_answer && recorderStage().answerOpeningMs > 0) {
            auto opening = testenv::pause(recorderStage().answerOpeningMs);
            co_await std::move(opening);
        }
    }
    QCoro::Task<void> pause() override
    {
        recorderStage().calls << QStringLiteral("pause");
        co_return;
    }
    QCoro::Task<void> resume() override
    {
        recorderStage().calls << QStringLiteral("resume");
        co_return;
    }
    QCoro::Task<std::optional<QString>> stop() override
    {
        recorderStage().calls << (_answer ? QStringLiteral("answer stop") : QStringLiteral("main stop"));
        const QString path = _path;
        const QByteArray bytes(_answer ? recorderStage().answerBytes : recorderStage().mainBytes, '\x01');
        auto writing = onWorker([path, bytes] {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(bytes);
        });
        co_await std::move(writing);
        co_return path;
    }
    void onAmplitude(std::chrono::milliseconds, std::function<void(double)>, std::function<void(QString)> failed) override
    {
        recorderStage().failed = std::move(failed);
    }
    void cancelAmplitude() override { recorderStage().failed = nullptr; }

private:
    QString _path;
    bool _answer = false;
};

// Plays nothing, remembers what it was asked to play.
class SilentPlayback final : public AudioPlayback::Backend {
public:
    explicit SilentPlayback(QStringList *played) : _played(played) {}
    void play(const QString &path, std::function<void()>) override { *_played << path; }
    void stop() override {}
    QCoro::Task<qint64> durationOf(QString) override { co_return 2000; }

private:
    QStringList *_played;
};

inline Json question(const char *id, const char *text, const char *status = "open")
{
    return Json{{"id", id}, {"text", text}, {"status", status}, {"rationale", ""}, {"answer_text", ""}};
}

// An interview reply with these questions and an idle agent.
inline Json interview(Json questions, Json extra = Json::object())
{
    Json reply{{"session", {{"id", "s1"}, {"scenario", {{"id", "sc1"}, {"title", "Ресторан"}}}}},
               {"questions", std::move(questions)},
               {"coverage", {{"done", 0}, {"total", 0}, {"topics", Json::array()}}},
               {"agent", {{"state", "idle"}}},
               {"llm", true}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        reply[it.key()] = it.value();
    return reply;
}

inline const QString base = QStringLiteral("/api/projects/p1");
inline QString at(const char *path) { return base + QString::fromUtf8(path); }

// The replies of a quiet tab: the interview, no recordings, an idea document.
inline void quietPlatform(FakePlatform &platform, const Json &reply)
{
    platform.replyJson("GET", at("/interview"), 200, reply);
    platform.replyJson("GET", at("/interview/recordings"), 200, Json{{"items", Json::array()}});
    platform.replyJson("GET", at("/documents"), 200, Json{{"items", Json::array({Json{{"type", "zero_document"}}})}});
    platform.replyJson("GET", at("/busy"), 200, Json{{"items", Json::array()}});
    platform.replyJson("POST", at("/app-events"), 200, Json::object());
}

// The queue posts p1's answer to `questionId` the way it does after a local transcription: the job fails
// on a file that is not there and is retried with its text.
inline bool postAnswer(TranscribeQueue &queue, const QString &questionId)
{
    const int before = queue.answersPosted();
    auto job = std::make_shared<TranscribeJob>();
    job->projectId = QStringLiteral("p1");
    job->kind = JobKind::answer;
    job->file = QStringLiteral("/nonexistent/answer.wav");
    job->questionId = questionId;
    queue.enqueue(job);
    if (!testenv::waitFor([&] { return job->status == JobStatus::failed; }, 10000))
        return false;
    job->server = false;
    job->transcript = QStringLiteral("да");
    queue.retry(job);
    return testenv::waitFor([&] { return queue.answersPosted() == before + 1; }, 10000);
}

} // namespace interviewtest
