/*
 * Runs the state of the design links dialog, and then the dialog itself, against a fake platform
 * that answers HTTP requests with prepared replies. A test first registers its replies, then loads
 * or clicks, and at the end compares what the state, the widgets, the copy callback and the
 * recorded requests show. Replies must be in place before the first load, since loading reads the
 * list at once. The fake platform and the list of copied addresses are renewed before each test,
 * so no test depends on another one's requests.
 */
#include "core/app_settings.h"
#include "core/detached.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/designs/design_links_dialog.h"
#include "ui/designs/design_links_dialog_state.h"

#include "fake_platform.h"
#include "layout_check.h"
#include "queued_run.h"
#include "screenshots.h"
#include "shown_widgets.h"
#include "test_env.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

namespace {

using testenv::jsonLine;

// Goes through jsonLine so that the JSON in the tests can be written with single quotes and needs
// no escaping inside C++ literals.
Json linksJson(const char *text) { return Json::parse(jsonLine(text).toStdString()); }

// Holds the same project and design ids as newState(), p1 and d1; if one side changes alone, the
// prepared replies no longer match the requests.
const QString linksPath = QStringLiteral("/api/projects/p1/designs/d1/links");

} // namespace

class TestDesignLinksDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<FakePlatform> _platform;
    // Filled by the copy callback that newState() installs; an empty list is the proof that
    // nothing was copied.
    QStringList _copied;

    // The state is a child of the test object, so it stays alive until that object goes and the
    // tests need not delete it. Only the copy service is set here; the others keep their defaults.
    DesignLinksDialogState *newState()
    {
        DesignLinksDialogState::Services services;
        services.copy = [this](const QString &url) { _copied << url; };
        auto *state = new DesignLinksDialogState(QStringLiteral("p1"), linksJson("{'id':'d1'}"), services, this);
        return state;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
    }
    void init()
    {
        // Qt Test calls init() before every test function and every data row. A new platform drops
        // the replies and recorded requests of the run before, which lets all tests share
        // linksPath.
        _platform = std::make_unique<FakePlatform>();
        QVERIFY(testenv::signedInTo(*_platform));
        _copied.clear();
    }

    void modes_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("line");
        // A count of zero is left out of the line, while 3 in the next row adds its own part after
        // the dot.
        QTest::newRow("notes, none left") << "{'allow_notes':true,'notes':0}" << "с заметками";
        QTest::newRow("notes, three") << "{'allow_notes':true,'notes':3}" << "с заметками · заметок: 3";
        QTest::newRow("view only, no count") << "{'allow_notes':false}" << "только просмотр";
    }
    void modes()
    {
        QFETCH(QString, link);
        QTEST(DesignLinksDialogState::modeLine(linksJson(link.toUtf8().constData())), "line");
    }

    void openableAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("openable");
        QTest::newRow("https") << "https://trelk.example/d/abc" << true;
        QTest::newRow("http") << "http://127.0.0.1:8080/d/abc" << true;
        // Only web addresses count as openable: a local file, a script and an empty address are
        // all refused.
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("empty") << "" << false;
    }
    void openableAddresses()
    {
        QFETCH(QString, url);
        QTEST(DesignLinksDialogState::openable(url), "openable");
    }

    void createAndList_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("copied");
        QTest::newRow("a new link") << QByteArray("{'url':'https://trelk.example/d/1'}") << QStringList{"https://trelk.example/d/1"};
        // Nothing to copy: nothing is said to be copied.
        QTest::newRow("a reply without its address") << QByteArray("{'id':'l1'}") << QStringList();
    }
    // Only active links; a new one is copied before the list is read again, with the mode chosen.
    void createAndList()
    {
        QFETCH(QByteArray, reply);
        // The single reply is used up by the first read and the standing one below answers the
        // read after create(). Here l0 is inactive and l9 has no 'active' key at all, so neither
        // may appear in the list.
        _platform->replyOnce("GET", linksPath, FakeReply::json(200, linksJson("{'items':[{'id':'l0','active':false},{'id':'l9','url':'x'}]}")));
        _platform->replyJson("GET", linksPath, 200, linksJson("{'items':[{'id':'l1','url':'https://trelk.example/d/1','active':true,'allow_notes':false}]}"));
        _platform->replyJson("POST", linksPath, 200, linksJson(reply.constData()));
        DesignLinksDialogState *state = newState();
        QVERIFY(testenv::awaitVoid(state->_load()));
        QVERIFY(state->links().isEmpty());
        QVERIFY(!state->loading());
        // Must come before create(), because the request body checked below carries the mode
        // chosen at that moment.
        state->setAllowNotes(false);
        QVERIFY(testenv::awaitVoid(state->create()));
        // In the second row the reply has no 'url', so the copied list stays empty, yet the list
        // is still read again and no error is set.
        QTEST(_copied, "copied");
        QCOMPARE(QString::fromUtf8(json::dump(_platform->lastRequest("POST", linksPath).json())), jsonLine("{'allow_notes':false}"));
        // The first read left the list empty, so one link here proves that create() read the list
        // again.
        QCOMPARE(state->links().size(), 1);
        QVERIFY(state->error().isEmpty());
    }

    // A failed revocation says so, and the error stays after a later good read.
    void aFailedRevocation()
    {
        _platform->replyJson("GET", linksPath, 200, linksJson("{'items':[{'id':'l1','url':'https://trelk.example/d/1','active':true}]}"));
        _platform->replyJson("DELETE", "/api/projects/p1/design-links/l1", 403, linksJson("{'message':'нет прав на ссылку'}"));
        DesignLinksDialogState *state = newState();
        QVERIFY(testenv::awaitVoid(state->_load()));
        // The wait succeeds even though the platform answers 403: revoke() finishes normally and
        // reports the refusal through error(), leaving the link in the list.
        QVERIFY(testenv::awaitVoid(state->revoke("l1")));
        QCOMPARE(state->error(), QStringLiteral("нет прав на ссылку"));
        QCOMPARE(state->links().size(), 1);
        // This read succeeds, yet it must not wipe the message, or the user could miss why the
        // link is still there.
        QVERIFY(testenv::awaitVoid(state->_load()));
        QCOMPARE(state->error(), QStringLiteral("нет прав на ссылку"));
    }

    // The dialog at its width, in both themes: no links, then two links with their modes.
    void theDialog()
    {
        // The first read finds no links and the read after the click finds two, so one dialog
        // passes through both looks.
        _platform->replyOnce("GET", linksPath, FakeReply::json(200, linksJson("{'items':[]}")));
        _platform->replyJson("GET", linksPath, 200,
                             linksJson("{'items':[{'id':'l1','url':'https://trelk.example/d/very-long-address-of-a-design-link-0123456789','active':true,"
                                       "'allow_notes':true,'notes':3},{'id':'l2','url':'https://trelk.example/d/2','active':true}]}"));
        _platform->replyJson("POST", linksPath, 200, linksJson("{'url':'https://trelk.example/d/2'}"));
        QStackedWidget window;
        Navigator navigator(&window);
        window.resize(layoutcheck::windowSize);
        window.show();
        // Not awaited, because the test has to work with the dialog while it is open.
        runDetached(showDesignLinks(&navigator, QStringLiteral("p1"), linksJson("{'id':'d1'}")), "the links dialog");
        QDialog *dialog = testui::shownDialog(QStringLiteral("design-links"));
        QVERIFY(dialog);
        // Polled, since the label for an empty list appears only after the first reply has come
        // in.
        QTRY_VERIFY(testui::shownChild<QLabel>(dialog, "design-links.none"));
        auto *create = dialog->findChild<QPushButton *>("design-links.create");
        QCOMPARE(create->text(), QStringLiteral("Открыть ссылку"));
        testenv::queuedRun();
        LAYOUT_CHECK(dialog, dialog->size(), "the links dialog without links");
        create->click();
        QTRY_COMPARE(dialog->findChildren<QFrame *>("design-links.link").size(), 2);
        // The address comes from the reply to the POST, not from the first link of the list, which
        // is l1.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("https://trelk.example/d/2"));
        QCOMPARE(create->text(), QStringLiteral("Ещё одна ссылка"));
        QStringList modes;
        for (QLabel *mode : dialog->findChildren<QLabel *>("design-links.mode"))
            modes << mode->text();
        // The second link has no 'allow_notes' key and so reads as view only.
        QCOMPARE(modes, (QStringList{"с заметками · заметок: 3", "только просмотр"}));
        testenv::queuedRun();
        LAYOUT_CHECK(dialog, dialog->size(), "the links dialog with links");
        testshots::shoot(dialog, "design-links");
        dialog->reject();
    }
};

TRELK_TEST_MAIN(TestDesignLinksDialog)
#include "test_design_links_dialog.moc"
