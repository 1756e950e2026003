// Every screen that refreshes from polls or events, at its data once and a hundred times over, fed by
// the fake platform: a refresh with the same data makes and destroys no object under the screen; a
// text typed in a field (its caret and focus) and an opened part survive a refresh with one item
// changed; a press before a refresh and a release after it still click. The views that connect a
// state's changed() are read from the sources: each has a row here or waits in waiting_views.txt.
#include "core/app_settings.h"
#include "fake_platform.h"
#include "layout_check.h"
#include "queued_run.h"
#include "shown_widgets.h"
#include "test_env.h"
#include "ui/admin/journal_screen.h"
#include "ui/admin/journal_screen_state.h"
#include "ui/admin/project_admin_screen.h"
#include "ui/admin/promo_brief_dialog.h"
#include "ui/admin/project_admin_screen_state.h"
#include "ui/admin/promo_screen.h"
#include "ui/admin/promo_screen_state.h"
#include "ui/admin/tasks_screen.h"
#include "ui/admin/tasks_screen_state.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"

#include <QAbstractButton>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// One screen of the table. `version` counts the changes of one item of its data.
struct RefreshRow {
    // The view's source under app/ that connects its state's changed().
    QString view;
    // Installs the screen's data, `scale` times over, with the changed item at `version`.
    std::function<void(FakePlatform &, int scale, int version)> data;
    // Makes the screen and waits until it shows its data.
    std::function<QWidget *(Navigator *)> open;
    // Reloads as a poll or an event does, and waits until the reply is shown.
    std::function<bool(QWidget *)> reload;
    // A field the user types in, a part the user opens and whether it is open, a control the user
    // presses and whether its click came; each may be missing where the screen has none.
    std::function<QLineEdit *(QWidget *)> field;
    std::function<void(QWidget *)> openPart;
    std::function<bool(QWidget *)> partOpen;
    std::function<QWidget *(QWidget *)> pressed;
    std::function<bool(QWidget *)> clicked;
};

Project refreshProject()
{
    Project project;
    project.id = QStringLiteral("p1");
    project.slug = QStringLiteral("shop");
    project.name = QStringLiteral("Магазин");
    project.workgroup = QStringLiteral("Цветы");
    return project;
}

std::string named(const QString &base, int version) { return (version ? base + QStringLiteral(" ") + QString::number(version) : base).toStdString(); }

bool reloaded(QCoro::Task<void> load)
{
    const bool done = testenv::awaitVoid(std::move(load));
    testenv::queuedRun();
    return done;
}

// A button's clicks, counted from before the press.
std::function<bool(QWidget *)> buttonClicked(std::shared_ptr<int> clicks) { return [clicks](QWidget *) { return *clicks == 1; }; }
QWidget *watchedButton(QAbstractButton *button, std::shared_ptr<int> clicks)
{
    *clicks = 0;
    if (button)
        QObject::connect(button, &QAbstractButton::clicked, button, [clicks] { ++*clicks; });
    return button;
}

QList<RefreshRow> refreshRows()
{
    QList<RefreshRow> rows;
    const auto clicks = std::make_shared<int>(0);

    RefreshRow members;
    members.view = QStringLiteral("ui/admin/project_admin_screen.cpp");
    members.data = [](FakePlatform &platform, int scale, int version) {
        Json items = Json::array();
        for (int i = 0; i < 10 * scale; ++i)
            items.push_back(Json{{"id", QStringLiteral("u%1").arg(i).toStdString()}, {"full_name", named(QStringLiteral("Участник %1").arg(i), i == 1 ? version : 0)},
                                 {"email", QStringLiteral("m%1@x.ru").arg(i).toStdString()}, {"func", "developer"}, {"permission", "edit"}});
        platform.replyJson("GET", "/api/projects/p1/members", 200, Json{{"items", items}});
        platform.replyJson("GET", "/api/projects/p1/invites", 200, Json{{"items", Json::array({Json{{"id", "i1"}, {"email", "new@x.ru"}, {"func", "developer"}}})}});
        platform.replyJson("GET", "/api/projects/p1", 200, Json{{"id", "p1"}, {"workgroup_id", "wg1"}});
        platform.replyJson("GET", "/api/projects/p1/code-review", 200, Json::object());
        platform.replyJson("GET", "/api/me/colors", 200, Json::object());
    };
    members.open = [](Navigator *navigator) -> QWidget * {
        auto *screen = new ProjectAdminScreen(refreshProject(), Json{{"permission", "admin"}, {"func", "admin"}}, {}, navigator);
        return screen;
    };
    members.reload = [](QWidget *screen) {
        auto *admin = static_cast<ProjectAdminScreen *>(screen);
        return reloaded(admin->state()->_load()) && admin->state()->team().members().has_value();
    };
    members.field = [](QWidget *screen) { return screen->findChild<QLineEdit *>(QStringLiteral("admin.name")); };
    members.pressed = [clicks](QWidget *screen) {
        const QList<QAbstractButton *> edits = screen->findChildren<QAbstractButton *>(QStringLiteral("admin.member.edit"));
        return watchedButton(edits.isEmpty() ? nullptr : edits.last(), clicks);
    };
    members.clicked = buttonClicked(clicks);
    rows << members;

    RefreshRow tasks;
    tasks.view = QStringLiteral("ui/admin/tasks_screen.cpp");
    tasks.data = [](FakePlatform &platform, int scale, int version) {
        Json epics = Json::array();
        for (int i = 0; i < 3 * scale; ++i) {
            const std::string id = QStringLiteral("E%1").arg(i).toStdString();
            epics.push_back(Json{{"id", id}, {"title", named(QStringLiteral("Эпик %1").arg(i), i == 2 ? version : 0)}, {"status", "inprogress"},
                                 {"tasks_done", 1}, {"tasks_total", 2},
                                 {"tasks", Json::array({Json{{"id", id + "-T1"}, {"title", "Первая"}, {"status", "done"}},
                                                        Json{{"id", id + "-T2"}, {"title", "Вторая"}, {"status", "todo"}}})}});
        }
        platform.replyJson("GET", "/api/projects/p1/epics", 200, Json{{"totals", Json{{"epics", 3 * scale}}}, {"epics", epics}});
        platform.replyJson("GET", "/api/projects/p1/releases", 200,
                           Json{{"items", Json::array({Json{{"version", "1.0"}, {"epics", Json::array({"E0"})}, {"notes_md", "- каталог"}}})}});
    };
    tasks.open = [](Navigator *navigator) -> QWidget * { return new TasksScreen(refreshProject(), true, navigator); };
    tasks.reload = [](QWidget *screen) { return reloaded(static_cast<TasksScreen *>(screen)->state()->load()); };
    const auto epicHead = [](QWidget *screen, int index) -> QWidget * {
        const QList<QWidget *> heads = screen->findChildren<QWidget *>(QStringLiteral("tasks.epic.head"));
        return index < heads.size() ? heads[index] : nullptr;
    };
    tasks.openPart = [epicHead](QWidget *screen) {
        if (QWidget *head = epicHead(screen, 0))
            QTest::mouseClick(head, Qt::LeftButton);
        testenv::queuedRun();
    };
    tasks.partOpen = [](QWidget *screen) {
        auto *state = static_cast<TasksScreen *>(screen)->state();
        int lines = 0;
        for (QWidget *line : screen->findChildren<QWidget *>(QStringLiteral("tasks.task")))
            lines += line->isVisibleTo(screen) ? 1 : 0;
        return state->expanded().contains(QStringLiteral("E0")) && lines == 2;
    };
    tasks.pressed = [epicHead](QWidget *screen) { return epicHead(screen, 1); };
    tasks.clicked = [](QWidget *screen) { return static_cast<TasksScreen *>(screen)->state()->expanded().contains(QStringLiteral("E1")); };
    rows << tasks;

    RefreshRow journal;
    journal.view = QStringLiteral("ui/admin/journal_screen.cpp");
    journal.data = [](FakePlatform &platform, int scale, int version) {
        Json items = Json::array();
        for (int i = 0; i < 20 * scale; ++i)
            items.push_back(Json{{"id", 100000 - i}, {"created_at", "2026-03-07T09:15:00Z"}, {"actor", "Анна"}, {"action", "doc.updated"},
                                 {"label", named(QStringLiteral("обновила документ"), i == 1 ? version : 0)}});
        platform.replyJson("GET", "/api/projects/p1/activity", 200, Json{{"items", items}});
        platform.replyJson("GET", "/api/projects/p1/members", 200, Json{{"items", Json::array()}});
    };
    journal.open = [](Navigator *navigator) -> QWidget * { return new JournalScreen(refreshProject(), navigator); };
    journal.reload = [](QWidget *screen) {
        auto *state = static_cast<JournalScreen *>(screen)->state();
        return reloaded(state->load()) && state->entries().has_value();
    };
    journal.pressed = [clicks](QWidget *screen) { return watchedButton(screen->findChild<QAbstractButton *>(QStringLiteral("journal.group.project")), clicks); };
    journal.clicked = buttonClicked(clicks);
    rows << journal;

    RefreshRow promo;
    promo.view = QStringLiteral("ui/admin/promo_screen.cpp");
    promo.data = [](FakePlatform &platform, int scale, int version) {
        Json artifacts = Json::array();
        for (int i = 1; i <= 2 * scale; ++i)
            artifacts.push_back(Json{{"id", QStringLiteral("a%1").arg(i).toStdString()}, {"kind", PromoScreenState::artifactKind(QStringLiteral("pdf")).toStdString()},
                                     {"variant", i}, {"title", "Презентация"}, {"size", 2048}, {"note", named(QStringLiteral("заметка"), i == 1 ? version : 0)}});
        platform.replyJson("GET", "/api/projects/p1/artifacts", 200,
                           Json{{"versions", Json::array({Json{{"id", "v1"}, {"label", "1.2"}, {"artifacts", artifacts}}})}});
        platform.replyJson("GET", "/api/projects/p1/promo/task", 200, Json{{"prompt", "{{output}}"}, {"material", "# М"}});
    };
    promo.open = [](Navigator *navigator) -> QWidget * {
        auto *screen = new PromoScreen(refreshProject(), navigator);
        PromoScreenState::Dialogs dialogs = promoDialogs(navigator);
        dialogs.open = [](QString) {};
        screen->state()->setDialogs(dialogs);
        return screen;
    };
    promo.reload = [](QWidget *screen) {
        auto *state = static_cast<PromoScreen *>(screen)->state();
        return reloaded(state->load()) && !state->loading() && !state->tools().isEmpty() && state->scanned();
    };
    promo.pressed = [clicks](QWidget *screen) {
        const QList<QAbstractButton *> opens = screen->findChildren<QAbstractButton *>(QRegularExpression(QStringLiteral("^promo\\.pdf\\.\\d+\\.open$")));
        return watchedButton(opens.isEmpty() ? nullptr : opens.last(), clicks);
    };
    promo.clicked = buttonClicked(clicks);
    rows << promo;
    return rows;
}

// The objects under the screen but the style's animations, which come and go with a busy bar's showing.
QList<QObject *> objectsUnder(QWidget *screen)
{
    QList<QObject *> objects = screen->findChildren<QObject *>();
    objects.removeIf([](QObject *object) { return object->inherits("QAbstractAnimation"); });
    return objects;
}

// Every object under the screen, each watched: a rebuild that puts equal widgets in place shows as
// gone objects, and a new object as one more.
struct Snapshot {
    explicit Snapshot(QWidget *screen)
    {
        for (QObject *object : objectsUnder(screen)) {
            objects << object;
            names << QString::fromLatin1(object->metaObject()->className()) + QLatin1Char(' ') + object->objectName();
        }
    }
    // What changed since: "" when nothing was made or destroyed.
    QString changedUnder(QWidget *screen) const
    {
        int gone = 0;
        QStringList which;
        for (int at = 0; at < objects.size(); ++at)
            if (!objects[at]) {
                ++gone;
                if (which.size() < 5)
                    which << names[at];
            }
        const int made = int(objectsUnder(screen).size()) - (int(objects.size()) - gone);
        return gone || made ? QStringLiteral("%1 made, %2 destroyed (%3)").arg(made).arg(gone).arg(which.join(QStringLiteral(", "))) : QString();
    }
    QList<QPointer<QObject>> objects;
    QStringList names;
};

} // namespace

class TestRefreshInPlace : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    QTemporaryDir _folder;
    std::unique_ptr<QStackedWidget> _window;
    std::unique_ptr<Navigator> _navigator;
    QList<RefreshRow> _rows = refreshRows();

    const RefreshRow &row(const QString &view) const
    {
        for (const RefreshRow &candidate : _rows)
            if (candidate.view == view)
                return candidate;
        qFatal("no row for %s", qPrintable(view));
    }

    QWidget *opened(const RefreshRow &shown, int scale)
    {
        shown.data(_platform, scale, 0);
        QWidget *screen = shown.open(_navigator.get());
        _window->addWidget(screen);
        _window->setCurrentWidget(screen);
        // The first reload's reply is the data installed: the screen shows it from then on, laid out
        // as the user meets it.
        if (!QTest::qWaitFor([&] { return shown.reload(screen); }, 20000))
            return nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return screen;
    }

    void table()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<int>("scale");
        for (const RefreshRow &shown : std::as_const(_rows))
            for (const int scale : {1, 100})
                QTest::addRow("%s ×%d", qPrintable(shown.view), scale) << shown.view << scale;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        AppSettings *settings = testenv::signedInTo(_platform);
        QVERIFY(settings);
        QVERIFY(testenv::awaitVoid(settings->setSyncDir(QStringLiteral("p1"), _folder.path())));
    }

    void init()
    {
        _platform.clearReplies();
        _window = std::make_unique<QStackedWidget>();
        _window->resize(layoutcheck::windowSize);
        _window->show();
        _navigator = std::make_unique<Navigator>(_window.get());
    }

    void cleanup()
    {
        testui::rejectShownDialogs();
        testenv::queuedRun();
        _navigator.reset();
        _window.reset();
    }

    void unchangedDataBuildsNothing_data() { table(); }
    void unchangedDataBuildsNothing()
    {
        QFETCH(QString, view);
        QFETCH(int, scale);
        const RefreshRow &shown = row(view);
        QWidget *screen = opened(shown, scale);
        QVERIFY(screen);
        const Snapshot before(screen);
        QVERIFY(shown.reload(screen));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(before.changedUnder(screen), QString());
    }

    void typedAndOpenedSurviveAChange_data() { table(); }
    void typedAndOpenedSurviveAChange()
    {
        QFETCH(QString, view);
        QFETCH(int, scale);
        const RefreshRow &shown = row(view);
        if (!shown.field && !shown.openPart)
            QSKIP("the screen has no field and no part to open");
        QWidget *screen = opened(shown, scale);
        QVERIFY(screen);
        QPointer<QLineEdit> field = shown.field ? shown.field(screen) : nullptr;
        if (shown.field) {
            QVERIFY(field);
            field->setFocus();
            QTRY_VERIFY(field->hasFocus());
            field->selectAll();
            QTest::keyClicks(field, QStringLiteral("typed"));
            field->setCursorPosition(3);
        }
        if (shown.openPart) {
            shown.openPart(screen);
            QVERIFY(shown.partOpen(screen));
        }
        shown.data(_platform, scale, 1);
        QVERIFY(shown.reload(screen));
        if (shown.field) {
            QVERIFY(field);
            QCOMPARE(field->text(), QStringLiteral("typed"));
            QCOMPARE(field->cursorPosition(), 3);
            QVERIFY(field->hasFocus());
        }
        if (shown.openPart)
            QVERIFY(shown.partOpen(screen));
    }

    void aPressSurvivesARefresh_data() { table(); }
    void aPressSurvivesARefresh()
    {
        QFETCH(QString, view);
        QFETCH(int, scale);
        const RefreshRow &shown = row(view);
        QWidget *screen = opened(shown, scale);
        QVERIFY(screen);
        const QPointer<QWidget> target = shown.pressed(screen);
        QVERIFY(target);
        const QPoint centre = target->rect().center();
        QTest::mousePress(target, Qt::LeftButton, {}, centre);
        QVERIFY(shown.reload(screen));
        shown.data(_platform, scale, 1);
        QVERIFY(shown.reload(screen));
        QVERIFY2(target, "the pressed control was made again");
        QTest::mouseRelease(target, Qt::LeftButton, {}, centre);
        testenv::queuedRun();
        QVERIFY(shown.clicked(screen));
    }

    // Each view that connects a state's changed() has a row, or waits for one in waiting_views.txt;
    // a view with a row leaves that list.
    void everyRefreshingViewHasARow()
    {
        const QDir app(QDir(qEnvironmentVariable("TRELK_TEST_DATA")).filePath(QStringLiteral("../app")));
        QVERIFY(app.exists(QStringLiteral("ui")));
        QFile list(QDir(qEnvironmentVariable("TRELK_TEST_DATA")).filePath(QStringLiteral("ui/refresh/waiting_views.txt")));
        QVERIFY(list.open(QIODevice::ReadOnly));
        QSet<QString> waiting;
        for (const QByteArray &line : list.readAll().split('\n'))
            if (!line.trimmed().isEmpty() && !line.startsWith('#'))
                waiting.insert(QString::fromUtf8(line.trimmed()));
        QSet<QString> withRows;
        for (const RefreshRow &shown : std::as_const(_rows))
            withRows.insert(shown.view);
        const QRegularExpression connects(QStringLiteral("::changed\\s*,"));
        QStringList missing;
        QSet<QString> views;
        QDirIterator files(app.filePath(QStringLiteral("ui")), {QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            const QString name = app.relativeFilePath(path);
            if (name.contains(QLatin1String("_state")))
                continue;
            QFile source(path);
            QVERIFY(source.open(QIODevice::ReadOnly));
            if (!QString::fromUtf8(source.readAll()).contains(connects))
                continue;
            views.insert(name);
            if (!withRows.contains(name) && !waiting.contains(name))
                missing << name;
        }
        missing.sort();
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("views without a row: ") + missing.join(QStringLiteral(", "))));
        QStringList stale;
        for (const QString &name : std::as_const(waiting))
            if (withRows.contains(name) || !views.contains(name))
                stale << name;
        stale.sort();
        QVERIFY2(stale.isEmpty(), qPrintable(QStringLiteral("take off waiting_views.txt: ") + stale.join(QStringLiteral(", "))));
    }
};

TRELK_TEST_MAIN(TestRefreshInPlace)
#include "test_refresh_in_place.moc"
