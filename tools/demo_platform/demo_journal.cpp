#include "demo_journal.h"

#include "fake_platform.h"

#include <QCryptographicHash>
#include <QDateTime>

#include <algorithm>

namespace {

// Turns delivered per version: two full pages and a short third one.
constexpr int demoTurns = 117;
constexpr int demoPage = 50;

// The clinic's plan, as the demo's express build goes through it.
const char *const demoTasks[] = {
    "Каталог клиник и специальностей", "Карточка врача и свободные окна", "Запись с подтверждением по SMS-коду",
    "Напоминания за 24 и за 2 часа",    "Мои записи: перенос и отмена",    "Кабинет администратора: расписание недели",
    "Записи на день и отметка неявки",  "Демо-данные и запуск одной командой",
};

std::string demoSha(int seed, int length)
{
    const QByteArray hash = QCryptographicHash::hash(QByteArray::number(seed), QCryptographicHash::Sha1).toHex();
    return hash.left(length).toStdString();
}

std::string demoTime(int minutes)
{
    const QDateTime start(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC);
    return start.addSecs(qint64(minutes) * 60).toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
}

Json demoTurn(int seq)
{
    const std::string task = demoTasks[(seq - 1) / 15 % std::size(demoTasks)];
    const bool checked = seq % 4 == 0;
    Json status{{"current", "T-" + std::to_string((seq - 1) / 15 % std::size(demoTasks) + 1) + " " + task},
                {"state", seq == demoTurns ? "done" : "building"},
                {"input_sha", demoSha(seq - 1, 7)},
                {"commit_sha", demoSha(seq, 7)}};
    if (seq % 5 == 0)
        status["note"] = "Ждёт ответа клиники: какие поля нужны в записи";
    if (checked)
        status["checks"] = Json{{"tests", seq % 8 == 0 ? "failed" : "passed"}, {"lint", "passed"}};
    Json turn{{"seq", seq}, {"created_at", demoTime(seq * 7)}, {"revision", seq < 60 ? "r1" : "r2"}, {"status", status}};
    if (seq % 3 == 0)
        turn["report_md"] = "Сделано: " + task + ". Добавлены тесты экрана, проверка прошла локально.";
    return turn;
}

Json demoClarifications()
{
    return Json::array({Json{{"created_at", demoTime(95)}, {"turn_id", "3f2a9c1e-7b4d-4e8a-9f10-2c5d6e7a8b91"},
                             {"decision", {{"reason", "Подтверждение записи — по SMS-коду, без звонка"}, {"affected_tasks", {"T-3"}}}}},
                        Json{{"created_at", demoTime(410)}, {"turn_id", "8d1e4b2a-3c5f-4a6b-8e9d-0f1a2b3c4d5e"},
                             {"decision", {{"reason", "Push-напоминания переносятся во вторую версию"}, {"affected_tasks", {"T-4"}}}}},
                        Json{{"created_at", demoTime(700)}, {"turn_id", "5a6b7c8d-9e0f-4a1b-8c2d-3e4f5a6b7c8d"}}});
}

FakeReply demoJournalPage(const FakeRequest &request)
{
    const int offset = std::max(0, request.query().queryItemValue(QStringLiteral("offset")).toInt());
    Json items = Json::array();
    for (int seq = offset + 1; seq <= std::min(demoTurns, offset + demoPage); ++seq)
        items.push_back(demoTurn(seq));
    Json page{{"items", items}};
    if (offset == 0)
        page["clarifications"] = demoClarifications();
    return FakeReply::json(200, page);
}

FakeReply demoRevision(const FakeRequest &request)
{
    const QString revision = request.path.section(QLatin1Char('/'), -1);
    std::string plan = "## Версия 1\n\n";
    for (int task = 0; task < int(std::size(demoTasks)); ++task)
        plan += std::string("- [") + (task < 6 ? "x" : " ") + "] T-" + std::to_string(task + 1) + " " + demoTasks[task] + "\n";
    if (revision == QLatin1String("r2"))
        plan += "\nИзменено в редакции r2: push-напоминания перенесены во вторую версию.\n";
    return FakeReply::json(200, Json{{"plan_sha", demoSha(revision.size() * 31, 40)}, {"plan_md", plan}});
}

FakeReply demoInterviewTurn(const FakeRequest &request)
{
    const bool confirming = request.path.endsWith(QLatin1String("8b91"));
    return FakeReply::json(200, Json{{"author", "Мария Орлова (клиника «Здоровье»)"},
                                     {"text", confirming ? "Звонить каждому пациенту мы не успеваем: пусть запись подтверждается кодом из SMS."
                                                         : "Push можно позже, SMS-напоминаний на первое время хватит."}});
}

} // namespace

void installDemoJournal(FakePlatform &server)
{
    server.handle("GET", "/api/projects/*/express/versions/*/journal", demoJournalPage);
    server.handle("GET", "/api/projects/*/express/versions/*/revisions/*", demoRevision);
    server.handle("GET", "/api/projects/*/interview/turns/*", demoInterviewTurn);
    server.replyJson("POST", "/api/projects/*/express/actions", 200, Json{{"ok", true}});
    server.replyJson("POST", "/api/projects/*/express/action-attempts", 200, Json{{"ok", true}});
}
