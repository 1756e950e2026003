// The design step of the "Экспресс" tab and each component's look row against the fake platform, with
// scripted prototype and design builders: the component chips, suggestions, adding and removing a
// component, the prototype line and its acceptance, the design lines with the brief check before a
// choice, brief donors, the design-system line, the builds and their journal rows; at the window's
// size in both themes.
#include "core/app_settings.h"
#include "express_tab_fixture.h"
#include "fake_platform.h"
#include "layout_check.h"
#include "screenshots.h"
#include "services/express/action_journal.h"
#include "shown_widgets.h"
#include "test_env.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/express/express_look_services.h"
#include "ui/express/express_screen.h"
#include "ui/express/express_screen_state.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>

#include <memory>

namespace {

const QString lookExpressPath = QStringLiteral("/api/projects/p1/express");

Json lookState(Json extra)
{
    Json state{{"version", {{"number", 1}, {"state", "interview"}}}, {"versions", Json::array()}, {"readiness", {{"step", "components"}}},
               {"brief", {{"version", 5}, {"content_md", "## Бриф"}}}};
    for (auto field = extra.begin(); field != extra.end(); ++field)
        state[field.key()] = field.value();
    return state;
}

// One component with its prototype entry: latest version `latest` (none at 0), approved `approved`.
Json lookEntry(int latest, int approved, const char *status = "draft")
{
    Json entry{{"component", {{"id", "web"}, {"name", "Запись"}}}};
    if (latest > 0)
        entry["latest"] = Json{{"id", "m" + std::to_string(latest)}, {"version", latest}, {"status", status}, {"created_at", "2026-12-16T10:00:00Z"}};
    if (approved > 0)
        entry["approved"] = Json{{"id", "m" + std::to_string(approved)}, {"version", approved}};
    return entry;
}

QStringList lookTexts(QWidget *root, const QString &name)
{
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>(name))
        if (label->isVisibleTo(root))
            texts << label->text();
    return texts;
}

QStringList buttonTexts(QWidget *root, const QString &name)
{
    QStringList texts;
    for (QPushButton *button : root->findChildren<QPushButton *>(name))
        if (button->isVisibleTo(root))
            texts << button->text() + (button->isEnabled() ? QString() : QStringLiteral(" (off)"));
    return texts;
}

bool journalOpen(const QString &source)
{
    for (const Json &row : ActionJournal::instance().local())
        if (json::string(row, "project") == QLatin1String("p1") && json::string(row, "source") == source)
            return true;
    return false;
}

} // namespace

class TestExpressLook : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    AppSettings *_settings = nullptr;
    std::unique_ptr<QStackedWidget> _window;
    std::unique_ptr<Navigator> _navigator;
    QStringList _opened;

    ExpressScreen *shown(const Json &state)
    {
        _platform.replyJson("GET", lookExpressPath, 200, state);
        auto *screen = new ExpressScreen(Project{.id = QStringLiteral("p1"), .name = QStringLiteral("Клиника"), .flow = QStringLiteral("express")},
                                         _navigator.get());
        ExpressTabLinks::Navigation navigation;
        navigation.openMockup = [this](QString id) { _opened << "mockup " + id; };
        navigation.openDesign = [this](QString id) { _opened << "design " + id; };
        navigation.openDesigns = [this] { _opened << "designs"; };
        screen->state()->links().setNavigation(std::move(navigation));
        _navigator->push(screen);
        if (!QTest::qWaitFor([screen] { return screen->state()->state() && screen->findChild<QWidget *>(QStringLiteral("express.look")); }, 10000))
            return nullptr;
        QCoreApplication::processEvents();
        return screen;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
    }

    void init()
    {
        _platform.clearReplies();
        _platform.clearRequests();
        expresstab::replySideCalls(_platform);
        expresstab::resolveJournal();
        ExpressLookServices::hooks() = {};
        _opened.clear();
        _window = std::make_unique<QStackedWidget>();
        _window->resize(layoutcheck::windowSize);
        _window->show();
        _navigator = std::make_unique<Navigator>(_window.get());
    }

    void cleanup()
    {
        _navigator.reset();
        _window.reset();
        ExpressLookServices::hooks() = {};
    }

    // Without components: the explanation (or the proposing text) and the three buttons; the propose
    // button is off while the platform proposes.
    void noComponents_data()
    {
        QTest::addColumn<bool>("proposing");
        QTest::newRow("idle") << false;
        QTest::newRow("proposing") << true;
    }
    void noComponents()
    {
        QFETCH(bool, proposing);
        ExpressScreen *screen = shown(lookState(Json{{"components_proposing", proposing}}));
        QVERIFY(screen);
        QCOMPARE(testui::shownChild<QLabel>(screen, QStringLiteral("express.components.empty"))->text(),
                 proposing ? QString("ИИ предлагает состав компонентов по брифу…")
                           : QString("Компоненты — что собирается отдельно: сайт, админка, бэкенд, мобильное. В экспрессе состав из брифа принимается "
                                     "сразу, поправить его можно потом."));
        QCOMPARE(buttonTexts(screen, QStringLiteral("express.components.propose")),
                 QStringList{proposing ? "Предложить компоненты (off)" : "Предложить компоненты"});
        QVERIFY(testui::shownChild<QPushButton>(screen, QStringLiteral("express.components.add"))->isEnabled());
        testui::shownChild<QPushButton>(screen, QStringLiteral("express.design.open-designs"))->click();
        QCOMPARE(_opened, QStringList{"designs"});
        if (proposing)
            return;
        _platform.replyJson("POST", "/api/projects/p1/dev-components/propose", 200, Json::object());
        testui::shownChild<QPushButton>(screen, QStringLiteral("express.components.propose"))->click();
        QVERIFY(_platform.waitForRequests("POST", "/api/projects/p1/dev-components/propose", 1));
        QTRY_COMPARE(screen->state()->operations().success(), QString("ИИ предлагает состав по брифу — появится здесь"));
    }

    // Chips read name, kind, stack and platforms; each suggestion gets its box; keeping posts /keep,
    // removing asks first and deletes only on "Убрать".
    void chipsAndSuggestions()
    {
        const Json components = Json::array({Json{{"id", "web"}, {"name", "Запись"}, {"kind", "web"}, {"stack", ""}, {"platforms", {"веб", "iOS"}}},
                                             Json{{"id", "api"}, {"name", "Сервер"}, {"kind", "backend"}, {"stack", "FastAPI"}, {"suggestion", "есть общий"}},
                                             Json{{"id", "bot"}, {"name", "Бот"}, {"kind", "worker"}, {"suggestion", "не нужен в v1"}}});
        ExpressScreen *screen = shown(lookState(Json{{"components", components}}));
        QVERIFY(screen);
        QCOMPARE(buttonTexts(screen, QStringLiteral("express.components.edit")),
                 (QStringList{"Запись · web · веб, iOS", "Сервер · backend · FastAPI", "Бот · worker"}));
        QCOMPARE(buttonTexts(screen, QStringLiteral("express.components.propose")), QStringList{"Предложить состав заново"});
        QList<QWidget *> boxes = screen->findChildren<QWidget *>(QStringLiteral("express.components.suggestion"));
        QCOMPARE(boxes.size(), 2);
        QVERIFY(boxes[0]->findChild<QLabel *>()->text() == QString("«Сервер»: есть общий. Убрать его из состава?"));
        QVERIFY(boxes[1]->findChild<QLabel *>()->text() == QString("«Бот»: не нужен в v1. Убрать его из состава?"));

        _platform.reply("POST", "/api/projects/p1/dev-components/api/keep", FakeReply::json(200, Json::object()).withDelay(300));
        boxes[0]->findChild<QPushButton *>(QStringLiteral("express.components.keep"))->click();
        QTRY_COMPARE(screen->state()->operations().busy(), QString("keep:api"));
        // While it runs nothing of the set can be changed; the designs stay open.
        QTRY_VERIFY(!testui::shownChild<QPushButton>(screen, QStringLiteral("express.components.edit"))->isEnabled());
        QVERIFY(!testui::shownChild<QToolButton>(screen, QStringLiteral("express.components.remove"))->isEnabled());
        QVERIFY(!testui::shownChild<QPushButton>(screen, QStringLiteral("express.components.drop"))->isEnabled());
        QVERIFY(testui::shownChild<QPushButton>(screen, QStringLiteral("express.design.open-designs"))->isEnabled());
        QTRY_COMPARE(screen->state()->operations().success(), QString("«Сервер» остаётся в составе"));
        QTRY_VERIFY(testui::shownChild<QPushButton>(screen, QStringLiteral("express.components.drop"))
                    && testui::shownChild<QPushButton>(screen, QStringLiteral("express.components.drop"))->isEnabled());

        _platform.replyJson("DELETE", "/api/projects/p1/dev-components/bot", 200, Json::object());
        for (bool confirm : {false, true}) {
            screen->findChildren<QWidget *>(QStringLiteral("express.components.suggestion"))[1]->findChild<QPushButton *>(QStringLiteral("express.components.drop"))->click();
            QTRY_VERIFY(testui::shownDialog(QStringLiteral("component-drop")));
            QDialog *dialog = testui::shownDialog(QStringLiteral("component-drop"));
            QCOMPARE(dialog->windowTitle(), QString("Убрать «Бот» из состава?"));
            if (confirm)
                dialog->findChild<QPushButton *>(QStringLiteral("component-drop.confirm"))->click();
            else
                dialog->reject();
            QTRY_VERIFY(!testui::shownDialog(QStringLiteral("component-drop")));
            if (confirm)
                QVERIFY(_platform.waitForRequests("DELETE", "/api/projects/p1/dev-components/bot", 1));
            QCoreApplication::processEvents();
            QCOMPARE(_platform.requestCount("DELETE", "/api/projects/p1/dev-components/bot"), confirm ? 1 : 0);
        }
        QTRY_COMPARE(screen->state()->operations().success(), QString("«Бот» убран из состава"));
    }

    // Adding a component: the dialog's fields go to POST dev-components; editing one to PATCH its id.
    void componentDialog()
    {
        const Json components = Json::array({Json{{"id", "web"}, {"name", "Запись"}, {"kind", "web"}, {"stack", "React"}, {"platforms", {"веб"}}}});
        ExpressScreen *screen = shown(lookState(Json{{"components", components}}));
        QVERIFY(screen);
        _platform.replyJson("POST", "/api/projects/p1/dev-components", 200, Json::object());
        _platform.replyJson("PATCH", "/api/projects/p1/dev-components/web", 200, Json::object());
        testui::shownChild<QPushButton>(screen, QStringLiteral("express.components.add"))->click();
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("componentDialog")));
        QDialog *dialog = testui::shownDialog(QStringLiteral("componentDialog"));
        auto *save = dialog->findChild<QPushButton *>(QStringLiteral("component.save"));
        QVERIFY(!save->isEnabled());
        auto *kinds = dialog->findChild<QComboBox *>(QStringLiteral("component.kind"));
        QStringList labels;
        for (int at = 0; at < kinds->count(); ++at)
            labels << kinds->itemText(at);
        QCOMPARE(labels, (QStringList{"бэкенд", "веб", "мобильное приложение", "десктоп-приложение", "библиотека", "воркер", "другое"}));
        LAYOUT_CHECK(dialog, dialog->sizeHint(), QStringLiteral("component dialog"));
        dialog->findChild<QLineEdit *>(QStringLiteral("component.name"))->setText(QStringLiteral(" Админка "));
        kinds->setCurrentIndex(0);
        dialog->findChild<QLineEdit *>(QStringLiteral("component.platforms"))->setText(QStringLiteral("веб, , Android"));
        save->click();
        QVERIFY(_platform.waitForRequests("POST", "/api/projects/p1/dev-components", 1));
        const Json sent = _platform.lastRequest("POST", "/api/projects/p1/dev-components").json();
        QCOMPARE(json::string(sent, "name"), QString("Админка"));
        QCOMPARE(json::string(sent, "kind"), QString("backend"));
        QCOMPARE(json::stringList(sent, "platforms"), (QStringList{"веб", "Android"}));
        QTRY_COMPARE(screen->state()->operations().success(), QString("Компонент добавлен"));

        QTRY_VERIFY(testui::shownChild<QPushButton>(screen, QStringLiteral("express.components.edit"))->isEnabled());
        testui::shownChild<QPushButton>(screen, QStringLiteral("express.components.edit"))->click();
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("componentDialog")));
        dialog = testui::shownDialog(QStringLiteral("componentDialog"));
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("component.stack"))->text(), QString("React"));
        QCOMPARE(dialog->findChild<QComboBox *>(QStringLiteral("component.kind"))->currentText(), QString("веб"));
        dialog->findChild<QLineEdit *>(QStringLiteral("component.stack"))->setText(QStringLiteral("Vue"));
        dialog->findChild<QPushButton *>(QStringLiteral("component.save"))->click();
        QVERIFY(_platform.waitForRequests("PATCH", "/api/projects/p1/dev-components/web", 1));
        QCOMPARE(json::string(_platform.lastRequest("PATCH", "/api/projects/p1/dev-components/web").json(), "stack"), QString("Vue"));
        QTRY_COMPARE(screen->state()->operations().success(), QString("Компонент изменён"));
    }

    // The prototype line and the design lines of one row by what the state holds.
    void rowLines_data()
    {
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<QStringList>("prototype");
        QTest::addColumn<QStringList>("design");
        QTest::addColumn<QStringList>("buttons");
        const Json chosenOld{{"id", "d1"}, {"component_id", "web"}, {"variant", "A"}, {"mockup_version", 1}};
        QTest::newRow("no prototype; a chosen design from the index")
            << json::dump(Json{{"mockups", {lookEntry(0, 0)}}, {"designs", {chosenOld}}}) << QStringList{"Прототип: нет"}
            << QStringList{"Дизайн-система: ещё нет"} << QStringList{"Собрать прототип", "Собрать"};
        QTest::newRow("accepted") << json::dump(Json{{"mockups", {lookEntry(3, 3, "approved")}}}) << QStringList{"Прототип: v3 · принят"}
                                  << QStringList{"Макета нет — дизайна для сборки нет", "Нужен бриф дизайна — в разделе «Дизайн»."}
                                  << QStringList{"Открыть"};
        QTest::newRow("new, not accepted") << json::dump(Json{{"mockups", {lookEntry(3, 2)}}}) << QStringList{"Прототип: v3 — новый, не принят"}
                                           << QStringList{"Макета нет — дизайна для сборки нет", "Выбор варианта закрепит его вместе с текущим прототипом.",
                                                          "Нужен бриф дизайна — в разделе «Дизайн»."}
                                           << QStringList{"Открыть", "Принять прототип v3"};
        QTest::newRow("design lags, no current candidate")
            << json::dump(Json{{"mockups", {lookEntry(2, 2, "approved")}},
                               {"design_states", {{"web", {{"chosen", chosenOld}, {"candidates", {Json{{"id", "d2"}, {"variant", "B"}, {"mockup_version", 1}}}}}}}}})
            << QStringList{"Прототип: v2 · принят"}
            << QStringList{"Макет принят: вариант A · правка 1 · по прототипу v1 — отстаёт от принятого прототипа v2",
                           "Новая правка: вариант B · правка 1 · по прототипу v1 — не принят (по старому прототипу)", "Дизайн-система: ещё нет"}
            << QStringList{"Открыть", "Открыть", "Обновить макет по прототипу v2 (off)", "Открыть", "Использовать этот вариант (off)", "Собрать"};
        QTest::newRow("design lags, a current candidate")
            << json::dump(Json{{"mockups", {lookEntry(2, 2, "approved")}},
                               {"design_states", {{"web", {{"chosen", chosenOld}, {"candidates", {Json{{"id", "d2"}, {"variant", "B"}, {"revision", 3}, {"mockup_version", 2}}}}}}}}})
            << QStringList{"Прототип: v2 · принят"}
            << QStringList{"Макет принят: вариант A · правка 1 · по прототипу v1 — отстаёт от принятого прототипа v2",
                           "Новая правка: вариант B · правка 3 · по прототипу v2 — не принят", "Дизайн-система: ещё нет"}
            << QStringList{"Открыть", "Открыть", "Открыть", "Использовать этот вариант", "Собрать"};
        QTest::newRow("brief moved on")
            << json::dump(Json{{"mockups", {lookEntry(2, 2, "approved")}},
                               {"design_states", {{"web", {{"chosen", {{"id", "d1"}, {"variant", "A"}, {"revision", 2}, {"mockup_version", 2}, {"brief_version", 4}}}}}}},
                               {"design_systems", {{"web", {{"version", 3}, {"state", "building"}, {"queue", 2}}}}}})
            << QStringList{"Прототип: v2 · принят"}
            << QStringList{"Макет принят: вариант A · правка 2 · по прототипу v2 — нужно подтвердить по брифу v5",
                           "Дизайн-система: DESIGN.md v3 · ждёт очереди — дизайн-системы собираются по одной"}
            << QStringList{"Открыть", "Сверить с брифом v5", "Открыть"};
        QTest::newRow("design system stale")
            << json::dump(Json{{"mockups", {lookEntry(2, 2, "approved")}},
                               {"design_states", {{"web", {{"chosen", {{"id", "d1"}, {"variant", "A"}, {"mockup_version", 2}}}}}}},
                               {"design_systems", {{"web", {{"state", "building"}, {"stale", true}, {"minutes", 14}}}}}})
            << QStringList{"Прототип: v2 · принят"}
            << QStringList{"Макет принят: вариант A · правка 1 · по прототипу v2", "Дизайн-система: ещё нет · сборка не ответила за 14 мин — пересоберите"}
            << QStringList{"Открыть", "Открыть", "Собрать"};
    }
    void rowLines()
    {
        QFETCH(QByteArray, extra);
        QFETCH(QStringList, prototype);
        QFETCH(QStringList, design);
        QFETCH(QStringList, buttons);
        ExpressScreen *screen = shown(lookState(*json::parse(extra)));
        QVERIFY(screen);
        QWidget *row = testui::shownChild<QWidget>(screen, QStringLiteral("express.look.row"));
        QVERIFY(row);
        QCOMPARE(lookTexts(row, QStringLiteral("express.look.prototype")), prototype);
        QStringList designLines;
        for (QLabel *label : row->findChildren<QLabel *>())
            if (label->isVisibleTo(row)
                && QStringList{"express.look.chosen", "express.look.no-design", "express.look.candidate", "express.design-system.text", ""}.contains(label->objectName())
                && label->text() != QStringLiteral("Запись") && label->text() != QStringLiteral("★") && !label->text().startsWith(QStringLiteral("Прототип")))
                designLines << label->text();
        QCOMPARE(designLines, design);
        QStringList shownButtons;
        for (QPushButton *button : row->findChildren<QPushButton *>())
            if (button->isVisibleTo(row))
                shownButtons << button->text() + (button->isEnabled() ? QString() : QStringLiteral(" (off)"));
        QCOMPARE(shownButtons, buttons);
        QVERIFY(!row->findChild<QPushButton *>(QStringLiteral("express.prototype.revise")));
    }

    // Accepting a prototype is scoped to its component: its failure shows in that row only.
    void acceptPrototype()
    {
        ExpressScreen *screen = shown(lookState(Json{{"mockups", {lookEntry(3, 2)}}}));
        QVERIFY(screen);
        _platform.reply("POST", "/api/projects/p1/mockups/m3/approve", FakeReply::json(409, Json{{"detail", "Прототип уже заменён"}}).withDelay(300));
        testui::shownChild<QPushButton>(screen, QStringLiteral("express.prototype.accept"))->click();
        QTRY_COMPARE(buttonTexts(screen, QStringLiteral("express.prototype.accept")), QStringList{"Проверяется прототип v3… (off)"});
        QVERIFY(screen->state()->operations().busy().isEmpty());
        QTRY_COMPARE(screen->state()->operations().componentError("web"), QString("Прототип уже заменён"));
        QVERIFY(screen->state()->error().isEmpty());
        QTRY_COMPARE(lookTexts(screen, QStringLiteral("express.look.error")), QStringList{"Прототип уже заменён"});
        QVERIFY(journalOpen("stage/accept:m3"));
        _platform.replyJson("POST", "/api/projects/p1/mockups/m3/approve", 200, Json::object());
        testui::shownChild<QPushButton>(screen, QStringLiteral("express.prototype.accept"))->click();
        QTRY_COMPARE(screen->state()->operations().success(), QString("Прототип «Запись» v3 принят — теперь макет по нему"));
        QVERIFY(!journalOpen("stage/accept:m3"));
    }

    // A choice against a newer brief asks first; confirming sends the brief's version, a design
    // without a brief version of its own is chosen at once without it.
    void chooseDesign_data()
    {
        QTest::addColumn<QByteArray>("design");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("edition");
        QTest::addColumn<QString>("query");
        QTest::newRow("reconfirm the chosen one")
            << json::dump(Json{{"chosen", {{"id", "d1"}, {"variant", "A"}, {"mockup_version", 2}, {"brief_version", 4}, {"based_on_brief_version", 4}}}})
            << "express.design.reconfirm" << "Подтвердить для v5" << "редакции v4" << "reviewed_brief_version=5";
        QTest::newRow("a candidate of an older brief")
            << json::dump(Json{{"candidates", {Json{{"id", "d2"}, {"variant", "B"}, {"mockup_version", 2}, {"based_on_brief_version", nullptr}}}}})
            << "express.design.accept" << "Использовать для v5" << "неизвестной редакции" << "reviewed_brief_version=5";
        QTest::newRow("a candidate without a brief version")
            << json::dump(Json{{"candidates", {Json{{"id", "d2"}, {"variant", "B"}, {"mockup_version", 2}}}}}) << "express.design.accept" << QString()
            << QString() << QString();
    }
    void chooseDesign()
    {
        QFETCH(QByteArray, design);
        QFETCH(QString, button);
        QFETCH(QString, confirm);
        QFETCH(QString, edition);
        QFETCH(QString, query);
        ExpressScreen *screen = shown(lookState(Json{{"mockups", {lookEntry(2, 2, "approved")}}, {"design_states", {{"web", *json::parse(design)}}}}));
        QVERIFY(screen);
        const bool candidate = button == QLatin1String("express.design.accept");
        const QString path = candidate ? QStringLiteral("/api/projects/p1/designs/d2/choose") : QStringLiteral("/api/projects/p1/designs/d1/choose");
        _platform.replyJson("POST", path, 200, Json::object());
        if (!confirm.isEmpty()) {
            // Opening the design from the check chooses nothing.
            testui::shownChild<QPushButton>(screen, button)->click();
            QTRY_VERIFY(testui::shownDialog(QStringLiteral("express.design.reconfirm")));
            testui::shownDialog(QStringLiteral("express.design.reconfirm"))->findChild<QPushButton *>(QStringLiteral("express.design.reconfirm.open"))->click();
            QTRY_VERIFY(!testui::shownDialog(QStringLiteral("express.design.reconfirm")));
            QCOMPARE(_opened, QStringList{"design web"});
            QCOMPARE(_platform.requestCount("POST", path), 0);
        }
        testui::shownChild<QPushButton>(screen, button)->click();
        if (!confirm.isEmpty()) {
            QTRY_VERIFY(testui::shownDialog(QStringLiteral("express.design.reconfirm")));
            QDialog *dialog = testui::shownDialog(QStringLiteral("express.design.reconfirm"));
            QCOMPARE(dialog->windowTitle(), QString("Сверьте вариант с брифом v5"));
            QVERIFY(dialog->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly) != nullptr);
            bool told = false;
            for (QLabel *label : dialog->findChildren<QLabel *>())
                told = told || label->text() == "Макет компонента «Запись» подготовлен по " + edition + ". Проверьте затронутые сценарии и экраны перед повторным выбором.";
            QVERIFY(told);
            auto *yes = dialog->findChild<QPushButton *>(QStringLiteral("express.design.reconfirm.confirm"));
            QCOMPARE(yes->text(), confirm);
            LAYOUT_CHECK(dialog, dialog->sizeHint(), QStringLiteral("design check dialog"));
            yes->click();
        }
        QVERIFY(_platform.waitForRequests("POST", path, 1));
        QCOMPARE(QString::fromUtf8(_platform.lastRequest("POST", path).rawQuery), query);
        QTRY_COMPARE(screen->state()->operations().success(), QString("Для компонента «Запись» выбран вариант ") + (candidate ? "B" : "A"));
    }

    // Without a design brief, the briefs of other components are offered; one press shares it.
    void briefDonors()
    {
        _platform.replyJson("GET", "/api/projects/p1/design-briefs", 200,
                            Json{{"items", {Json{{"component_id", "admin"}, {"has_design", true}}, Json{{"component_id", "web"}, {"has_design", false}}}}});
        _platform.replyJson("PUT", "/api/projects/p1/design-brief", 200, Json::object());
        const Json components = Json::array({Json{{"id", "web"}, {"name", "Запись"}, {"kind", "web"}}, Json{{"id", "admin"}, {"name", "Кабинет"}, {"kind", "web"}}});
        ExpressScreen *screen = shown(lookState(Json{{"components", components}, {"mockups", {lookEntry(2, 2, "approved")}}}));
        QVERIFY(screen);
        QTRY_COMPARE(buttonTexts(screen, QStringLiteral("express.design.brief-same")), QStringList{"Как у «Кабинет»"});
        testui::shownChild<QPushButton>(screen, QStringLiteral("express.design.brief-same"))->click();
        QVERIFY(_platform.waitForRequests("PUT", "/api/projects/p1/design-brief", 1));
        const FakeRequest sent = _platform.lastRequest("PUT", "/api/projects/p1/design-brief");
        QCOMPARE(sent.query().queryItemValue("component"), QString("web"));
        QCOMPARE(json::string(sent.json(), "same_as"), QString("admin"));
        QTRY_COMPARE(screen->state()->operations().success(), QString("У «Запись» бриф дизайна как у «Кабинет» — можно собирать макет"));
    }

    // The scripted builders: a design build that stores nothing leaves its errors and a journal row,
    // a later one that stores closes it; a prototype revision by the iteration's changes and the
    // semantic retry report the builder's outcome.
    void builds()
    {
        ExpressLookServices &services = ExpressLookServices::hooks();
        QStringList designIds;
        QList<QStringList> designCalls;
        services.buildDesignVariants.install([&](QString, QString component, QString mockup, QStringList variants) -> QCoro::Task<QStringList> {
            designCalls << (QStringList{component, mockup} + variants);
            co_return designIds;
        });
        services.designBuildErrors.install([](QString, QString) { return QStringList{"лимит", "", "нет ответа"}; });
        QString mockupId;
        QList<QStringList> mockupCalls;
        services.buildMockup.install([&](QString, QString component, QString basedOn, int changes, QString note) -> QCoro::Task<QString> {
            mockupCalls << QStringList{component, basedOn, QString::number(changes), note};
            co_return mockupId;
        });
        services.mockupBuildOf.install([](QString, QString) { return std::optional(ExpressMockupBuild{{}, "сборка упала", {}}); });
        services.mockupCanRetrySemantic.install([](QString, QString, QString draft) { return draft == QLatin1String("m3"); });
        services.retryMockupSemantic.install([](QString, QString, QString) -> QCoro::Task<QString> { co_return QStringLiteral("m4"); });
        _platform.replyJson("GET", "/api/projects/p1/design-briefs", 200, Json{{"items", {Json{{"component_id", "web"}, {"has_design", true}}}}});
        Json state = lookState(Json{{"mockups", {lookEntry(3, 2)}}, {"changes", {{"lists", {Json{{"id", "a"}, {"created_at", "2026-12-16T09:00:00Z"}}}}}}});
        state["version"] = Json{{"number", 2}, {"state", "interview"}};
        ExpressScreen *screen = shown(state);
        QVERIFY(screen);
        ExpressScreenState *express = screen->state();

        QTRY_VERIFY(testui::shownChild<QPushButton>(screen, QStringLiteral("express.design.build")));
        testui::shownChild<QPushButton>(screen, QStringLiteral("express.design.build"))->click();
        QTRY_COMPARE(express->error(), QString("Макет не собрался: лимит; нет ответа"));
        QCOMPARE(designCalls, (QList<QStringList>{{"web", "m3", "A"}}));
        QVERIFY(journalOpen("design/web"));
        designIds = {"d9"};
        QVERIFY(testenv::awaitVoid(express->look().buildDesign("web", "m3")));
        QCOMPARE(express->operations().success(), QString("Макет собран — посмотрите и примите его; другие варианты — в разделе «Дизайн»"));
        QVERIFY(express->error().isEmpty());
        QVERIFY(!journalOpen("design/web"));

        // The revision by the changes of version 2 (the prototype was made after the list).
        QTRY_COMPARE(buttonTexts(screen, QStringLiteral("express.prototype.revise")), QStringList{"Обновить прототип по правкам ещё раз"});
        QCOMPARE(lookTexts(screen, QStringLiteral("express.look.prototype")), QStringList{"Прототип: v3 — новый, не принят · правки v2 внесены"});
        testui::shownChild<QPushButton>(screen, QStringLiteral("express.prototype.revise"))->click();
        QTRY_COMPARE(express->error(), QString("сборка упала"));
        QCOMPARE(mockupCalls, (QList<QStringList>{{"web", "m3", "2", "Правки к версии 2"}}));
        QVERIFY(journalOpen("mockup/web"));

        QTRY_COMPARE(lookTexts(screen, QStringLiteral("express.look.critic")),
                     QStringList{"Критик подтвердил расхождения в черновике v3. Исправьте их с агентом или вручную."});
        services.mockupBuildOf.install([](QString, QString) { return std::optional(ExpressMockupBuild{}); });
        testui::shownChild<QPushButton>(screen, QStringLiteral("express.prototype.critic-retry"))->click();
        QTRY_COMPARE(express->operations().success(), QString("Новая версия прототипа готова — критик больше не видит прежних расхождений"));
        QVERIFY(!journalOpen("mockup/web"));
        testui::shownChild<QPushButton>(screen, QStringLiteral("express.prototype.critic-edit"))->click();
        QCOMPARE(_opened, QStringList{"mockup web"});
    }

    // While a design builds its button turns and is off, and its stage line shows.
    void buildingLines()
    {
        ExpressLookServices &services = ExpressLookServices::hooks();
        services.designBuilding.install([](QString, QString) { return true; });
        services.designStage.install([](QString, QString) { return QStringLiteral("Макет: собираю экраны 2 из 5"); });
        services.buildDesignVariants.install([](QString, QString, QString, QStringList) -> QCoro::Task<QStringList> { co_return QStringList{}; });
        _platform.replyJson("GET", "/api/projects/p1/design-briefs", 200, Json{{"items", {Json{{"component_id", "web"}, {"has_design", true}}}}});
        ExpressScreen *screen = shown(lookState(Json{{"mockups", {lookEntry(3, 3, "approved")}}}));
        QVERIFY(screen);
        QTRY_COMPARE(buttonTexts(screen, QStringLiteral("express.design.build")), QStringList{"Собрать макет (off)"});
        bool stage = false;
        for (QLabel *label : screen->findChildren<QLabel *>())
            stage = stage || (label->isVisibleTo(screen) && label->text() == QStringLiteral("Макет: собираю экраны 2 из 5"));
        QVERIFY(stage);
    }

    // The step with several components and long texts at the window's size, in both themes.
    void layout()
    {
        const std::string longName = "Кабинет администратора сети клиник с расписанием врачей";
        const Json components = Json::array(
            {Json{{"id", "web"}, {"name", "Запись пациентов"}, {"kind", "web"}, {"stack", "React, TypeScript"}, {"platforms", {"веб", "iOS", "Android"}}},
             Json{{"id", "admin"}, {"name", longName}, {"kind", "web"}, {"stack", "Vue"}},
             Json{{"id", "api"}, {"name", "Сервер записи"}, {"kind", "backend"}, {"stack", "FastAPI"},
                  {"suggestion", "у платформы уже есть общий бэкенд клиник, который умеет расписание и напоминания"}}});
        Json admin = lookEntry(4, 3);
        admin["component"] = Json{{"id", "admin"}, {"name", longName}};
        const Json states{{"web", {{"chosen", {{"id", "d1"}, {"variant", "A"}, {"revision", 2}, {"mockup_version", 1}, {"brief_version", 5}}},
                                   {"candidates", {Json{{"id", "d3"}, {"variant", "C"}, {"mockup_version", 1}}}}}},
                          {"admin", {{"candidates", {Json{{"id", "d4"}, {"variant", "B"}, {"mockup_version", 4}, {"mockup_id", "m4"}}}}}}};
        _platform.replyJson("GET", "/api/projects/p1/design-briefs", 200, Json{{"items", {Json{{"component_id", "web"}, {"has_design", true}}}}});
        ExpressScreen *screen = shown(lookState(Json{{"components", components},
                                                     {"mockups", {lookEntry(2, 2, "approved"), admin}},
                                                     {"design_states", states},
                                                     {"design_systems", {{"web", {{"version", 2}, {"state", "failed"}, {"error", "модель вернула пустой DESIGN.md"}}}}},
                                                     {"design_block", {"нет выбранного макета у «" + longName + "»", "дизайн-система не собрана"}}}));
        QVERIFY(screen);
        QTRY_COMPARE(screen->findChildren<QWidget *>(QStringLiteral("express.look.row")).size(), 2);
        LAYOUT_CHECK(_window.get(), layoutcheck::windowSize, QStringLiteral("design step"));
        testshots::shoot(_window.get(), QStringLiteral("express-look"));
        QWidget *last = screen->findChildren<QWidget *>(QStringLiteral("express.look.row")).last();
        for (QScrollArea *scroll : screen->findChildren<QScrollArea *>())
            if (scroll->isAncestorOf(last))
                scroll->ensureWidgetVisible(last, 0, 0);
        QCoreApplication::processEvents();
        LAYOUT_CHECK(_window.get(), layoutcheck::windowSize, QStringLiteral("design step, rows"));
        testshots::shoot(_window.get(), QStringLiteral("express-look-rows"));
    }
};

TRELK_TEST_MAIN(TestExpressLook)
#include "test_express_look.moc"
