#include "demo_interviews.h"

#include "fake_platform.h"
#include "services/meetings/audio_recorder.h"

#include <QtEndian>

#include <cmath>

namespace {

// Two seconds of a quiet 440 Hz tone, 16 kHz mono: something to play.
QByteArray demoTone()
{
    constexpr int rate = 16000;
    QByteArray samples(rate * 2 * 2, '\0');
    for (int i = 0; i < rate * 2; ++i) {
        const auto value = qint16(2000 * std::sin(2 * M_PI * 440 * i / rate));
        qToLittleEndian(value, samples.data() + 2 * i);
    }
    return wavHeader(rate, 1, quint32(samples.size())) + samples;
}

} // namespace

void installDemoInterviews(FakePlatform &server)
{
    server.replyJson("GET", "/api/projects/*/interview/recordings", 200,
                     Json{{"items", Json::array({Json{{"id", "rec-1"}, {"kind", "full"}, {"created_at", "2026-03-07T09:05:00Z"}, {"duration_s", 2}},
                                                 Json{{"id", "rec-2"}, {"kind", "answer"}, {"question", "Как пациенты записываются сейчас?"},
                                                      {"created_at", "2026-03-07T09:12:00Z"}, {"duration_s", 2}, {"stt_state", "queued"}}})}});
    const QByteArray tone = demoTone();
    server.reply("GET", "/api/projects/*/interview/recordings/*/file", 200, tone, {{"Content-Type", "audio/wav"}});
    server.replyJson("POST", "/api/projects/*/interview/recordings/*/retry", 200, Json::object());
    server.replyJson("POST", "/api/projects/*/interview/recordings", 200, Json{{"id", "rec-up"}});
    server.replyJson("POST", "/api/projects/*/interview/recordings/server", 200, Json{{"id", "rec-server"}});
    server.replyJson("GET", "/api/projects/*/interview/digest", 200,
                     Json{{"text", "## Сводка материалов\n\n- Клиника на 12 врачей, запись по телефону.\n- Нужны напоминания пациентам."}});
    server.replyJson("POST", "/api/projects/*/interview/digest", 200, Json::object());
    server.replyJson("POST", "/api/projects/*/interview/scenario", 200, Json::object());
    server.replyJson("POST", "/api/projects/*/interview/questions/*/ask", 200, Json::object());
    server.replyJson("POST", "/api/projects/*/interview/questions/*/answer", 200, Json::object());
    server.reply("POST", "/api/projects/*/interview/questions/*/answer-file", 200, "{}");
    server.replyJson("POST", "/api/projects/*/interview/questions/*/dismiss", 200, Json::object());
}
