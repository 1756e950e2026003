// The docs folder's fold dialog: the copy chosen at first, the size and date texts, the name a kept
// second copy takes, the answer untouched, changed and cancelled, through the files screen's hook, and
// the dialog under the layout check.
#include "core/detached.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/intake/docs_fold_dialog.h"
#include "ui/intake/docs_fold_dialog_state.h"

#include "layout_check.h"
#include "screenshots.h"
#include "shown_widgets.h"
#include "test_env.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>

namespace {

// The two moments differ by a day, and the single-digit day, month, hour and minute of the first
// make the zero padding visible: it must read 05.03.2025 09:07.
const QDateTime foldEarly(QDate(2025, 3, 5), QTime(9, 7));
const QDateTime foldLate(QDate(2025, 3, 6), QTime(18, 30));

// Builds one docs file and its copy from the folder Docs. The name must begin with the four
// letters "docs", because the copy's path is made by swapping them; a time left as nullopt stands
// for an unknown change date.
DocsDuplicate foldDuplicate(const QString &name, qint64 docsSize, qint64 otherSize, std::optional<QDateTime> docsAt, std::optional<QDateTime> otherAt)
{
    DocsDuplicate duplicate;
    duplicate.name = name;
    duplicate.docsEntry.path = name;
    duplicate.docsEntry.size = docsSize;
    // "docs/plan.md" loses its first four characters, leaving "/plan.md", and becomes
    // "Docs/plan.md".
    duplicate.otherEntry.path = QStringLiteral("Docs") + name.mid(4);
    duplicate.otherEntry.size = otherSize;
    duplicate.docsChanged = docsAt;
    duplicate.otherChanged = otherAt;
    // The name comes from the program's own keepBothName, so the "plan (Docs).md" texts expected
    // in answers() check that function too.
    duplicate.bothName = keepBothName(name, QStringLiteral("Docs"));
    return duplicate;
}

// The rows cover a newer copy, equal times and a missing docs time, with sizes on the unit
// borders. Their order matters: answers() finds the radio buttons of a file by its index here.
QList<DocsDuplicate> foldThree()
{
    return {foldDuplicate(QStringLiteral("docs/plan.md"), 1023, 1024, foldEarly, foldLate),
            foldDuplicate(QStringLiteral("docs/brief.md"), 1048576, 10, foldEarly, foldEarly),
            foldDuplicate(QStringLiteral("docs/README"), 5, 6, std::nullopt, foldLate)};
}

// A coroutine of its own, not a lambda's: the answer outlives the call that opened the dialog.
QCoro::Task<void> foldAsk(std::optional<std::optional<QMap<QString, DocsKeep>>> *answer)
{
    // Nothing is written to the answer until the dialog has ended, so the pointer must stay valid
    // until then.
    auto showing = showDocsFoldDialog(appNavigator(), foldThree());
    *answer = co_await std::move(showing);
}

} // namespace

class TestDocsFoldDialog : public QObject {
    Q_OBJECT
private:
    // The navigator is given a raw pointer to this window. Members are destroyed in reverse order,
    // so the window stays declared first.
    std::unique_ptr<QStackedWidget> _window;
    std::unique_ptr<Navigator> _navigator;

    // Opens the dialog as the files screen's sync does; the answer lands in `answer`.
    DocsFoldDialog *open(std::optional<std::optional<QMap<QString, DocsKeep>>> &answer)
    {
        runDetached(foldAsk(&answer), "fold under test");
        // A dialog that does not appear within five seconds gives null, which the callers turn
        // into a test failure with QVERIFY before touching it.
        if (!testenv::waitFor([] { return testui::shownDialog(QStringLiteral("docsFoldDialog")); }, 5000))
            return nullptr;
        return qobject_cast<DocsFoldDialog *>(testui::shownDialog(QStringLiteral("docsFoldDialog")));
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
    }

    void init()
    {
        _window = std::make_unique<QStackedWidget>();
        _window->resize(layoutcheck::windowSize);
        _window->show();
        _navigator = std::make_unique<Navigator>(_window.get());
        // foldAsk() reads the navigator through appNavigator(), so it has to be set before a test
        // calls open().
        setAppNavigator(_navigator.get());
    }

    void cleanup()
    {
        // Taken down from the outside in: the program's pointer is cleared before the navigator
        // goes, and the navigator goes before the window it points to.
        setAppNavigator(nullptr);
        _navigator.reset();
        _window.reset();
    }

    // The newer other copy is chosen; equal or missing times keep docs.
    void firstChoice()
    {
        const DocsFoldDialogState state(foldThree());
        QCOMPARE(state.variant(), QStringLiteral("Docs"));
        // Picks are keyed by the path of the other copy, "Docs/plan.md", not by the docs name,
        // which two variants may share.
        QCOMPARE(state.picks().value(QStringLiteral("Docs/plan.md")), DocsKeep::other);
        QCOMPARE(state.picks().value(QStringLiteral("Docs/brief.md")), DocsKeep::docs);
        // The other copy has a date here, but with no docs date to compare it with it does not
        // win.
        QCOMPARE(state.picks().value(QStringLiteral("Docs/README")), DocsKeep::docs);
    }

    // Two variants' copies of one docs file: a choice each, titled by its own folder; one place takes one copy.
    void copiesOfOnePlace()
    {
        DocsDuplicate fromDocs = foldDuplicate(QStringLiteral("docs/plan.md"), 1, 2, foldEarly, foldLate);
        DocsDuplicate fromUpper = foldDuplicate(QStringLiteral("docs/plan.md"), 1, 3, foldEarly, foldLate);
        // foldDuplicate() always writes "Docs", so the second variant's path and its side name are
        // set by hand.
        fromUpper.otherEntry.path = QStringLiteral("DOCS/plan.md");
        fromUpper.bothName = QStringLiteral("docs/plan (DOCS 2).md");
        auto *state = new DocsFoldDialogState({fromDocs, fromUpper});
        DocsFoldDialog dialog(state);
        state->setParent(&dialog);
        QCOMPARE(state->variant(), QStringLiteral("Docs, DOCS"));
        // Both changed later than the docs copy: the first takes the place, the second goes beside it.
        QCOMPARE(state->picks(), (QMap<QString, DocsKeep>{{"Docs/plan.md", DocsKeep::other}, {"DOCS/plan.md", DocsKeep::both}}));
        QStringList titles;
        for (QRadioButton *radio : dialog.findChildren<QRadioButton *>(QStringLiteral("docsFold.other")))
            titles << radio->text();
        QCOMPARE(titles, (QStringList{"из Docs", "из DOCS"}));
        // Index 1 is the DOCS row. Taking the place for it moves the Docs copy from other to both,
        // so that copy is still kept, beside the docs file.
        dialog.findChildren<QRadioButton *>(QStringLiteral("docsFold.other")).at(1)->click();
        QCOMPARE(state->picks(), (QMap<QString, DocsKeep>{{"Docs/plan.md", DocsKeep::both}, {"DOCS/plan.md", DocsKeep::other}}));
        // The first row was not clicked, so its radio button can be checked only if the state's
        // change came back to the view.
        QVERIFY(dialog.findChildren<QRadioButton *>(QStringLiteral("docsFold.both")).at(0)->isChecked());
        QVERIFY(testui::shownTexts(&dialog, QString(), testui::Blanks::keep).contains(QStringLiteral("вторая версия ляжет рядом: plan (DOCS 2).md")));
    }

    void texts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // 1023 is the last size shown in bytes, 1024 the first in the next unit, and 1048576 is
        // 1024 × 1024, the first in the one after.
        QTest::newRow("1023") << qint64(1023) << QStringLiteral("1023 Б");
        QTest::newRow("1024") << qint64(1024) << QStringLiteral("1.0 КБ");
        QTest::newRow("1,048,576") << qint64(1048576) << QStringLiteral("1.0 МБ");
    }
    void texts()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(DocsFoldDialogState::sizeText(bytes), text);
    }

    // Pressed untouched: the first choices; a row chosen changes its file only; cancel gives nothing.
    void answers()
    {
        // Two levels: the outer optional is empty while the dialog is open, the inner one is empty
        // when it was cancelled.
        std::optional<std::optional<QMap<QString, DocsKeep>>> answer;
        DocsFoldDialog *dialog = open(answer);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Папка Docs → docs: какие версии оставить?"));
        QStringList subtitles;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            if (label->property("role").toString() == QLatin1String("muted"))
                subtitles << label->text();
        // Three muted lines a file: the docs copy, the other copy, the side name. README has no
        // extension, so its suffix goes at the very end, and its missing date is replaced by
        // words.
        QCOMPARE(subtitles, (QStringList{"1023 Б · изменён 05.03.2025 09:07", "1.0 КБ · изменён 06.03.2025 18:30", "вторая версия ляжет рядом: plan (Docs).md",
                                         "1.0 МБ · изменён 05.03.2025 09:07", "10 Б · изменён 05.03.2025 09:07", "вторая версия ляжет рядом: brief (Docs).md",
                                         "5 Б · изменён дата неизвестна", "6 Б · изменён 06.03.2025 18:30", "вторая версия ляжет рядом: README (Docs)"}));
        QVERIFY(dialog->findChildren<QRadioButton *>(QStringLiteral("docsFold.other")).at(0)->isChecked());
        QVERIFY(dialog->findChildren<QRadioButton *>(QStringLiteral("docsFold.docs")).at(1)->isChecked());
        dialog->findChild<QPushButton *>(QStringLiteral("docsFold.confirm"))->click();
        // The click returns before the answer is sure to have passed through the coroutine, hence
        // the wait.
        QTRY_VERIFY(answer);
        QVERIFY(*answer);
        QCOMPARE(**answer, (QMap<QString, DocsKeep>{{"Docs/plan.md", DocsKeep::other}, {"Docs/brief.md", DocsKeep::docs}, {"Docs/README", DocsKeep::docs}}));

        // Without the reset the next wait would pass at once on the earlier answer.
        answer.reset();
        dialog = open(answer);
        QVERIFY(dialog);
        // Index 2 is the README row of foldThree().
        dialog->findChildren<QRadioButton *>(QStringLiteral("docsFold.both")).at(2)->click();
        dialog->findChild<QPushButton *>(QStringLiteral("docsFold.confirm"))->click();
        QTRY_VERIFY(answer);
        QCOMPARE((*answer)->value(QStringLiteral("Docs/README")), DocsKeep::both);
        QCOMPARE((*answer)->value(QStringLiteral("Docs/plan.md")), DocsKeep::other);

        answer.reset();
        dialog = open(answer);
        QVERIFY(dialog);
        dialog->findChild<QPushButton *>(QStringLiteral("docsFold.cancel"))->click();
        QTRY_VERIFY(answer);
        // The outer optional is set, so the dialog did end; the empty inner one tells a cancel
        // from an empty map.
        QVERIFY(!*answer);
    }

    void layout()
    {
        DocsFoldDialog dialog(new DocsFoldDialogState(foldThree()));
        // The state is made with no parent; this hands it to the dialog, which deletes it with its
        // other children.
        dialog.state()->setParent(&dialog);
        LAYOUT_CHECK(&dialog, QSize(660, 560), QStringLiteral("docs fold dialog"));
        testshots::shoot(&dialog, QStringLiteral("docs-fold"));
    }
};

// The class with Q_OBJECT is declared in a .cpp, so moc's output has to be included after it.
TRELK_TEST_MAIN(TestDocsFoldDialog)
#include "test_docs_fold_dialog.moc"
