#include "demo_interviews.h"

#include "fake_platform.h"
#include "services/meetings/audio_recorder.h"

#include <QtEndian>

#include <cmath>
#include <memory>
#include <set>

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

QString projectOf(const FakeRequest &request) { return request.path.section(QLatin1Char('/'), 3, 3); }

// The questions still to ask each project's customer, as many as its card counts.
std::vector<const char *> openQuestions(const QString &project)
{
    if (project == QLatin1String("p-101"))
        return {"За сколько минут до слота курьер забирает заказ?", "Что делать, если товара нет: замена или звонок?",
                "Кто принимает возвраты: курьер или поддержка?", "Нужна ли доставка к точному времени за доплату?"};
    if (project == QLatin1String("p-103"))
        return {"Сколько складов и кто на них работает?", "Как сейчас считают остатки: Excel или 1С?", "Нужны ли штрихкоды на полках?",
                "Кто проводит инвентаризацию и как часто?", "Что делать с расхождением при инвентаризации?",
                "Нужен ли доступ с телефона кладовщика?", "Какие отчёты смотрит владелец каждый день?"};
    if (project == QLatin1String("p-104"))
        return {"Можно ли заморозить абонемент больше одного раза?", "Лист ожидания на занятие — автоматически или тренер решает?"};
    return {};
}

} // namespace

void installDemoInterviews(FakePlatform &server, std::function<Json()> express, std::function<void(const QString &)> expressAnswered)
{
    auto answered = std::make_shared<std::set<std::string>>();
    server.handle("GET", "/api/projects/*/interview", [express, answered](const FakeRequest &request) {
        const QString project = projectOf(request);
        if (project == QLatin1String("p-102") && express)
            return FakeReply::json(200, express());
        Json open = Json::array();
        const std::vector<const char *> asked = openQuestions(project);
        for (size_t index = 0; index < asked.size(); ++index) {
            const std::string id = "q-" + project.toStdString() + "-" + std::to_string(index + 1);
            if (!answered->count(id))
                open.push_back(Json{{"id", id}, {"text", asked[index]}, {"status", "open"}});
        }
        const Json interview{{"session", {{"id", "s-" + project.toStdString()}}}, {"questions", open}};
        return FakeReply::json(200, interview);
    });
    server.handle("POST", "/api/projects/*/interview/questions/*/answer", [answered, expressAnswered](const FakeRequest &request) {
        if (json::string(request.json(), "text").trimmed().isEmpty())
            return FakeReply::json(422, Json{{"detail", "Ответ пустой"}});
        const QString question = request.path.section(QLatin1Char('/'), 6, 6);
        if (projectOf(request) == QLatin1String("p-102") && expressAnswered)
            expressAnswered(question);
        else
            answered->insert(question.toStdString());
        return FakeReply::json(200, Json::object());
    });
    // Each project's recordings: the whole meeting and an answer to one of its own questions.
    server.handle("GET", "/api/projects/*/interview/recordings", [](const FakeRequest &request) {
        const QString project = projectOf(request);
        const std::vector<const char *> asked = openQuestions(project);
        const std::string question = project == QLatin1String("p-102") ? "Как пациенты записываются сейчас?" : asked.empty() ? "" : asked.front();
        Json items = Json::array({Json{{"id", "rec-1"}, {"kind", "full"}, {"created_at", "2026-03-07T09:05:00Z"}, {"duration_s", 2}}});
        if (!question.empty())
            items.push_back(Json{{"id", "rec-2"}, {"kind", "answer"}, {"question", question}, {"created_at", "2026-03-07T09:12:00Z"}, {"duration_s", 2}, {"stt_state", "queued"}});
        return FakeReply::json(200, Json{{"items", items}});
    });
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
    server.reply("POST", "/api/projects/*/interview/questions/*/answer-file", 200, "{}");
    server.replyJson("POST", "/api/projects/*/interview/questions/*/dismiss", 200, Json::object());
}
