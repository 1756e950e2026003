/*
 * Registers one fixed answer for GET /api/ui-kit, put together from three parts: component
 * descriptions, the groups they are sorted under, and a ready screen made of those components. The
 * parts refer to each other by plain strings that nothing here checks, so a renamed type, group or
 * property key has to be changed in each part that uses it.
 */
#include "demo_prototypes.h"

#include "fake_platform.h"

void installDemoPrototypes(FakePlatform &server)
{
    // Shared by the card, the header and the heading, so a change here alters the text property of
    // all three.
    const Json text{{"key", "text"}, {"type", "text"}, {"title", "Текст"}, {"default", "Текст"}};
    // Only page, row and card carry "container". "skins" appears just on the two navigation
    // components: the header names web, the bottom tabs name ios and android.
    const Json components = Json::array({
        Json{{"type", "page"}, {"group", "layout"}, {"title", "Страница"}, {"container", true}, {"props", Json::array()}},
        Json{{"type", "row"}, {"group", "layout"}, {"title", "Ряд"}, {"hint", "Элементы в строку"}, {"container", true},
             {"props", Json::array({Json{{"key", "weights"}, {"type", "list"}, {"title", "Доли"}}})}},
        Json{{"type", "card"}, {"group", "layout"}, {"title", "Карточка"}, {"container", true}, {"props", Json::array({text})}},
        Json{{"type", "header"}, {"group", "navigation"}, {"title", "Шапка"}, {"skins", Json::array({"web"})},
             {"props", Json::array({text, Json{{"key", "items"}, {"type", "list"}, {"title", "Пункты"}}, Json{{"key", "links"}, {"type", "list"}, {"title", "Переходы"}}})}},
        Json{{"type", "bottomTabs"}, {"group", "navigation"}, {"title", "Нижние вкладки"}, {"skins", Json::array({"ios", "android"})},
             {"props", Json::array({Json{{"key", "items"}, {"type", "list"}, {"title", "Вкладки"}, {"default", Json::array({"Главная", "Профиль"})}}})}},
        Json{{"type", "button"}, {"group", "input"}, {"title", "Кнопка"},
             {"props", Json::array({Json{{"key", "label"}, {"type", "text"}, {"title", "Надпись"}, {"default", "Продолжить"}},
                                    Json{{"key", "variant"}, {"type", "enum"}, {"title", "Вид"}, {"values", Json::array({"primary", "secondary", "danger"})}, {"default", "primary"}}})}},
        Json{{"type", "textField"}, {"group", "input"}, {"title", "Поле ввода"}, {"props", Json::array({Json{{"key", "label"}, {"type", "text"}, {"title", "Подпись"}}})}},
        Json{{"type", "heading"}, {"group", "content"}, {"title", "Заголовок"}, {"props", Json::array({text})}},
    });
    // The keys must match the "group" values used above; a component with some other group would
    // have no title in this list.
    const Json groups = Json::array({Json{{"key", "layout"}, {"title", "Разметка"}}, Json{{"key", "navigation"}, {"title", "Навигация"}},
                                     Json{{"key", "input"}, {"title", "Ввод"}}, Json{{"key", "content"}, {"title", "Содержимое"}}});
    // The tree uses only types and property keys described above: the heading takes "text", the
    // field and the button take "label". The button gives no "variant", for which the catalogue
    // names "primary" as the default.
    const Json login{{"id", "login"}, {"title", "Вход"}, {"platform", "web"},
                     {"root", Json{{"type", "page"},
                                   {"children", Json::array({Json{{"type", "heading"}, {"props", Json{{"text", "Вход"}}}},
                                                             Json{{"type", "textField"}, {"props", Json{{"label", "Почта"}}}},
                                                             Json{{"type", "button"}, {"props", Json{{"label", "Войти"}}}}})}}}};
    // The answer is built once at installation, and the template's key repeats the id of its
    // screen, "login".
    server.replyJson("GET", "/api/ui-kit", 200,
                     Json{{"components", components}, {"groups", groups},
                          {"templates", Json::array({Json{{"key", "login"}, {"title", "Вход"}, {"hint", "Почта и кнопка"}, {"screen", login}}})}});
}
