/*
 * Registers fixed JSON replies for the version history, preparation and component routes, the same
 * for whichever project id the path carries. Everything happens in one call and no state is kept
 * here, so a write is answered without changing what the matching read returns. The bodies agree
 * with each other by hand: the run's summary, the open question and the infrastructure result
 * describe one shop project, so edit them together.
 */
#include "demo_wizard_docs.h"

#include "fake_platform.h"

void installDemoWizardDocs(FakePlatform &server)
{
    // Versions are listed newest first, 3 before 2. The two entries differ in shape on purpose of
    // coverage: the first has a full audit with contradicted and answered questions and one change
    // of each kind (added, changed, removed), the second has a file name and an audit with a
    // summary only. One time carries milliseconds and the other does not, so a reader of this list
    // meets both forms.
    server.replyJson("GET", "/api/projects/*/documents/*/versions", 200,
                     Json{{"items", Json::array({Json{{"version", 3},
                                                      {"source_label", "собран ИИ"},
                                                      {"author", "Анна Смирнова"},
                                                      {"created_at", "2026-03-12T10:20:30.512Z"},
                                                      {"audit", Json{{"summary", "Добавлены сроки запуска, уточнена оплата."},
                                                                     {"questions_contradicted", Json::array({"Запуск — к июню"})},
                                                                     {"questions_answered", Json::array({"Нужна ли оплата картой?"})},
                                                                     {"changes", Json::array({Json{{"kind", "added"}, {"section", "Сроки"}, {"what", "этапы запуска"}},
                                                                                              Json{{"kind", "changed"}, {"section", "Оплата"}, {"what", "карты и СБП"}},
                                                                                              Json{{"kind", "removed"}, {"section", "Доставка"}, {"what", "курьером"}}})}}}},
                                                 Json{{"version", 2},
                                                      {"source_label", "загружен файлом"},
                                                      {"file_name", "требования.docx"},
                                                      {"author", "Игорь Петров"},
                                                      {"created_at", "2026-03-01T09:00:00Z"},
                                                      {"audit", Json{{"summary", "Первая полная редакция."}}}}})}});
    // The state says the run finished with blockers, which fits the question below: it is still
    // open and its scope is global.
    server.replyJson("GET", "/api/projects/*/prep/runs", 200,
                     Json{{"items", Json::array({Json{{"state", "completed_with_blockers"},
                                                      {"summary", Json{{"requirements", 18}, {"epics", 4}, {"tasks", 23}, {"from_memory", 3}, {"asked_model", 1}}}}})}});
    // The recommendation repeats the first option's label as text, not as an index or id, so
    // rewording one means rewording the other to keep them in agreement.
    server.replyJson("GET", "/api/projects/*/prep/questions", 200,
                     Json{{"items", Json::array({Json{{"id", "pq-1"},
                                                      {"summary", "Где хранить фотографии товаров?"},
                                                      {"state", "open"},
                                                      {"blocking_scope", "global"},
                                                      {"recommendation", "В объектном хранилище"},
                                                      {"options", Json::array({Json{{"label", "В объектном хранилище"}, {"consequence", "дешевле и быстрее"}},
                                                                               Json{{"label", "В базе данных"}, {"consequence", "проще резервные копии"}}})}}})}});
    // Starting a run or answering a question gets an empty object, and the question list above
    // goes on showing pq-1 as open.
    server.replyJson("POST", "/api/projects/*/prep/runs", 200, Json::object());
    server.replyJson("POST", "/api/projects/*/prep/questions/*/answer", 200, Json::object());
    // The word infra appears at two levels: the outer key holds the result object, while inside
    // each added entry it is a string, the name of the entry. One client entry covers both
    // targets, android and ios.
    const Json infra{{"infra", Json{{"added", Json::array({Json{{"infra", "shop-mobile"}, {"kind", "client"}, {"targets", Json::array({"android", "ios"})}}})}}}};
    server.replyJson("POST", "/api/projects/*/dev-components/propose", 200, Json::object());
    // Approving all and patching one component share the infrastructure result; proposing,
    // creating and deleting reply with an empty object.
    server.replyJson("POST", "/api/projects/*/dev-components/approve-all", 200, infra);
    server.replyJson("PATCH", "/api/projects/*/dev-components/*", 200, infra);
    server.replyJson("POST", "/api/projects/*/dev-components", 200, Json::object());
    server.replyJson("DELETE", "/api/projects/*/dev-components/*", 200, Json::object());
}
