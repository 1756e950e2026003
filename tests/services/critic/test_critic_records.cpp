/*
 * Feeds hand-written JSON to the critic's readers and checks the records, next steps and Russian
 * texts that come out. Input goes through json::parse into a fromJson or parse reader, and the
 * checks then compare single fields with the texts built from them. The slots share no state and
 * need neither a platform nor an agent, so they can run in any order. Much of the input has the
 * wrong type or blanks on purpose, because the readers are expected to drop or convert such values
 * instead of failing. The last slot does this with very deep and very large replies.
 */
#include "services/critic/critic_detail.h"
#include "services/critic/critic_readers.h"

#include "test_env.h"

#include <QTest>

namespace {

// Marks "no score" in the plain int column of scores_data. It lies below the lowest score expected
// there, -2, so it cannot be taken for a real one.
constexpr int noScore = -100;

// Text that does not parse becomes a default Json, so a reader gets a value to refuse instead of
// an empty optional being dereferenced.
Json parsed(const char *text)
{
    return json::parse(QByteArray(text)).value_or(Json());
}

} // namespace

// For a slot with a _data twin, Qt Test calls the twin first and then runs the slot once per row.
// QFETCH looks a column up by name and type, so both must stay the same in the two functions.
class TestCriticRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows fix the order of precedence: the server's own step, then a run, then a live
    // proposal, then pending findings. A new kind of step needs a row that sets it against its
    // neighbours in this order.
    void nextStep_data()
    {
        QTest::addColumn<QByteArray>("summary");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<bool>("working");
        // Three candidates at once: a run, a ready proposal and 2 pending findings. The run wins;
        // the row without it further down falls to the proposal.
        QTest::newRow("run and ready proposal wait") << QByteArray(R"({"running": {"kind": "full"}, "proposal": {"state": "ready"}, "review": {"pending": 2}})")
                                                     << "wait" << "Критик проверяет документ…" << true;
        QTest::newRow("a run of fixes") << QByteArray(R"({"running": {"kind": "fixes"}})") << "wait" << "Критик проверяет правки…" << true;
        QTest::newRow("run gone: the proposal") << QByteArray(R"({"proposal": {"state": "ready"}, "review": {"pending": 2}})") << "proposal"
                                                << "ИИ подготовил правку — посмотрите её" << false;
        // working() is true although the action is not "wait": a proposal still being made counts
        // as work too.
        QTest::newRow("a proposal in the making") << QByteArray(R"({"proposal": {"state": "running"}, "review": {}})") << "proposal"
                                                  << "ИИ готовит правку по замечаниям" << true;
        QTest::newRow("a stale proposal is no step") << QByteArray(R"({"proposal": {"state": "stale"}, "review": {"pending": 1}})") << "decide"
                                                     << "Ждут решения: 1." << false;
        // A missing review and a review with 0 pending are different cases: the first asks for a
        // review, the second says that all is settled.
        QTest::newRow("no review") << QByteArray(R"({})") << "review" << "Критик ещё не смотрел документ: проверка найдёт противоречия и пробелы." << false;
        QTest::newRow("0 pending: none") << QByteArray(R"({"review": {"pending": 0}})") << "none" << "Замечания решены — можно двигаться дальше." << false;
        // The empty "running" object still counts as a run, so working() stays true while the
        // action and hint come from "next". Of the ids "a", "" and 7, the blank is dropped and the
        // number becomes text, which leaves "a" and "7".
        QTest::newRow("the server's step wins over a run") << QByteArray(R"({"running": {}, "next": {"action": "check", "hint": "h", "check_ids": ["a", "", 7]}})")
                                                           << "check" << "h" << true;
        // An action of blanks makes the whole server step void, its hint "x" included, and the 3
        // pending findings decide.
        QTest::newRow("an empty server step is ignored") << QByteArray(R"({"review": {"pending": 3}, "next": {"action": "  ", "hint": "x"}})") << "decide"
                                                         << "Ждут решения: 3." << false;
        // Nothing runs here, yet working() is true: the server's "wait" is enough. With no hint
        // sent, the text is empty and no derived one is put in its place.
        QTest::newRow("the server's wait") << QByteArray(R"({"review": {}, "next": {"action": "wait"}})") << "wait" << "" << true;
    }
    void nextStep()
    {
        QFETCH(QByteArray, summary);
        QFETCH(QString, action);
        QFETCH(QString, hint);
        QFETCH(bool, working);
        // The parsed optional is dereferenced directly, so a row has to hold valid JSON.
        const CriticSummary read = CriticSummary::fromJson(*json::parse(summary));
        QCOMPARE(read.next().action, action);
        QCOMPARE(read.next().hint, hint);
        QCOMPARE(read.working(), working);
        // The expected ids belong to the one row with this action. Another "check" row would need
        // the same ids or a column of its own.
        if (action == QLatin1String("check"))
            QCOMPARE(read.next().checkIds, (QStringList{"a", "7"}));
    }

    void summaryFields()
    {
        // "yes" is text and not a boolean, so canEdit stays unset, which is neither true nor
        // false. Without "rounds" both numbers are 0 and the text about rounds is empty, not "0 из
        // 0".
        const CriticSummary none = CriticSummary::fromJson(parsed(R"({"can_edit": "yes"})"));
        QCOMPARE(none.roundsUsed, 0);
        QCOMPARE(none.roundsMax, 0);
        QCOMPARE(none.roundsText(), QString());
        QVERIFY(!none.canEdit);
        // Numbers are read leniently: the text "2" counts as 2 and 3.7 is cut to 3, which gives
        // "Раунд 2 из 3". The id loses its blanks, and a real false is kept apart from an unset
        // canEdit.
        const CriticSummary some = CriticSummary::fromJson(parsed(R"({"document_id": " d1 ", "rounds": {"used": "2", "max": 3.7}, "can_edit": false,
            "failed": {"id": "f", "kind": "fixes", "error": "tired", "at": "2026-12-17T10:05:00Z"}})"));
        QCOMPARE(some.documentId, QString("d1"));
        QCOMPARE(some.roundsText(), QString("Раунд 2 из 3"));
        QCOMPARE(some.canEdit, std::optional<bool>(false));
        QVERIFY(some.failed && some.failed->fixes() && some.failed->at);
        QCOMPARE(some.failed->text(), QString("Проверка правок сорвалась: tired"));
        // parse() gives no summary for a list, a text, null or a number. An empty object is still
        // a summary, just one with nothing in it.
        for (const char *value : {"[1, 2]", R"("text")", "null", "3"})
            QVERIFY2(!CriticSummary::parse(parsed(value)), value);
        QVERIFY(CriticSummary::parse(Json::object()));
    }

    // The rows sit on the edges of the tones: 3 is bad, 4 and 6 warn, 7 and 8 calm, 9 good. The
    // score is raw JSON, so that a number and the same number as text are separate cases.
    void scores_data()
    {
        QTest::addColumn<QByteArray>("score");
        QTest::addColumn<int>("expected"); // noScore: none
        QTest::addColumn<int>("tone");
        // Cut, not rounded. Both 7 and 8 are calm, so only the expected score would reveal
        // rounding.
        QTest::newRow("7.9") << QByteArray("7.9") << 7 << int(CriticTone::calm);
        QTest::newRow("text 7") << QByteArray(R"(" 7 ")") << 7 << int(CriticTone::calm);
        // Text must be a whole number: "7.5" gives no score, while the JSON number 7.9 above is
        // cut to 7.
        QTest::newRow("text 7.5") << QByteArray(R"("7.5")") << noScore << int(CriticTone::none);
        QTest::newRow("8") << QByteArray("8") << 8 << int(CriticTone::calm);
        QTest::newRow("9") << QByteArray("9") << 9 << int(CriticTone::good);
        QTest::newRow("3") << QByteArray("3") << 3 << int(CriticTone::bad);
        QTest::newRow("4") << QByteArray("4") << 4 << int(CriticTone::warn);
        QTest::newRow("6") << QByteArray("6") << 6 << int(CriticTone::warn);
        // Cutting goes toward zero, so -2.5 gives -2 where rounding down would give -3. Negative
        // scores are kept, not raised to 0.
        QTest::newRow("-2.5 toward zero") << QByteArray("-2.5") << -2 << int(CriticTone::bad);
        // Text with a hex prefix is read as a number: "0xA" is 10, which falls into the good tone.
        QTest::newRow("hex") << QByteArray(R"("0xA")") << 10 << int(CriticTone::good);
        QTest::newRow("null") << QByteArray("null") << noScore << int(CriticTone::none);
        QTest::newRow("a boolean") << QByteArray("true") << noScore << int(CriticTone::none);
        QTest::newRow("two signs") << QByteArray(R"("+-3")") << noScore << int(CriticTone::none);
        // Far beyond the range of an integer, so the reader must drop it before converting; an
        // overflowing conversion would give an arbitrary score.
        QTest::newRow("1e300") << QByteArray("1e300") << noScore << int(CriticTone::none);
    }
    void scores()
    {
        QFETCH(QByteArray, score);
        QFETCH(int, expected);
        QFETCH(int, tone);
        const CriticReview review = CriticReview::fromJson(*json::parse("{\"score\": " + score + "}"));
        // Turns noScore back into an empty optional. Without a score the text is empty as well,
        // with no "из 10" left over.
        QCOMPARE(review.score, expected == noScore ? std::optional<int>() : std::optional<int>(expected));
        QCOMPARE(int(review.tone()), tone);
        QCOMPARE(review.scoreText(), expected == noScore ? QString() : QString::number(expected) + QStringLiteral(" из 10"));
    }

    void reviewTexts()
    {
        // "2" counts as 2, while 0 and the unreadable "x" add no piece to the text. A single text
        // in "good" becomes a list of one, and blanks and null fall out of "not_checked".
        const CriticReview risk = CriticReview::fromJson(parsed(R"({"counts": {"risk": "2", "stop": 0, "advice": "x"}, "good": "one", "not_checked": ["a", " ", null]})"));
        QCOMPARE(risk.countsText(), QString("риски: 2"));
        QCOMPARE(risk.good, QStringList{"one"});
        QCOMPARE(risk.notChecked, QStringList{"a"});
        // The keys come in mixed order on purpose: the text has a fixed order, from stop factors
        // down to advice.
        const CriticReview all = CriticReview::fromJson(parsed(R"({"counts": {"advice": 1, "problem": 2, "stop": 3, "risk": 4}})"));
        QCOMPARE(all.countsText(), QString("стоп-факторы: 3 · проблемы: 2 · риски: 4 · советы: 1"));
        QCOMPARE(CriticReview::fromJson(parsed(R"({"counts": 5})")).countsText(), QString());
    }

    void proposals()
    {
        // Only a real JSON false marks a change as not done. Change 1 has no "done" and change 3
        // has the text "false", and both count as done, so skipped() is 1. The bare 5 is no change
        // and is dropped, which leaves 3.
        const CriticProposal proposal = CriticProposal::fromJson(parsed(R"({"state": "ready", "outdated": true,
            "changes": [{"number": 1, "note": "a"}, {"number": 2, "done": false}, {"number": 3, "done": "false"}, 5],
            "diff": {"sections_changed": [{"section": "Цели"}, {"section": ""}, "x"], "lines_added": 2}})"));
        // The state is "ready" here, so "outdated" alone makes the proposal stale. The state
        // "stale" alone does the same further down.
        QVERIFY(proposal.stale());
        QCOMPARE(proposal.changes.size(), 3);
        QVERIFY(proposal.changes[0].done);
        QVERIFY(!proposal.changes[1].done);
        QVERIFY(proposal.changes[2].done);
        QCOMPARE(proposal.skipped(), 1);
        QVERIFY(proposal.diff && !proposal.diff->empty());
        QCOMPARE(proposal.diff->sectionsChanged, QStringList{"Цели"});
        QVERIFY(CriticDiff::fromJson(Json::object()).empty());
        QVERIFY(CriticProposal::fromJson(parsed(R"({"state": "stale"})")).stale());
        QVERIFY(!CriticProposal::fromJson(parsed(R"({"state": "ready"})")).stale());

        // A ready but outdated proposal is stale by the checks above, yet it still counts as busy
        // in the detail, and no fix can be started.
        const CriticDetail detail = CriticDetail::fromJson(parsed(R"({"proposal": {"state": "ready", "outdated": true}, "review": {}})"));
        QVERIFY(detail.proposalBusy());
        QVERIFY(!detail.canFix());
    }

    void detail()
    {
        // One document with a good and a malformed entry in nearly each list. The checks below
        // rely on the positions: finding 0 is open, 1 is kept and 2 is answered, and "junk" takes
        // no place.
        const CriticDetail detail = CriticDetail::fromJson(parsed(R"({"document": {"type": "brief", "version": 4}, "review": {"subject_version": 4},
            "findings": [{"id": "a", "number": 1, "state": "open", "severity": "risk"}, {"id": "b", "number": 2, "state": "kept"},
                         {"id": "c", "number": 3, "state": "answered", "severity": "x", "severity_title": " Особое "}, "junk"],
            "check": {"state": "failed", "new_issues": [{"title": "t"}, 1]},
            "history": [{"kind": "fixes", "state": "failed", "subject_version": 2}, {"auto": true, "score": "8", "verdict": "ок"}],
            "keep_reasons": [{"key": "k", "title": "T"}, {"key": "", "title": "no key"}, {"key": "bare"}]})"));
        QCOMPARE(detail.findings.size(), 3);
        // The open and the answered finding can be selected; the kept one has to be reopened
        // first.
        QCOMPARE(detail.selectable().size(), 2);
        // A known severity gets its own title, and a missing one gives an empty title. The unknown
        // "x" falls back to the title the server sent, without its blanks.
        QCOMPARE(detail.findings[0].severityTitle, QString("риск"));
        QCOMPARE(detail.findings[1].severityTitle, QString());
        QCOMPARE(detail.findings[2].severityTitle, QString("Особое"));
        QCOMPARE(detail.findings[1].stateTitle(), QString("оставлено как есть"));
        QVERIFY(detail.findings[1].canReopen() && !detail.findings[1].selectable());
        QVERIFY(detail.findings[2].canKeep() && !detail.findings[2].waits());
        QVERIFY(detail.canFix());
        // The version the review saw: nothing to re-check.
        QVERIFY(!detail.canCheck());
        // Asked for as "c", "zz", "a", the numbers still come out as 1 and 3, and the unknown id
        // is skipped without a gap.
        QCOMPARE(detail.numbersOf({"c", "zz", "a"}), QString("№1, №3"));
        QVERIFY(detail.check && detail.check->failed());
        QCOMPARE(detail.check->newIssues.size(), 1);
        QCOMPARE(detail.history[0].text(), QString("проверка правок · редакция 2 · не прошла"));
        // This entry has no "kind" and no version: it reads as a full check, and the piece about
        // the version is left out.
        QCOMPARE(detail.history[1].text(), QString("полная проверка (сама) · 8 из 10 · ок"));
        // A reason needs a key: the entry with an empty one is dropped, while "bare" stays
        // although it has no title.
        QCOMPARE(detail.keepReasons.size(), 2);
        QCOMPARE(detail.keepReasons[1].title, QString());
        // Version 5 against the reviewed version 4 means there is something new to check. With 4
        // and 4 above there was not.
        const CriticDetail edited = CriticDetail::fromJson(parsed(R"({"document": {"version": 5}, "review": {"subject_version": 4}})"));
        QVERIFY(edited.canCheck());
        QCOMPARE(CriticDetail::fromJson(parsed(R"({"document": 3})")).document.version, 0);
    }

    void overview()
    {
        // Six items leave one document. An empty id, a missing id, a "critic" that is text and the
        // bare 7 are dropped, and the second "a" replaces the first, so the score is 9 and not 2.
        const CriticOverview overview = CriticOverview::fromJson(parsed(R"({"can_edit": true, "items": [
            {"document_id": "a", "critic": {"review": {"score": 2}}}, {"document_id": "", "critic": {}}, {"critic": {}},
            {"document_id": "b", "critic": "x"}, {"document_id": "a", "critic": {"review": {"score": 9}}}, 7]})"));
        QCOMPARE(overview.byDocument.size(), size_t(1));
        QCOMPARE(overview["a"]->review->score, std::optional<int>(9));
        // Looking up an unknown document gives an empty value, so callers can test the result
        // without asking first whether the id is there.
        QVERIFY(!overview["b"]);
        QCOMPARE(overview.canEdit, std::optional<bool>(true));
    }

    void failureTexts_data()
    {
        QTest::addColumn<QByteArray>("failure");
        QTest::addColumn<QString>("text");
        // Dots and blanks are cut from the end as one mixed run, since here they alternate.
        QTest::newRow("dots and blanks cut") << QByteArray(R"({"error": "Модель не ответила. . ..  "})") << "Проверка сорвалась: Модель не ответила";
        QTest::newRow("no error") << QByteArray(R"({})") << "Проверка сорвалась";
        // Nothing is left after the cut, so the colon has to go too, just as when no error was
        // sent.
        QTest::newRow("only dots") << QByteArray(R"({"error": "..."})") << "Проверка сорвалась";
        QTest::newRow("fixes") << QByteArray(R"({"kind": "fixes", "error": "x"})") << "Проверка правок сорвалась: x";
    }
    void failureTexts()
    {
        QFETCH(QByteArray, failure);
        QFETCH(QString, text);
        QCOMPARE(CriticFailure::fromJson(*json::parse(failure)).text(), text);
    }

    void chipText_data()
    {
        QTest::addColumn<QByteArray>("summary"); // empty: none
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << QByteArray() << "Критик";
        // A run hides the old score of 2.
        QTest::newRow("running") << QByteArray(R"({"running": {}, "review": {"score": 2}})") << "Критик проверяет…";
        QTest::newRow("running fixes") << QByteArray(R"({"running": {"kind": "fixes"}})") << "Критик проверяет правки…";
        // Without a review the failure is the whole text. With one, as in the row with four
        // pieces, it only comes last after the score.
        QTest::newRow("failed without review") << QByteArray(R"({"failed": {}})") << "Критик: проверка сорвалась";
        QTest::newRow("nothing yet") << QByteArray(R"({})") << "Критик";
        QTest::newRow("verdict without score") << QByteArray(R"({"review": {"verdict": "Годно"}})") << "Критик: Годно";
        QTest::newRow("no score no verdict") << QByteArray(R"({"review": {}})") << "Критик: без оценки";
        QTest::newRow("four pieces") << QByteArray(R"({"review": {"score": 6, "stale": true, "subject_version": 4, "pending": 2}, "failed": {}})")
                                     << "Критик: 6 из 10 · редакция 4 · ждут решения: 2 · последняя проверка сорвалась";
        QTest::newRow("a ready proposal") << QByteArray(R"({"review": {"score": 8}, "proposal": {"state": "ready"}})") << "Критик: 8 из 10 · ИИ подготовил правку";
    }
    void chipText()
    {
        QFETCH(QByteArray, summary);
        QFETCH(QString, text);
        // Empty bytes mean that there is no summary at all. They must not reach json::parse, whose
        // result is dereferenced here.
        QCOMPARE(criticChipText(summary.isEmpty() ? std::nullopt : CriticSummary::parse(*json::parse(summary))), text);
    }

    // Whatever the platform sends, the readers give an answer.
    void hostileReplies()
    {
        Json deep = Json::object();
        // Each pass wraps the previous value under "review", which makes 1000 levels. Code that
        // walks the value recursively has to manage that depth.
        for (int i = 0; i < 1000; ++i)
            deep = Json{{"review", deep}, {"findings", Json::array({deep.is_object() ? Json("x") : Json()})}};
        // The deep object stands where a text, counts, a list entry, the document and the next
        // step are expected.
        Json summary = Json{{"review", {{"summary", deep}, {"counts", deep}, {"good", Json::array({deep})}}}, {"document", deep}, {"next", deep}};
        const CriticDetail nested = CriticDetail::fromJson(summary);
        QVERIFY(nested.review);
        // An object in place of a text is not dropped: it comes out as its JSON, hence the brace.
        QVERIFY(nested.review->summary.startsWith(QLatin1Char('{')));
        // A "next" without an action: the derived step.
        QCOMPARE(nested.next().action, QString("none"));

        const QString big(5 * 1024 * 1024, QLatin1Char('a'));
        Json large = Json::object();
        large["proposal"] = {{"state", "ready"}, {"content_md", big.toStdString()}};
        large["findings"] = Json::array();
        for (int i = 0; i < 2000; ++i)
            large["findings"].push_back({{"id", std::to_string(i)}, {"state", "open"}});
        const CriticDetail huge = CriticDetail::fromJson(large);
        // Five MiB of content must arrive whole, without a limit on its length.
        QCOMPARE(huge.proposal->contentMd.size(), big.size());
        QCOMPARE(huge.selectable().size(), 2000);
        // The readers' helpers directly: unreadable input gives an empty optional or list, and a
        // lone 42 becomes a list with one text.
        QCOMPARE(criticread::_int(Json(big.toStdString())), std::optional<qint64>());
        QCOMPARE(criticread::_strings(Json(42)), QStringList{"42"});
        QCOMPARE(criticread::_time(Json("not a time")), std::optional<QDateTime>());
        QVERIFY(criticread::_maps(Json("x")).isEmpty());
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included after
// it, or its meta-object code would be missing when linking.
TRELK_TEST_MAIN(TestCriticRecords)
#include "test_critic_records.moc"
