// The zero idea card on the fake platform's zero document: the 20-character rule on the trimmed text,
// dictation added to what the field holds, a failed save that keeps the text, no second save while one
// runs, both explanations, and the card whole at the panel's width in both themes.
#include "core/app_settings.h"
#include "ui/common/app_style.h"
#include "ui/common/error_notice.h"
#include "ui/meetings/dictation_button.h"
#include "ui/wizard/zero_idea_card.h"

#include "fake_platform.h"
#include "layout_check.h"
#include "screenshots.h"
#include "test_env.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

// Drives real ZeroIdeaCard widgets against one shared FakePlatform, which initTestCase signs in to
// once and init empties before every data row. Each test builds its own card, finds the inner
// widgets by object name, acts on them as a user would, and then compares widget state or the
// requests the platform recorded. The network is touched only by the save test, where replies are
// set before the clicks that need them. The other tests check state straight after the change,
// with no waiting.
class TestZeroIdeaCard : public QObject {
    Q_OBJECT
private:
    FakePlatform _platform;
    AppSettings *_settings = nullptr;

    // The lookups return null when an object name changes in the card, and callers dereference the
    // result unchecked, so a rename there must be repeated here.
    static QPlainTextEdit *field(ZeroIdeaCard &card) { return card.findChild<QPlainTextEdit *>(QStringLiteral("zeroIdea.text")); }
    static QPushButton *saveButton(ZeroIdeaCard &card) { return card.findChild<QPushButton *>(QStringLiteral("zeroIdea.save")); }
    static QLabel *hint(ZeroIdeaCard &card) { return card.findChild<QLabel *>(QStringLiteral("zeroIdea.hint")); }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        _settings = testenv::signedInTo(_platform);
        // A failed check in initTestCase makes Qt Test skip all the test functions, so nothing
        // runs without a signed-in session.
        QVERIFY(_settings);
    }

    void init()
    {
        _platform.clearReplies();
        // Request counts must start from zero, or the exact count in savingAndItsFailure would
        // include earlier traffic.
        _platform.clearRequests();
    }

    void lengthRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("hinted");
        QTest::newRow("empty") << QString() << false << false;
        // Five characters that trim to nothing behave like an empty field: saving is off, but no
        // hint appears.
        QTest::newRow("blanks only") << QStringLiteral("   \n ") << false << false;
        // The raw text is 25 characters long, so a rule that counted blanks would wrongly enable
        // the button here.
        QTest::newRow("19 after trimming") << QStringLiteral("   1234567890123456789   ") << false << true;
        QTest::newRow("20 after trimming") << QStringLiteral("  12345678901234567890\n") << true << false;
    }
    void lengthRule()
    {
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        QFETCH(bool, hinted);
        ZeroIdeaCard card(QStringLiteral("p1"), QString(), [] {});
        field(card)->setPlainText(text);
        QCOMPARE(saveButton(card)->isEnabled(), enabled);
        // The card is never shown in this test, so isVisible() would be false either way;
        // isHidden() reads the label's own explicit state.
        QCOMPARE(!hint(card)->isHidden(), hinted);
    }

    void dictationAddsToTheField_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");
        QTest::newRow("empty field") << QString() << QStringLiteral("кофейня без очереди");
        // Trailing blanks give way to a single line break, while the empty field above gets no
        // leading break.
        QTest::newRow("a word and blanks") << QStringLiteral("слово   ") << QStringLiteral("слово\nкофейня без очереди");
    }
    void dictationAddsToTheField()
    {
        QFETCH(QString, typed);
        QFETCH(QString, result);
        ZeroIdeaCard card(QStringLiteral("p1"), QString(), [] {});
        QVERIFY(card.findChild<DictationButton *>(QStringLiteral("zeroIdea.dictate")));
        field(card)->setPlainText(typed);
        // Passes the recognised text in directly, so no recording is needed.
        card.addDictated(QStringLiteral("кофейня без очереди"));
        QCOMPARE(field(card)->toPlainText(), result);
    }

    // A failed save shows the error and keeps the text; while a save runs there is no second one.
    void savingAndItsFailure()
    {
        // Declared before the card, so the counter outlives the callback that holds a reference to
        // it.
        int saved = 0;
        ZeroIdeaCard card(QStringLiteral("p1"), QString(), [&saved] { ++saved; });
        card.show();
        field(card)->setPlainText(QStringLiteral("  Кофейня: заказ из телефона без очереди  "));
        _platform.replyOnce("PUT", "/api/projects/p1/zero-document", FakeReply::json(500, Json{{"detail", "Платформа недоступна"}}));
        saveButton(card)->click();
        // No event loop has run since the click, so the card must block the button within the
        // click itself; hiding or disabling both count.
        QVERIFY(saveButton(card)->isHidden() || !saveButton(card)->isEnabled());
        // Qt ignores click() on a disabled button but not on a merely hidden one, in which case
        // the card itself has to refuse. The request count below proves it did.
        saveButton(card)->click();
        auto *error = card.findChild<ErrorNotice *>(QStringLiteral("zeroIdea.error"));
        QVERIFY(testenv::waitFor([&] { return !error->isHidden(); }, 5000));
        QVERIFY(error->copyText().contains(QStringLiteral("Платформа недоступна")));
        QCOMPARE(_platform.requestCount("PUT", "/api/projects/p1/zero-document"), 1);
        QVERIFY(saveButton(card)->isEnabled());
        // The outer blanks are still there: trimming applies to what is sent, not to the field.
        QCOMPARE(field(card)->toPlainText(), QStringLiteral("  Кофейня: заказ из телефона без очереди  "));
        QCOMPARE(saved, 0);

        _platform.replyJson("PUT", "/api/projects/p1/zero-document", 200, Json::object());
        saveButton(card)->click();
        QVERIFY(testenv::waitFor([&] { return saved == 1; }, 5000));
        // The notice from the failed attempt must be gone once a retry succeeds.
        QVERIFY(error->isHidden());
        // Compares the whole body, so an extra key would fail as well as untrimmed text.
        QVERIFY(_platform.lastRequest("PUT", "/api/projects/p1/zero-document").json()
                == (Json{{"content_md", "Кофейня: заказ из телефона без очереди"}}));
    }

    void explanations_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("explained");
        QTest::newRow("no sketch") << QString()
                                   << QStringLiteral("Проект создан без идеи — интервью не с чего начать. Расскажите своими словами, что делаем, "
                                                     "для кого и зачем, — текстом или голосом. С этого агент начнёт задавать вопросы.");
        QTest::newRow("a sketch") << QStringLiteral("Набросок по документам: учёт заказов кофейни")
                                  << QStringLiteral("Идеи проекта ещё нет. Ниже — набросок по перенесённым документам: он не записан. Поправьте "
                                                    "его — текстом или голосом — и запишите: с идеи агент начнёт интервью.");
    }
    void explanations()
    {
        QFETCH(QString, initial);
        QFETCH(QString, explained);
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *card = new ZeroIdeaCard(QStringLiteral("p1"), initial, [] {});
        // The layout reparents the card to the window, which then deletes it.
        column->addWidget(card);
        // The stretch takes the spare height, so the card isn't pulled to fill the panel.
        column->addStretch(1);
        bool found = false;
        // Matches a label's full text, so any change of wording in the card must be copied to the
        // data rows.
        for (QLabel *label : card->findChildren<QLabel *>())
            found = found || label->text() == explained;
        QVERIFY(found);
        QCOMPARE(field(*card)->toPlainText(), initial);
        LAYOUT_CHECK(&window, layoutcheck::panelSize, QStringLiteral("zero idea card"));
        // The row tag becomes part of the picture's name: "no sketch" gives
        // zero-idea-card-no-sketch. Keep tags Latin-1 and distinct.
        testshots::shoot(&window, QStringLiteral("zero-idea-card-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
    }
};

TRELK_TEST_MAIN(TestZeroIdeaCard)
#include "test_zero_idea_card.moc"
