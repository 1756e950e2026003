/*
 * Gives the three voice-room routes one shared 403 body with a code and a message, and the two ask
 * routes one shared reply, whatever was asked.
 */
#include "demo_yulvi.h"

#include "fake_platform.h"

void installDemoYulvi(FakePlatform &server)
{
    const Json disabled{{"code", "YULVI_DISABLED"}, {"message", "Голосовой ассистент выключен"}};
    server.replyJson("POST", "/api/projects/*/interview/yulvi-room", 403, disabled);
    server.replyJson("POST", "/api/team-tasks/*/yulvi-room", 403, disabled);
    server.replyJson("POST", "/api/standups/*/yulvi-room", 403, disabled);
    // The answer text contains Markdown bold, and the action reports a finished step.
    const Json answer{{"answer", "По записям встречи: отчёт проверяет **Вера**, срок — пятница."},
                      {"actions", Json::array({Json{{"ok", true}, {"say", "Срок задачи перенесён на пятницу"}}})}};
    server.replyJson("POST", "/api/team-tasks/*/ask", 200, answer);
    server.replyJson("POST", "/api/standups/*/ask", 200, answer);
}
