// The slug of a project: the name's transliteration, the filter of the slug field and its caret, and
// the field itself with the filter in place.
#include "services/intake/project_slug.h"
#include "ui/intake/slug_input_formatter.h"

#include "test_env.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>

class TestProjectSlug : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void slugs_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("fromName");
        QTest::addColumn<QString>("typed");
        const QString a29(29, QLatin1Char('a'));
        QTest::newRow("words and a digit") << QStringLiteral("Мой Проект 2") << QStringLiteral("moy-proekt-2") << QStringLiteral("moy-proekt-2");
        QTest::newRow("щ") << QStringLiteral("Щука") << QStringLiteral("schuka") << QStringLiteral("schuka");
        QTest::newRow("ъ writes nothing") << QStringLiteral("Объект") << QStringLiteral("obekt") << QStringLiteral("obekt");
        QTest::newRow("ё") << QStringLiteral("Ёжик в тумане") << QStringLiteral("ezhik-v-tumane") << QStringLiteral("ezhik-v-tumane");
        QTest::newRow("separators at the ends") << QStringLiteral("  --Hello__World--  ") << QStringLiteral("hello-world") << QStringLiteral("hello-world-");
        QTest::newRow("a sign") << QStringLiteral("a!b") << QStringLiteral("a-b") << QStringLiteral("ab");
        QTest::newRow("a diacritic") << QStringLiteral("Café") << QStringLiteral("caf") << QStringLiteral("caf");
        QTest::newRow("a leading space") << QStringLiteral(" my") << QStringLiteral("my") << QStringLiteral("my");
        QTest::newRow("two hyphens") << QStringLiteral("a--b") << QStringLiteral("a-b") << QStringLiteral("a-b");
        QTest::newRow("every separator") << QStringLiteral("a_b.c/d e") << QStringLiteral("a-b-c-d-e") << QStringLiteral("a-b-c-d-e");
        QTest::newRow("cut at 30") << QStringLiteral("Съешь же ещё этих мягких французских булок") << QStringLiteral("sesh-zhe-esche-etih-myagkih-fr")
                                   << QStringLiteral("sesh-zhe-esche-etih-myagkih-fr");
        QTest::newRow("the cut ends in a hyphen") << a29 + QStringLiteral(" bbb") << a29 << a29 + QStringLiteral("-");
        QTest::newRow("symbols only") << QStringLiteral("!@#$%^&*()") << QString() << QString();
        QTest::newRow("outside the basic plane") << QStringLiteral("😀🚀") << QString() << QString();
        QTest::newRow("capitals") << QStringLiteral("ЯНВАРЬ Q1") << QStringLiteral("yanvar-q1") << QStringLiteral("yanvar-q1");
    }
    void slugs()
    {
        QFETCH(QString, input);
        QFETCH(QString, fromName);
        QFETCH(QString, typed);
        QCOMPARE(slugFromName(input), fromName);
        QCOMPARE(slugInput(input), typed);
        // What the name gives already passes the filter: setting it keeps it as it is.
        QCOMPARE(slugInput(fromName), fromName);
    }

    void caret_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<int>("wantedStart");
        QTest::addColumn<int>("wantedEnd");
        QTest::addColumn<bool>("composing");
        QTest::newRow("Я at the end") << QStringLiteral("abcЯ") << 4 << 4 << QStringLiteral("abcya") << 5 << 5 << false;
        QTest::newRow("a capital in the middle") << QStringLiteral("abXcd") << 3 << 3 << QStringLiteral("abxcd") << 3 << 3 << false;
        QTest::newRow("an exclamation mark") << QStringLiteral("ab!cd") << 3 << 3 << QStringLiteral("abcd") << 2 << 2 << false;
        QTest::newRow("a valid text keeps its selection") << QStringLiteral("abcd") << 1 << 3 << QStringLiteral("abcd") << 1 << 3 << true;
        QTest::newRow("no valid selection") << QStringLiteral("aBc") << -1 << -1 << QStringLiteral("abc") << 0 << 0 << false;
        QTest::newRow("a caret past the end") << QStringLiteral("Ab") << 9 << 9 << QStringLiteral("ab") << 2 << 2 << false;
    }
    void caret()
    {
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, wanted);
        QFETCH(int, wantedStart);
        QFETCH(int, wantedEnd);
        QFETCH(bool, composing);
        const SlugEdit edit = slugEdit(text, start, end);
        QCOMPARE(edit.text, wanted);
        QCOMPARE(edit.selectionStart, wantedStart);
        QCOMPARE(edit.selectionEnd, wantedEnd);
        QCOMPARE(edit.keepsComposing, composing);
    }

    // Typed into the real field (an input method's commit is an insert): the filter rewrites the text
    // and the caret follows.
    void field()
    {
        QLineEdit line;
        line.setValidator(new SlugInputFormatter(&line));
        line.insert(QStringLiteral("my"));
        line.insert(QStringLiteral("Я"));
        QCOMPARE(line.text(), QStringLiteral("myya"));
        QCOMPARE(line.cursorPosition(), 4);
        line.setCursorPosition(2);
        line.insert(QStringLiteral("!"));
        QCOMPARE(line.text(), QStringLiteral("myya"));
        QCOMPARE(line.cursorPosition(), 2);
        line.insert(QStringLiteral("Q"));
        QCOMPARE(line.text(), QStringLiteral("myqya"));
        QCOMPARE(line.cursorPosition(), 3);
        line.insert(QStringLiteral(" "));
        line.insert(QStringLiteral(" "));
        QCOMPARE(line.text(), QStringLiteral("myq-ya"));
        // What an input method is composing is left alone; its commit goes through the filter.
        QInputMethodEvent composing(QStringLiteral("Ж"), {});
        QApplication::sendEvent(&line, &composing);
        QCOMPARE(line.text(), QStringLiteral("myq-ya"));
        QVERIFY(line.hasAcceptableInput());
        QInputMethodEvent committed;
        committed.setCommitString(QStringLiteral("Ж"));
        QApplication::sendEvent(&line, &committed);
        QCOMPARE(line.text(), QStringLiteral("myq-zhya"));
        QCOMPARE(line.cursorPosition(), 6);
    }
};

TRELK_TEST_MAIN(TestProjectSlug)
#include "test_project_slug.moc"
