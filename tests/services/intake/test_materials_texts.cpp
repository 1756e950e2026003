// The texts of a materials review: the step of each run state, a material's and a proposal's state,
// a run's result line, and the apply's confirmation counts.
#include "services/intake/materials_texts.h"

#include "test_env.h"

#include <QTest>

using MaterialsChoices = QMap<QString, QString>;

// The tests pass hand-made Json values to plain functions and compare the exact Russian wording.
// Changing a text means changing its row here as well.
class TestMaterialsTexts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // showDone decides the step of an applied run: 4 when the finished state is to be shown, 0
    // when there is more to pick. The applied state is the one listed with both values.
    void steps_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("showDone");
        QTest::addColumn<int>("step");
        QTest::newRow("no run") << QString() << false << 0;
        QTest::newRow("analyzing") << QStringLiteral("analyzing") << true << 1;
        QTest::newRow("ready") << QStringLiteral("ready") << false << 2;
        QTest::newRow("applying") << QStringLiteral("applying") << false << 3;
        // Review shares step 3 with applying, so moving from one to the other does not move the
        // step indicator.
        QTest::newRow("review") << QStringLiteral("review") << true << 3;
        QTest::newRow("applied, done") << QStringLiteral("applied") << true << 4;
        QTest::newRow("applied, more to pick") << QStringLiteral("applied") << false << 0;
        // A failed run goes back to step 0, the same place as no run at all.
        QTest::newRow("failed") << QStringLiteral("failed") << false << 0;
    }
    void steps()
    {
        QFETCH(QString, state);
        QFETCH(bool, showDone);
        QFETCH(int, step);
        QCOMPARE(materialsStep(state, showDone), step);
    }

    void states_data()
    {
        QTest::addColumn<Json>("material");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("pending");
        QTest::newRow("new") << Json{{"state", "new"}} << QStringLiteral("новый") << true;
        QTest::newRow("changed") << Json{{"state", "changed"}} << QStringLiteral("изменился после разбора") << true;
        QTest::newRow("failed") << Json{{"state", "failed"}} << QStringLiteral("разбор не удался") << true;
        QTest::newRow("analyzed") << Json{{"state", "analyzed"}} << QStringLiteral("разобран, ждёт решения") << true;
        // For a material in state done the wording comes from review.decided_action, not from the
        // state. With no review, as in the summarised row, the text says that a digest went into
        // the summary document.
        QTest::newRow("a sample") << Json{{"state", "done"}, {"review", {{"decided_action", "example"}}}} << QStringLiteral("образец заказчика") << false;
        QTest::newRow("kept") << Json{{"state", "done"}, {"review", {{"decided_action", "keep"}}}} << QStringLiteral("оставлен целиком") << false;
        QTest::newRow("archived") << Json{{"state", "done"}, {"review", {{"decided_action", "archive"}}}} << QStringLiteral("в архиве") << false;
        QTest::newRow("summarised") << Json{{"state", "done"}} << QStringLiteral("в архиве, выжимка — в своде") << false;
        // An unknown state is shown by its own code and does not count as pending, so it is not
        // offered as work still to be done.
        QTest::newRow("unknown") << Json{{"state", "queued"}} << QStringLiteral("queued") << false;
    }
    void states()
    {
        QFETCH(Json, material);
        QFETCH(QString, text);
        QFETCH(bool, pending);
        QCOMPARE(materialState(material), text);
        QCOMPARE(materialPending(material), pending);
    }

    void outcomes_data()
    {
        QTest::addColumn<Json>("proposal");
        QTest::addColumn<QString>("text");
        QTest::newRow("applied") << Json{{"state", "applied"}} << QStringLiteral("внесена новой версией");
        // A failed proposal's note is added after a colon, while a rejected one's note replaces
        // the standard text altogether.
        QTest::newRow("failed with a note") << Json{{"state", "failed"}, {"note", "конфликт"}} << QStringLiteral("не внесена: конфликт");
        QTest::newRow("failed") << Json{{"state", "failed"}} << QStringLiteral("не внесена");
        QTest::newRow("asked") << Json{{"state", "asked"}} << QStringLiteral("ушла вопросом заказчику в интервью");
        QTest::newRow("accepted") << Json{{"state", "accepted"}} << QStringLiteral("ждёт проверки черновика");
        QTest::newRow("rejected with a note") << Json{{"state", "rejected"}, {"note", "устарело"}} << QStringLiteral("устарело");
        QTest::newRow("rejected") << Json{{"state", "rejected"}} << QStringLiteral("не вносили");
        // A proposal with no state at all reads as still waiting for a decision.
        QTest::newRow("open") << Json::object() << QStringLiteral("ждёт решения");
    }
    void outcomes()
    {
        QFETCH(Json, proposal);
        QFETCH(QString, text);
        QCOMPARE(proposalOutcome(proposal), text);
    }

    void result()
    {
        QCOMPARE(materialsResult(Json::object()), QString());
        // Zero counts are left out, so an object of zeros gives the same empty line as an empty
        // object.
        QCOMPARE(materialsResult(Json{{"archived", 0}, {"asked", 0}}), QString());
        // 3.9 is cut to 3, not rounded to 4. The parts follow a fixed order, with the questions
        // last, although asked comes first in this object.
        QCOMPARE(materialsResult(Json{{"asked", 2}, {"archived", 3.9}, {"kept", 1}, {"apply_failed", 1}}),
                 QStringLiteral("в архив: 3, оставлено целиком: 1, правок не внесено: 1, вопросов заказчику: 2"));
    }

    // The confirmation counts: a failed analysis left out, a reference document summarised, an
    // accepted contradiction asked, a proposal without a choice undecided.
    void summary_data()
    {
        QTest::addColumn<QList<Json>>("docs");
        // The keys are material ids and the values are the actions the user picked; an entry here
        // overrides the action proposed in the material's review.
        QTest::addColumn<QMap<QString, QString>>("actions");
        QTest::addColumn<QList<Json>>("proposals");
        QTest::addColumn<QMap<QString, QString>>("choices");
        QTest::addColumn<bool>("drafts");
        QTest::addColumn<QStringList>("lines");
        // In the first row m1 has no action and is archived with a digest, and m2 is archived
        // without one: 2 in the archive, 1 of them summarised. Document 3 carries an error and is
        // not counted despite its action. m4 was proposed as reference, but the user's choice
        // makes it a sample.
        const QList<Json> docs{Json{{"id", "m1"}, {"review", Json::object()}}, Json{{"id", "m2"}, {"review", {{"action", "archive"}}}},
                               Json{{"id", 3}, {"review", {{"action", "main"}, {"error", "не прочёл"}}}},
                               Json{{"id", "m4"}, {"review", {{"action", "reference"}}}}};
        // With the first row's choices, p1 goes into the documents, p2 is accepted but becomes a
        // question because it is a contradiction, p3 is rejected, and p4 has no choice and counts
        // as undecided. Each of the four lines therefore shows 1.
        const QList<Json> proposals{Json{{"id", "p1"}, {"kind", "change"}}, Json{{"id", "p2"}, {"kind", "contradiction"}}, Json{{"id", "p3"}, {"kind", "add"}},
                                    Json{{"id", "p4"}}};
        QTest::newRow("mixed, with drafts")
            << docs << QMap<QString, QString>{{"m4", "example"}} << proposals
            << QMap<QString, QString>{{"p1", "accept"}, {"p2", "accept"}, {"p3", "reject"}} << true
            << QStringList{"В архив: 2 (выжимка 1 из них — в «Свод материалов») — вернуть можно кнопкой в архиве", "Образцами заказчика: 1",
                           "Внести в основные документы: 1 — ИИ подготовит черновик, запишете его вы после сравнения",
                           "Спросить заказчика в интервью: 1", "Не вносить: 1", "Без решения — не вносим и не спрашиваем: 1"};
        // Without drafts the accepted change is announced as written straight away. The one
        // archived document has no digest, so the part in brackets disappears. A proposal without
        // a kind is treated as an ordinary change.
        QTest::newRow("archive only, no drafts")
            << QList<Json>{Json{{"id", "m2"}, {"review", {{"action", "archive"}}}}} << QMap<QString, QString>() << QList<Json>{Json{{"id", "p1"}}}
            << QMap<QString, QString>{{"p1", "accept"}} << false
            << QStringList{"В архив: 1 — вернуть можно кнопкой в архиве", "Внести в основные документы: 1 — ИИ запишет сразу новой версией"};
        // The choice ask makes a question out of a proposal whatever its kind; it need not be a
        // contradiction.
        QTest::newRow("keep and ask") << QList<Json>{Json{{"id", "m1"}, {"review", {{"action", "keep"}}}}} << QMap<QString, QString>()
                                      << QList<Json>{Json{{"id", "p1"}}} << QMap<QString, QString>{{"p1", "ask"}} << true
                                      << QStringList{"Оставить целиком: 1", "Спросить заказчика в интервью: 1"};
        // Lines with a zero count are left out, so nothing to apply gives an empty list and not a
        // row of zeros.
        QTest::newRow("nothing") << QList<Json>() << QMap<QString, QString>() << QList<Json>() << QMap<QString, QString>() << true << QStringList();
    }
    void summary()
    {
        QFETCH(QList<Json>, docs);
        // The alias is needed because QFETCH is a macro: the comma in QMap<QString, QString> would
        // split it into two arguments. It names the same type as the column, so the fetch still
        // matches.
        QFETCH(MaterialsChoices, actions);
        QFETCH(QList<Json>, proposals);
        QFETCH(MaterialsChoices, choices);
        QFETCH(bool, drafts);
        QFETCH(QStringList, lines);
        QCOMPARE(applySummary(docs, actions, proposals, choices, drafts), lines);
    }

    void lenientLists()
    {
        // The list mixes two objects with a number and a string, and one label is a number, to
        // show what is dropped and what is converted.
        const Json reply{{"materials", Json::array({Json{{"id", "a"}}, 5, "x", Json{{"id", "b"}}})}, {"actions", {{"archive", "В архив"}, {"keep", 7}}}};
        // Entries that are not objects are passed over, which leaves a and b; a missing key gives
        // an empty list and not an error.
        QCOMPARE(materialsList(reply, "materials").size(), 2);
        QCOMPARE(materialsList(reply, "absent").size(), 0);
        const QList<std::pair<QString, QString>> labels = materialsLabels(reply, "actions");
        QCOMPARE(labels.size(), 2);
        QCOMPARE(labels.at(0), (std::pair<QString, QString>("archive", "В архив")));
        // A label that is not a string is kept and turned into text, so the action keep does not
        // vanish from the choices.
        QCOMPARE(labels.at(1).second, QStringLiteral("7"));
    }
};

TRELK_TEST_MAIN(TestMaterialsTexts)
#include "test_materials_texts.moc"
