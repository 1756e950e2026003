/*
 * Exercises the open project tabs: loading them from settings, pruning them against the listed
 * projects, and opening, closing, reordering, renaming and finding them. OpenProjects is a single
 * shared instance, so cases that need a clean state sign in under a new email and call load before
 * restore. The active index counts from 1 for the tabs, while 0 stands for the projects list.
 * Changes reach the settings through queued writes, so checks on stored values call drain first.
 */
#include "core/app_settings.h"
#include "services/projects/open_projects.h"

#include "test_env.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Without a slug the project gets "<id>-slug", so a lookup by slug cannot succeed by matching the
// id.
Project project(const QString &id, const QString &slug = {})
{
    Project p;
    p.id = id;
    p.slug = slug.isEmpty() ? id + QStringLiteral("-slug") : slug;
    p.name = QStringLiteral("Проект ") + id;
    p.flow = QStringLiteral("express");
    return p;
}

QList<Project> projects(const QStringList &ids)
{
    QList<Project> out;
    for (const QString &id : ids)
        out << project(id);
    return out;
}

QStringList ids(const QList<Project> &list)
{
    QStringList out;
    for (const Project &p : list)
        out << p.id;
    return out;
}

} // namespace

class TestOpenProjects : public QObject {
    Q_OBJECT

    AppSettings *_settings = nullptr;
    // Shared by the row emails and the probe writes, and raised on each use, so neither an account
    // nor a probe value repeats.
    int _account = 0;

    // A fresh account scope, so rows do not see each other's tabs.
    void signIn(const QString &email)
    {
        QVERIFY(testenv::awaitVoid(_settings->setUserEmail(email)));
    }

    void drain()
    {
        // Writes are queued; one more awaited write runs after all of them.
        QVERIFY(testenv::awaitVoid(_settings->_set(QStringLiteral("probe"), QString::number(++_account))));
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        _settings = *testenv::await(AppSettings::init());
        QVERIFY(testenv::awaitVoid(_settings->setServerUrl(QStringLiteral("https://example.test"))));
    }

    void restoreFromStore_data()
    {
        QTest::addColumn<QString>("scopedIds");   // "" = not stored; ids joined by ","
        QTest::addColumn<QString>("unscopedId");  // "" = not stored
        QTest::addColumn<QString>("scopedActive");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<int>("active");

        // The stored active value 2 means the second tab, "b".
        QTest::newRow("scoped tabs and active") << "a,b,c" << "" << "2" << QStringList{"a", "b", "c"}
                                                << QStringList{"a", "b", "c"} << 2;
        // Three tabs allow 0 to 3, so a stored 5 comes down to 3, the last tab.
        QTest::newRow("active clamped to the tabs") << "a,b,c" << "" << "5" << QStringList{"a", "b", "c"}
                                                    << QStringList{"a", "b", "c"} << 3;
        QTest::newRow("unseen id pruned") << "a,x,c" << "" << "1" << QStringList{"a", "c"} << QStringList{"a", "c"} << 1;
        QTest::newRow("duplicate id gives one tab") << "a,a,b" << "" << "0" << QStringList{"a", "b"}
                                                    << QStringList{"a", "b"} << 0;
        // Nothing is stored for the account, so the tabs come from the value stored without an
        // account scope, and the active index falls back to 0.
        QTest::newRow("unscoped fallback") << "" << "b" << "" << QStringList{"a", "b"} << QStringList{"b"} << 0;
        // A listed project does not become a tab by itself; "a" is known but stays closed.
        QTest::newRow("nothing stored") << "" << "" << "" << QStringList{"a"} << QStringList{} << 0;
    }

    void restoreFromStore()
    {
        QFETCH(QString, scopedIds);
        QFETCH(QString, unscopedId);
        QFETCH(QString, scopedActive);
        QFETCH(QStringList, listed);
        QFETCH(QStringList, tabs);
        QFETCH(int, active);

        signIn(QStringLiteral("row%1@example.test").arg(++_account));
        if (!scopedIds.isEmpty())
            QVERIFY(testenv::awaitVoid(_settings->setOpenProjectIds(scopedIds.split(QLatin1Char(',')))));
        if (!scopedActive.isEmpty())
            QVERIFY(testenv::awaitVoid(_settings->setActiveProjectTab(scopedActive.toInt())));
        // Written with the raw key, because setOpenProjectIds would store the value for the
        // signed-in account.
        if (!unscopedId.isEmpty())
            QVERIFY(testenv::awaitVoid(_settings->_set(QStringLiteral("open_projects"), unscopedId)));

        OpenProjects &open = OpenProjects::instance();
        open.load(_settings);
        // Between load and restore the projects are not yet confirmed, but the active index must
        // already be within the tabs. It may equal the size, since tabs count from 1.
        QVERIFY(open.activeIndex() <= open.projects().size());
        open.restore(projects(listed));
        QCOMPARE(ids(open.projects()), tabs);
        QCOMPARE(open.activeIndex(), active);
        drain();
        // The cleaned list is written back, so a pruned or duplicate id is gone from the settings
        // too.
        QCOMPARE(_settings->openProjectIds(), tabs);
    }

    void activeProjectFollowsPruningAndClosing()
    {
        signIn(QStringLiteral("ops@example.test"));
        OpenProjects &open = OpenProjects::instance();
        open.load(_settings);
        // The new account has no stored tabs, so this call makes the three projects known but
        // opens none of them.
        open.restore(projects({"a", "b", "c"}));
        open.open(project("a"));
        open.open(project("b"));
        open.open(project("c"));
        open.setActive(2); // b
        // Losing "a" moves "b" from index 2 to 1; the index changes so that the shown project can
        // stay the same.
        open.restore(projects({"b", "c"}));
        QCOMPARE(open.activeProject()->id, QStringLiteral("b"));
        QCOMPARE(open.activeIndex(), 1);
        // Now the shown project itself is gone, and the view goes back to the projects list
        // instead of to the neighbouring tab "c".
        open.restore(projects({"c"}));
        QCOMPARE(open.activeIndex(), 0);

        open.open(project("b"));
        open.open(project("a")); // tabs c, b, a; a active
        QCOMPARE(open.activeIndex(), 3);
        open.close(QStringLiteral("b")); // left of the active one: a stays shown
        QCOMPARE(open.activeProject()->id, QStringLiteral("a"));
        // The tabs are now "c" and "a", so index 1 is "c", the tab closed next.
        open.setActive(1);
        open.close(QStringLiteral("c")); // the first tab, active: the projects list
        QCOMPARE(open.activeIndex(), 0);
        // Closing an id that has no tab changes nothing.
        open.close(QStringLiteral("nope"));
        QCOMPARE(ids(open.projects()), QStringList{"a"});
    }

    void reorderKeepsTheShownProject()
    {
        signIn(QStringLiteral("reorder@example.test"));
        OpenProjects &open = OpenProjects::instance();
        open.load(_settings);
        QCOMPARE(open.projects().size(), 0);
        open.restore(projects({"a", "b", "c"}));
        for (const char *id : {"a", "b", "c"})
            open.open(project(id));
        open.setActive(1);
        // Positions in reorder count from 0, unlike the active index. A target of 9 is past the
        // end and means the last place, so "a" goes from active index 1 to 3.
        open.reorder(0, 9);
        QCOMPARE(ids(open.projects()), (QStringList{"b", "c", "a"}));
        QCOMPARE(open.activeIndex(), 3);
        QSignalSpy spy(&open, &Notifier::changed);
        // Three calls that must not notify: a source below 0, a source equal to the tab count of
        // 3, and a move onto the same place.
        open.reorder(-1, 0);
        open.reorder(3, 0);
        open.reorder(1, 1);
        QCOMPARE(spy.count(), 0);
        open.open(project("a")); // already open and shown: record replaced, no notification
        QCOMPARE(spy.count(), 0);
        drain();
        QCOMPARE(_settings->openProjectIds(), (QStringList{"b", "c", "a"}));
        QCOMPARE(_settings->activeProjectTab(), 3);
    }

    void renameAndFind()
    {
        signIn(QStringLiteral("find@example.test"));
        OpenProjects &open = OpenProjects::instance();
        open.load(_settings);
        open.restore(projects({"a", "b"}));
        open.open(project("a"));
        open.rename(QStringLiteral("a"), QStringLiteral("Новое имя"));
        QCOMPARE(open.projects().first().name, QStringLiteral("Новое имя"));
        // A rename has to leave the rest of the record alone; flow stands in here for the other
        // fields.
        QCOMPARE(open.projects().first().flow, QStringLiteral("express"));
        // An empty key finds nothing, and the slug works as a key next to the id.
        QVERIFY(!open.find(QString()));
        QCOMPARE(open.find(QStringLiteral("a-slug"))->id, QStringLiteral("a"));
        QCOMPARE(open.find(QStringLiteral("b"))->id, QStringLiteral("b")); // not open, but listed
        QVERIFY(!open.find(QStringLiteral("zz")));
    }

    void anotherAccountFindsItsOwnTabs()
    {
        OpenProjects &open = OpenProjects::instance();
        signIn(QStringLiteral("first@example.test"));
        open.load(_settings);
        open.restore(projects({"a", "b"}));
        open.open(project("a"));
        // The queued writes must finish while the first account is still signed in, because the
        // email decides which account's tabs are read and written.
        drain();
        signIn(QStringLiteral("second@example.test"));
        open.load(_settings);
        QCOMPARE(open.projects().size(), 0);
        open.restore(projects({"a", "b"}));
        // Restoring with the same listed projects must not bring back the tab that the first
        // account left open.
        QCOMPARE(open.projects().size(), 0);
        signIn(QStringLiteral("first@example.test"));
        open.load(_settings);
        open.restore(projects({"a", "b"}));
        QCOMPARE(ids(open.projects()), QStringList{"a"});
    }
};

TRELK_TEST_MAIN(TestOpenProjects)
#include "test_open_projects.moc"
