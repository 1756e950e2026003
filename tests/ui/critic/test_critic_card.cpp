/*
 * Builds critic widgets from JSON summaries and checks what they show and what a click on them
 * calls. The `_data` slots supply summaries with the expected texts, colours or answers; the
 * matching slots create the widget in a window, read it back and count the callbacks. The
 * application theme is shared by the slots: it starts light, and the colour test switches to dark
 * and back, so tests that expect light colours depend on that order. The last test opens a
 * question through a Navigator, acts on its dialog and then awaits the answer.
 */
#include "core/trelk_tokens.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/critic/critic_card.h"

#include "layout_check.h"
#include "screenshots.h"
#include "shown_widgets.h"
#include "test_env.h"

#include <QDialog>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A literal that does not parse becomes an empty object, so a typo in a row shows up as the texts
// of a summary without a review, not as a parse error.
CriticSummary summaryOf(const char *text)
{
    return CriticSummary::fromJson(json::parse(QByteArray(text)).value_or(Json::object()));
}

} // namespace

// QtTest runs a slot once for each row of the `_data` slot with the same name; a slot without one
// runs once.
class TestCriticCard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { applyTrelkTheme(false); }

    void card_data()
    {
        QTest::addColumn<QByteArray>("summary");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("score");   // the score pill, "" for none
        QTest::addColumn<QString>("next");    // the next button's label, "" for none
        QTest::addColumn<bool>("full");       // "Полная проверка заново"
        QTest::addColumn<bool>("tapHint");    // "Нажмите на плашку — замечания критика"
        QTest::addColumn<QString>("hint");    // the hint line
        QTest::addColumn<bool>("progress");   // the hint as a progress line
        const char *decide = R"({"review": {"score": 5, "verdict": "Есть пробелы", "pending": 2}})";
        // The summary names no next step: the pending count of 2 alone leads to the decide step
        // and its hint. A missing "can_edit" counts as the right being there, since the full
        // review is offered; with false in the next row that button goes, while opening the
        // findings stays.
        QTest::newRow("decide, right absent") << QByteArray(decide) << false << "5 из 10" << "Открыть замечания" << true << false << "Ждут решения: 2." << false;
        QTest::newRow("decide, no right") << QByteArray(R"({"review": {"score": 5, "pending": 2}, "can_edit": false})") << false << "5 из 10"
                                          << "Открыть замечания" << false << false << "Ждут решения: 2." << false;
        // The next step here needs the edit right, so its button is left out and the hint to tap
        // the card takes its place. That hint goes with a review that has no next button. The
        // summary's own hint text is shown as it came.
        QTest::newRow("check, no right") << QByteArray(R"({"review": {"score": 8}, "can_edit": false, "next": {"action": "check", "hint": "Проверьте"}})") << false
                                         << "8 из 10" << "" << false << true << "Проверьте" << false;
        QTest::newRow("check, with right") << QByteArray(R"({"review": {"score": 8}, "can_edit": true, "next": {"action": "check"}})") << false << "8 из 10"
                                           << "Проверить, что исправлено" << true << false << "" << false;
        // Without a review there is nothing to open, so the tap hint stays away even though there
        // is no next button. The full review is also left out in both rows without a review,
        // whatever the right.
        QTest::newRow("review, no right, no review") << QByteArray(R"({"can_edit": false})") << false << "" << "" << false << false
                                                     << "Критик ещё не смотрел документ: проверка найдёт противоречия и пробелы." << false;
        QTest::newRow("review, right") << QByteArray(R"({})") << false << "" << "Проверить результат" << false << false
                                       << "Критик ещё не смотрел документ: проверка найдёт противоречия и пробелы." << false;
        // A review without a score has no pill but still counts as a review: the full check is
        // offered, and with nothing pending the hint says that the findings are settled.
        QTest::newRow("no score still a verdict") << QByteArray(R"({"review": {"verdict": "Без оценки пока"}})") << false << "" << "" << true << true
                                                  << "Замечания решены — можно двигаться дальше." << false;
        // An empty "running" object is enough: the key's presence marks a run, not its content.
        // The run takes away both buttons and turns the hint into a progress line.
        QTest::newRow("wait: progress, no button") << QByteArray(R"({"review": {"score": 3}, "running": {}})") << false << "3 из 10" << "" << false << true
                                                   << "Критик проверяет документ…" << true;
        // Unlike a running review, a proposal in the making keeps a next button, while the full
        // review is withheld until it is done.
        QTest::newRow("a proposal in the making") << QByteArray(R"({"review": {"score": 3}, "proposal": {"state": "running"}})") << false << "3 из 10"
                                                  << "Посмотреть правку" << false << false << "ИИ готовит правку по замечаниям" << true;
        // Same summary as the first row, so the same texts and buttons are expected; card() then
        // checks that the buttons are disabled.
        QTest::newRow("busy") << QByteArray(decide) << true << "5 из 10" << "Открыть замечания" << true << false << "Ждут решения: 2." << false;
    }
    void card()
    {
        QFETCH(QByteArray, summary);
        QFETCH(bool, busy);
        QFETCH(QString, score);
        QFETCH(QString, next);
        QFETCH(bool, full);
        QFETCH(bool, tapHint);
        QFETCH(QString, hint);
        QFETCH(bool, progress);
        int opened = 0;
        QStringList steps;
        int fulls = 0;
        // The callbacks hold references to the three locals above. These are declared before the
        // window and so outlive it and the card inside it.
        CriticCard::Calls calls{QStringLiteral("test.critic"), [&opened] { ++opened; }, [&steps](QString action) { steps << action; }, [&fulls] { ++fulls; }};
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *card = new CriticCard(summaryOf(summary.constData()), QStringLiteral("бриф"), busy, {}, calls, &window);
        column->addWidget(card);
        column->addStretch(1);

        auto *pill = card->findChild<CriticPill *>();
        // A missing pill or button reads as a null QString, which equals the empty string in the
        // row, so one comparison covers both text and absence.
        QCOMPARE(pill ? pill->text() : QString(), score);
        QCOMPARE(card->nextButton() ? card->nextButton()->text() : QString(), next);
        QCOMPARE(bool(card->fullReviewButton()), full);
        QCOMPARE(testui::shownTexts(card).contains("Нажмите на плашку — замечания критика"), tapHint);
        QWidget *hintLine = card->findChild<QWidget *>(QStringLiteral("critic.card.hint"));
        // One object name serves two widget types: a CriticProgress while something runs, a plain
        // label otherwise. qobject_cast gives null for a null pointer, so the progress check below
        // also works when there is no hint line.
        QCOMPARE(hintLine ? (qobject_cast<CriticProgress *>(hintLine) ? qobject_cast<CriticProgress *>(hintLine)->label()->text()
                                                                     : qobject_cast<QLabel *>(hintLine)->text())
                          : QString(),
                 hint);
        QCOMPARE(bool(qobject_cast<CriticProgress *>(hintLine)), progress);
        if (card->nextButton()) {
            QCOMPARE(card->nextButton()->isEnabled(), !busy);
            // click() on a disabled button does nothing, so a busy card must leave the list of
            // steps empty, and an idle one must add exactly one step.
            card->nextButton()->click();
            QCOMPARE(steps.size(), busy ? 0 : 1);
        }
        if (card->fullReviewButton()) {
            QCOMPARE(card->fullReviewButton()->isEnabled(), !busy);
            card->fullReviewButton()->click();
            QCOMPARE(fulls, busy ? 0 : 1);
        }
        // A tap on the card opens the critic, busy or not.
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(4, 4));
        // Exactly 1 also shows that the button clicks above did not open the critic on their own.
        QCOMPARE(opened, 1);
        LAYOUT_CHECK(&window, QSize(420, 400), QStringLiteral("critic card ") + QString::fromLatin1(QTest::currentDataTag()));
    }

    void cardLines()
    {
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        // One summary fills the optional lines together. The counts become "стоп-факторы: 1 ·
        // риски: 2", the error "timeout..." loses its trailing dots, and the separate error
        // argument gets a line of its own. The empty Calls leaves the next button visible but
        // disabled.
        auto *card = new CriticCard(summaryOf(R"({"review": {"score": 6, "stale": true, "subject_version": 3, "repeat": true, "new": 2,
            "counts": {"stop": 1, "risk": 2}, "pending": 1}, "failed": {"error": "timeout..."}})"),
                                    QStringLiteral("бриф"), false, QStringLiteral("Сервер недоступен"), {}, &window);
        column->addWidget(card);
        const QStringList texts = testui::shownTexts(card);
        for (const char *line : {"Критик", "ждут решения: 1", "стоп-факторы: 1 · риски: 2", "Повторная проверка: новых замечаний — 2",
                                 "Оценка относится к редакции 3: бриф с тех пор изменился.", "Проверка сорвалась: timeout", "Сервер недоступен"})
            QVERIFY2(texts.contains(QString::fromUtf8(line)), line);
        // Without callbacks nothing can be started.
        QVERIFY(card->nextButton() && !card->nextButton()->isEnabled());
        // A stale review whose step is the re-check does not repeat the sentence; a run hides the failure.
        auto *again = new CriticCard(summaryOf(R"({"review": {"stale": true, "subject_version": 3}, "next": {"action": "check"}, "running": {}, "failed": {}})"),
                                     QStringLiteral("бриф"), false, {}, {}, &window);
        // Compared by their beginnings, because a version number or an error text follows these
        // words.
        for (const QString &text : testui::shownTexts(again))
            QVERIFY2(!text.startsWith("Оценка относится") && !text.startsWith("Проверка сорвалась"), qPrintable(text));
        column->addWidget(again);
        LAYOUT_CHECK(&window, QSize(420, 600), QStringLiteral("critic card lines"));
        testshots::shoot(&window, QStringLiteral("critic-card"));
    }

    void chip_data()
    {
        QTest::addColumn<QByteArray>("summary"); // empty: none
        QTest::addColumn<QString>("colour");     // the light theme's
        QTest::addColumn<QString>("tip");
        // Empty bytes stand for no summary at all, which has no tooltip. The `{}` row below is a
        // summary without a review: the same grey, but with a tooltip saying that the critic has
        // not looked yet.
        QTest::newRow("none") << QByteArray() << "#626a75" << "";
        QTest::newRow("no score: tone none") << QByteArray(R"({"review": {"verdict": "ок"}})") << "#626a75" << "Замечания решены — можно двигаться дальше.";
        // The run wins over the score: the chip has the calm blue, not the red that a failure gets
        // in the next row.
        QTest::newRow("running over a 2") << QByteArray(R"({"review": {"score": 2}, "running": {}})") << "#1b56ca" << "Критик проверяет документ…";
        QTest::newRow("failed, no review") << QByteArray(R"({"failed": {}})") << "#be222a" << "Критик ещё не смотрел документ: проверка найдёт противоречия и пробелы.";
        QTest::newRow("no review, no failure") << QByteArray(R"({})") << "#626a75" << "Критик ещё не смотрел документ: проверка найдёт противоречия и пробелы.";
        // The action is one without a text of its own, and the summary brings no hint, so the
        // tooltip stays empty.
        QTest::newRow("good") << QByteArray(R"({"review": {"score": 9}, "next": {"action": "x"}})") << "#2a9d67" << "";
    }
    void chip()
    {
        QFETCH(QByteArray, summary);
        QFETCH(QString, colour);
        QFETCH(QString, tip);
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        int taps = 0;
        // The parse result is dereferenced unchecked, so empty bytes are sorted out first and each
        // other row has to hold valid JSON.
        const std::optional<CriticSummary> read = summary.isEmpty() ? std::nullopt : CriticSummary::parse(*json::parse(summary));
        auto *chip = new CriticChip(read, [&taps] { ++taps; }, &window);
        // The same summary without a callback: such a chip must be disabled, while its twin above
        // reacts to the click.
        auto *off = new CriticChip(read, {}, &window);
        column->addWidget(chip);
        column->addWidget(off);
        QCOMPARE(chip->colour().name(), colour);
        QCOMPARE(chip->text(), criticChipText(read));
        QCOMPARE(chip->toolTip(), tip);
        chip->click();
        QCOMPARE(taps, 1);
        QVERIFY(!off->isEnabled());
        LAYOUT_CHECK(&window, QSize(420, 200), QStringLiteral("critic chip"));
    }

    void colours()
    {
        // Each widget is created after the theme switch, so its palette belongs to the theme under
        // test. The light theme set halfway stays in force for the slots that follow.
        applyTrelkTheme(true);
        QWidget dark;
        QVERIFY(TrelkTokens::of(dark.palette()).isDark);
        QCOMPARE(criticToneColor(&dark, CriticTone::calm).name(), QString("#6e9bf2"));
        QCOMPARE(criticToneColor(&dark, CriticTone::none).name(), QString("#98a3b3"));
        QCOMPARE(criticToneColor(&dark, CriticTone::bad).name(), QString("#be222a"));
        QCOMPARE(criticSeverityColor(&dark, "risk").name(), QString("#6e9bf2"));
        applyTrelkTheme(false);
        QWidget light;
        QCOMPARE(criticToneColor(&light, CriticTone::calm).name(), QString("#1b56ca"));
        QCOMPARE(criticToneColor(&light, CriticTone::warn).name(), QString("#d79628"));
        // Severities reuse the tone colours: "stop" is the red of bad, "problem" the amber of
        // warn, "risk" the blue of calm. "advice" and an unknown name share the neutral grey.
        QCOMPARE(criticSeverityColor(&light, "stop").name(), QString("#be222a"));
        QCOMPARE(criticSeverityColor(&light, "problem").name(), QString("#d79628"));
        QCOMPARE(criticSeverityColor(&light, "advice").name(), QString("#626a75"));
        QCOMPARE(criticSeverityColor(&light, "other").name(), QString("#626a75"));
        // The two steps that start a check need the edit right; looking at a proposal, deciding
        // and waiting do not. This is the rule behind the "no right" rows of card_data().
        QVERIFY(criticNextNeedsEdit("review") && criticNextNeedsEdit("check"));
        QVERIFY(!criticNextNeedsEdit("proposal") && !criticNextNeedsEdit("decide") && !criticNextNeedsEdit("wait"));
        QVERIFY(!criticNextButton("wait") && !criticNextButton("none") && !criticNextButton("other"));
    }

    // Dismissing the question gives false; only its yes gives true.
    void fullReviewConfirmation_data()
    {
        QTest::addColumn<int>("how"); // 0 cancel, 1 reject (Escape, a click outside), 2 yes
        QTest::addColumn<bool>("result");
        QTest::newRow("cancel") << 0 << false;
        QTest::newRow("dismissed") << 1 << false;
        QTest::newRow("yes") << 2 << true;
    }
    void fullReviewConfirmation()
    {
        QFETCH(int, how);
        QFETCH(bool, result);
        QStackedWidget stack;
        Navigator navigator(&stack);
        stack.resize(900, 600);
        stack.show();
        // The task runs from the call on and stays pending while the question is open, so the test
        // can work on the dialog first and await the answer at the end.
        auto asking = confirmCriticFullReview(&navigator, QStringLiteral("бриф"));
        QDialog *dialog = nullptr;
        // The lookup sits inside the retried condition, because the dialog may appear after some
        // turns of the event loop; each try searches again.
        QTRY_VERIFY((dialog = stack.window()->findChild<QDialog *>(QStringLiteral("critic-full-review"))) && dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QString("Полная проверка заново?"));
        QVERIFY(testui::shownTexts(dialog).contains(QStringLiteral("Критик проверит бриф целиком заново и может найти другое. Обычно хватает «Проверить, что "
                                                                   "исправлено»: критик смотрит только прежние замечания, а решения по ним сохраняются.")));
        if (how == 0) {
            for (QPushButton *button : dialog->findChildren<QPushButton *>())
                if (button->text() == QStringLiteral("Отмена"))
                    button->click();
        } else if (how == 1) {
            dialog->reject();
        } else {
            QPushButton *yes = dialog->findChild<QPushButton *>(QStringLiteral("critic-full-review.confirm"));
            QVERIFY(yes && yes->text() == QStringLiteral("Проверить заново"));
            yes->click();
        }
        // await() gives an optional, and an empty one is not equal to false, so a question without
        // an answer cannot pass for a "no".
        QCOMPARE(testenv::await(std::move(asking)), std::optional<bool>(result));
    }
};

// A Q_OBJECT class defined in a .cpp needs moc's output included after it, which the next line
// does.
TRELK_TEST_MAIN(TestCriticCard)
#include "test_critic_card.moc"
