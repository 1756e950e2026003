// Every screen that refreshes from polls or events, at its data once and a hundred times over, fed by
// the fake platform: a refresh with the same data makes and destroys no object under the screen; a
// text typed in a field (its caret and focus) and an opened part survive a refresh with one item
// changed; a press before a refresh and a release after it still click. The views that connect a
// state's changed() are read from the sources: each has a row (refresh_rows.h) or waits in
// waiting_views.txt.
#include "core/app_settings.h"
#include "layout_check.h"
#include "refresh_rows.h"
#include "shown_widgets.h"
#include "ui/common/app_style.h"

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

using namespace refreshrows;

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

    QWidget *opened(const RefreshRow &shown, int scale) { return openRow(shown, _platform, scale, _window.get(), _navigator.get()); }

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
