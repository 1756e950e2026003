/*
 * Checks both directions of an agent's questions: the tool's JSON input becoming a list of
 * questions, and the user's picks becoming the map handed back to the tool. shown() folds a parsed
 * list into one string, so a table row can compare a whole result, and input without a usable
 * question appears as an empty string.
 */
#include "services/agent_sessions/agent_questions.h"

#include "test_env.h"

namespace {

// The text must be valid JSON, as the parse result is unwrapped without a check; malformed rows
// are therefore wrong in shape, not in syntax.
Json parsed(const char *text) { return json::parse(QByteArray(text)).value(); }

// "question[header]{multi}: label=description; ..." per question, joined by " / ".
QString shown(const QList<AgentQuestion> &questions)
{
    QStringList out;
    for (const AgentQuestion &question : questions) {
        QStringList options;
        for (const QuestionOption &option : question.options)
            options << option.label + QLatin1Char('=') + option.description;
        // A missing header still prints its brackets, so question "Q" with the single label "A"
        // reads "Q[]: A=".
        out << question.question + QLatin1Char('[') + question.header + QLatin1Char(']')
                + (question.multiSelect ? QStringLiteral("{multi}") : QString()) + QStringLiteral(": ") + options.join(QStringLiteral("; "));
    }
    return out.join(QStringLiteral(" / "));
}

} // namespace

class TestAgentQuestions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Input of the wrong shape is expected to give an empty list, not an error.
    void parse_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("questions");
        QTest::newRow("no questions") << R"({"other":1})" << "";
        QTest::newRow("not an array") << R"({"questions":{"question":"Q"}})" << "";
        QTest::newRow("not an object") << R"([1])" << "";
        QTest::newRow("as the tool sends it")
            << R"({"questions":[{"question":"Какую базу взять?","header":"База","multiSelect":false,"options":[{"label":"PostgreSQL","description":"надёжно"},{"label":"SQLite","description":"просто"}]}]})"
            << "Какую базу взять?[База]: PostgreSQL=надёжно; SQLite=просто";
        // Spaces around texts are cut, the numbers 42 and 7 turn into text, and a missing
        // description leaves nothing after the equals sign.
        QTest::newRow("trimmed, numbers as text, multi")
            << R"({"questions":[{"question":"  Что включить? ","header":" Функции ","multiSelect":true,"options":[{"label":"  Поиск "},{"label":42,"description":7}]}]})"
            << "Что включить?[Функции]{multi}: Поиск=; 42=7";
        QTest::newRow("multiSelect as text is single")
            << R"({"questions":[{"question":"Q","multiSelect":"true","options":[{"label":"A"}]}]})" << "Q[]: A=";
        // The three options of Q1 fail in different ways: a blank label, no label, and no object
        // at all. Left without options, Q1 is dropped while Q2 stays.
        QTest::newRow("blank labels drop the question")
            << R"({"questions":[{"question":"Q1","options":[{"label":"  "},{"description":"d"},"x"]},{"question":"Q2","options":[{"label":"B"}]}]})"
            << "Q2[]: B=";
        QTest::newRow("no text or no options")
            << R"({"questions":[{"question":" ","options":[{"label":"A"}]},{"question":"Q","options":"A"},7]})" << "";
    }
    void parse()
    {
        QFETCH(QString, input);
        QTEST(shown(parseQuestions(parsed(input.toUtf8().constData()))), "questions");
    }

    void answers()
    {
        const QList<AgentQuestion> questions = parseQuestions(parsed(
            R"({"questions":[{"question":"Что включить?","options":[{"label":"A"},{"label":"B"}]},{"question":"Пропущенный","options":[{"label":"X"}]},{"question":"Что включить?","options":[{"label":"C"}]}]})"));
        // Checked first because the picks below are matched to the questions by position.
        QCOMPARE(questions.size(), 3);
        // The own text follows the picked labels; a question without an answer has no entry; a repeated
        // question text keeps the later answer.
        QCOMPARE(answersForTool(questions.mid(0, 2), {{"A", "B", "своё"}, {}}),
                 (QMap<QString, QString>{{"Что включить?", "A, B, своё"}}));
        // The first and third questions share one text and so one key in the map: "A" is written
        // first and "C" replaces it.
        QCOMPARE(answersForTool(questions, {{"A"}, {}, {"C"}}), (QMap<QString, QString>{{"Что включить?", "C"}}));
    }
};

TRELK_TEST_MAIN(TestAgentQuestions)
#include "test_agent_questions.moc"
