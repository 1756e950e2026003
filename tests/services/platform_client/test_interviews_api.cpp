/*
 * Checks the client's calls for interviews, recordings, dictation, materials and preparation
 * questions against a fake platform. Nearly all of it is one table, whose rows give a call, the
 * exact request expected and what the caller must get from the reply. Rows often come in pairs
 * that differ in one input, such as an empty session or a missing body, to fix the edge case. One
 * test stands apart: it uploads a recording with a wrong WAV header and checks the repaired bytes
 * and the progress reports. The device id is set before any request, because it becomes part of an
 * uploaded recording's key.
 */
#include "core/app_settings.h"
#include "endpoint_table.h"
#include "models.h"
#include "services/platform_client/trelk_api.h"
#include "test_env.h"

#include <QFile>
#include <QTest>

using namespace endpoint;

namespace {

// A lower-case UUID used to build source references. It contains letters, which the upper-case row
// below needs in order to differ from it.
const char *const turn = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Boils a parsed state down to one line that a row can compare: session, number of questions,
// number still pending, agent state. A state with session s1, two questions and one of them
// pending gives "s1|2|1|idle".
Json interviewSummary(const InterviewState &state)
{
    return json::str(QStringLiteral("%1|%2|%3|%4").arg(state.sessionId).arg(state.questions.size()).arg(state.pending().size()).arg(state.agentState));
}

// WAV numbers are stored with the low byte first, whatever the byte order of the machine. The
// value 16000 is 0x3E80 and becomes 80 3E.
QByteArray le16(quint16 value) { return QByteArray(1, char(value & 0xFF)) + QByteArray(1, char(value >> 8)); }
// The low half goes first, so 16000 becomes 80 3E 00 00.
QByteArray le32(quint32 value) { return le16(quint16(value & 0xFFFF)) + le16(quint16(value >> 16)); }

// A header that says 32-bit float over 16-bit integer samples, as some recorders write it.
QByteArray mislabelledWav(int sampleBytes)
{
    // The length is given explicitly because the first byte is zero and would otherwise end the
    // string. Read as 16 bits, each sample is 0x7F00, or 32512; two of them read as one 32-bit
    // float give about 1.7e38, far beyond the usual range of -1 to 1. An odd sampleBytes is
    // rounded down to whole samples.
    QByteArray samples;
    for (int i = 0; i < sampleBytes / 2; ++i)
        samples += QByteArray("\x00\x7f", 2);
    // In order: format 3 (float), one channel, 16000 samples a second, 64000 bytes a second, 4
    // bytes a frame, 32 bits a sample. The fields agree with each other, so the header looks valid
    // by itself and just the data contradicts it.
    QByteArray fmt = le16(3) + le16(1) + le32(16000) + le32(64000) + le16(4) + le16(32);
    // The first literal is joined to a QByteArray, as two plain literals can't be added with +.
    // The size field of "data" counts the sample bytes alone.
    QByteArray body = "WAVE" + QByteArray("fmt ") + le32(16) + fmt + "data" + le32(quint32(samples.size())) + samples;
    // The RIFF size leaves out its own 8 bytes: for 300000 sample bytes it is 36 + 300000 =
    // 300036. The samples start at byte 44, on which the offsets in the upload test rely.
    return "RIFF" + le32(quint32(body.size())) + body;
}

} // namespace

class TestInterviewsApi : public TableTest {
    Q_OBJECT

    void prepare() override
    {
        // A known device id, before any request makes one.
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->_set(QStringLiteral("device_id"), QStringLiteral("pc#0123abcd"))));
    }

private Q_SLOTS:
    void operations_data();

    void uploadRecordingRepairsTheHeaderAndReportsProgress()
    {
        // 300000 sample bytes make the body large enough to be sent in several steps, which the
        // progress checks below depend on.
        const QString file = writeFile(table.dir() + QStringLiteral("/answer.wav"), mislabelledWav(300000));
        // Leaves the upload as the one request that lastRequest() can find.
        table.platform().clearRequests();
        table.platform().replyOnce("POST", "/api/projects/p1/interview/recordings", replyJson(R"({"id": "rec9"})"));
        QList<double> reports;
        // The callback refers to reports, which outlives the upload because await() runs the task
        // to its end before returning.
        const std::optional<Json> reply = testenv::await(TrelkApi::uploadRecording(
            "p1", file, "answer", {.onProgress = [&reports](double fraction) { reports.append(fraction); }}));
        // The reply is optional and is dereferenced in the next check, so an upload that failed
        // has to stop the test here.
        QVERIFY(reply);
        QCOMPARE(QString::fromUtf8(json::dump(*reply)), QStringLiteral(R"({"id":"rec9"})"));

        const QList<FormPart> parts = parseMultipart(table.platform().lastRequest());
        // The same six parts as in the table row with default options: five text fields and the
        // file. The file comes last, which is why last() finds it.
        QCOMPARE(parts.size(), 6);
        const QByteArray sent = parts.last().content;
        // 44 header bytes plus 300000 sample bytes. The repair rewrites fields in place and
        // neither adds nor drops anything.
        QCOMPARE(sent.size(), 300044);
        // Byte 20 holds the format tag: 12 bytes of RIFF header and 8 bytes of chunk header come
        // before it.
        QCOMPARE(sent.mid(20, 2), le16(1));  // PCM
        QCOMPARE(sent.mid(34, 2), le16(16)); // 16 bits
        // The samples must pass through unchanged, as they were right and just their description
        // was wrong.
        QCOMPARE(sent.mid(44, 4), QByteArray("\x00\x7f\x00\x7f", 4));

        // Two reports are the least that can show progress; a single jump to 1.0 would not do.
        QVERIFY(reports.size() >= 2);
        QCOMPARE(reports.last(), 1.0);
        // Each fraction has to be greater than the one before, so a repeated value fails as well
        // as a step back.
        for (qsizetype i = 1; i < reports.size(); ++i)
            QVERIFY(reports[i] > reports[i - 1]);
    }
};

// The rows stay outside the class: moc reads raw strings as plain ones.
void TestInterviewsApi::operations_data()
{
    Table::columns();
    // Not a WAV at all, so the rows that send it also show that a file without a RIFF header goes
    // out byte for byte.
    const QString recording = writeFile(table.dir() + QStringLiteral("/rec.wav"), "not a wav");
    // The Cyrillic name checks that a file name outside ASCII survives the multipart header.
    const QString answer = writeFile(table.dir() + QStringLiteral("/ответ.pdf"), "PDF");
    const QString target = table.dir() + QStringLiteral("/downloaded.wav");
    const QString turnRef = QStringLiteral("turn:") + QLatin1String(turn);
    // A document reference has to name a version after the "@", here 12, and it becomes the last
    // segment of the address.
    const QString documentRef = QStringLiteral("document:") + QLatin1String(turn) + QStringLiteral("@12");

    // The string "x" isn't an object and is skipped, which leaves two questions. The answered one
    // isn't pending, so one remains, and an agent that isn't mentioned counts as idle. Unlike most
    // reads in this table, this row isn't marked as retried.
    Table::add("interview: no session, no query", {
        .call = call([] { return TrelkApi::interview("p1"); }, interviewSummary),
        .method = "GET", .target = "/api/projects/p1/interview",
        .reply = replyJson(R"({"session": {"id": "s1"}, "questions": [{"id": "q1"}, "x", {"id": "q2", "status": "answered"}]})"),
        .result = "s1|2|1|idle",
    });
    // A reply without a session or questions is accepted, and the summary then starts with an
    // empty id and two zeros.
    Table::add("interview: a session", {
        .call = call([] { return TrelkApi::interview("p1", "a b"); }, interviewSummary),
        .method = "GET", .target = "/api/projects/p1/interview?interview=a+b",
        .reply = replyJson(R"({"agent": {"state": "thinking"}})"), .result = "|0|0|thinking",
    });
    // No reply body is set, and the state can't be built from nothing. An empty object would hide
    // that the platform sent no answer.
    Table::add("interview: no body fails", {
        .call = call([] { return TrelkApi::interview("p1"); }, interviewSummary),
        .method = "GET", .target = "/api/projects/p1/interview", .failure = typeError(),
    });
    Table::add("interviewQuestionCount", {
        .call = call([] { return TrelkApi::interviewQuestionCount("p1"); }),
        .method = "GET", .target = "/api/projects/p1/interview/questions/count", .sent = Sent::Retried,
        .reply = replyJson(R"({"open": 3})"), .result = js(R"({"open": 3})"),
    });
    Table::add("answerQuestion", {
        .call = call([] { return TrelkApi::answerQuestion("p1", "q1", "Да"); }),
        .method = "POST", .target = "/api/projects/p1/interview/questions/q1/answer", .body = js(R"({"text": "Да"})"),
        .reply = replyJson(R"({"ok": true})"), .result = js(R"({"ok": true})"),
    });
    // The text goes first as "comment", then the file. Each file part is listed with its content
    // and the name it is sent under.
    Table::add("answerWithFile", {
        .call = call([answer] { return TrelkApi::answerWithFile("p1", "q1", "см. файл", answer); }),
        .method = "POST", .target = "/api/projects/p1/interview/questions/q1/answer-file",
        .parts = {{"comment", "см. файл"}, {"file", "PDF", "ответ.pdf"}}, .reply = replyJson(R"({"id": "x"})"),
    });
    // A call with nothing to say still sends an empty JSON object and not an empty body, as do the
    // other rows with Json::object() as the body.
    Table::add("askQuestion", {
        .call = call([] { return TrelkApi::askQuestion("p1", "q1"); }),
        .method = "POST", .target = "/api/projects/p1/interview/questions/q1/ask", .body = Json::object(),
    });
    Table::add("dismissQuestion", {
        .call = call([] { return TrelkApi::dismissQuestion("p1", "q1", "неактуально"); }),
        .method = "POST", .target = "/api/projects/p1/interview/questions/q1/dismiss", .body = js(R"({"reason": "неактуально"})"),
    });
    Table::add("setInterviewScenario", {
        .call = call([] { return TrelkApi::setInterviewScenario("p1", "sc2"); }),
        .method = "POST", .target = "/api/projects/p1/interview/scenario", .body = js(R"({"scenario_id": "sc2"})"),
    });
    // An empty session leaves the parameter out entirely. Compare startYulviInterview() below,
    // which sends it even when it is empty.
    Table::add("retryInterviewStep: no session, no query", {
        .call = call([] { return TrelkApi::retryInterviewStep("p1", ""); }),
        .method = "POST", .target = "/api/projects/p1/interview/step", .body = Json::object(),
    });
    // The ampersand in the id must be escaped as %26, otherwise the server would read "s" as the
    // session and "1" as another parameter.
    Table::add("retryInterviewStep: a session", {
        .call = call([] { return TrelkApi::retryInterviewStep("p1", "s&1"); }),
        .method = "POST", .target = "/api/projects/p1/interview/step?interview=s%261", .body = Json::object(),
    });
    Table::add("addMessage: no session, no query", {
        .call = call([] { return TrelkApi::addMessage("p1", "Уточнение", ""); }),
        .method = "POST", .target = "/api/projects/p1/interview/messages", .body = js(R"({"text": "Уточнение"})"),
    });
    Table::add("addMessage: a session", {
        .call = call([] { return TrelkApi::addMessage("p1", "Уточнение", "s1"); }),
        .method = "POST", .target = "/api/projects/p1/interview/messages?interview=s1", .body = js(R"({"text": "Уточнение"})"),
    });
    Table::add("interviewDigest", {
        .call = call([] { return TrelkApi::interviewDigest("p1"); }),
        .method = "GET", .target = "/api/projects/p1/interview/digest", .sent = Sent::Retried,
        .reply = replyJson(R"({"text": "Итог"})"), .result = js(R"({"text": "Итог"})"),
    });
    Table::add("rebuildInterviewDigest", {
        .call = call([] { return TrelkApi::rebuildInterviewDigest("p1"); }),
        .method = "POST", .target = "/api/projects/p1/interview/digest", .body = Json::object(),
    });
    // The prefix picks the address: "turn:" leads to the interview's turns, "document:" to a
    // version of a document.
    Table::add("interviewSource: a turn", {
        .call = call([turnRef] { return TrelkApi::interviewSource("p1", turnRef); }),
        .method = "GET", .target = "/api/projects/p1/interview/turns/0f8fad5b-d9cb-469f-a165-70867728950e",
        .sent = Sent::Retried, .reply = replyJson(R"({"text": "Реплика"})"), .result = js(R"({"text": "Реплика"})"),
    });
    // No reply body is set, and the caller gets an empty object here, not a type error.
    Table::add("interviewSource: a document version", {
        .call = call([documentRef] { return TrelkApi::interviewSource("p1", documentRef); }),
        .method = "GET", .target = "/api/projects/p1/documents/0f8fad5b-d9cb-469f-a165-70867728950e/versions/12",
        .sent = Sent::Retried, .result = Json::object(),
    });
    // toUpper() changes the prefix as well, so it is put back and the hex letters are all that
    // differs. The reference is refused before anything is sent.
    Table::add("interviewSource: upper-case letters", {
        .call = call([turnRef] { return TrelkApi::interviewSource("p1", turnRef.toUpper().replace("TURN:", "turn:")); }),
        .sent = Sent::None, .failure = otherError("Неизвестная ссылка на источник."),
    });
    // Without "@" and a number there is no version to ask for, so this too fails without a
    // request.
    Table::add("interviewSource: a document without a version", {
        .call = call([] { return TrelkApi::interviewSource("p1", "document:0f8fad5b-d9cb-469f-a165-70867728950e"); }),
        .sent = Sent::None, .failure = otherError("Неизвестная ссылка на источник."),
    });
    // A regular expression that ends in "$" accepts a newline at the very end. This row makes sure
    // the check covers the whole string, so no stray character gets into the address.
    Table::add("interviewSource: a turn with a line after it", {
        .call = call([turnRef] { return TrelkApi::interviewSource("p1", turnRef + QStringLiteral("\n")); }),
        .sent = Sent::None, .failure = otherError("Неизвестная ссылка на источник."),
    });
    // The parameter is present with an empty value. Dropping it, as retryInterviewStep() does,
    // would make this row fail.
    Table::add("startYulviInterview: the query even without a session", {
        .call = call([] { return TrelkApi::startYulviInterview("p1", ""); }),
        .method = "POST", .target = "/api/projects/p1/interview/yulvi-room?interview=", .body = Json::object(),
        .reply = replyJson(R"({"conference_id": "r1", "livekit": {"url": "wss://lk", "token": "t"}})"),
        .result = js(R"({"conference_id": "r1", "livekit": {"url": "wss://lk", "token": "t"}})"),
    });
    Table::add("yulviInterviewLive", {
        .call = call([] { return TrelkApi::yulviInterviewLive("p1", "r1", "s1"); }),
        .method = "GET", .target = "/api/projects/p1/interview/yulvi-room/r1?interview=s1", .sent = Sent::Retried,
        .reply = replyJson(R"({"yulvi": {"state": "here"}})"), .result = js(R"({"yulvi": {"state": "here"}})"),
    });
    // The space becomes a plus because the session is sent in the query.
    Table::add("endYulviInterview", {
        .call = call([] { return TrelkApi::endYulviInterview("p1", "r1", "s 1"); }),
        .method = "POST", .target = "/api/projects/p1/interview/yulvi-room/r1/end?interview=s+1", .body = Json::object(),
        .reply = replyJson(R"({"document_id": "d3"})"), .result = js(R"({"document_id": "d3"})"),
    });
    // Fixes the defaults that are sent when no options are given: empty question and transcript, a
    // duration of 0 and "apply" set to 1. The fields go out even when they are empty.
    Table::add("uploadRecording: only the file and the kind", {
        .call = call([recording] { return TrelkApi::uploadRecording("p1", recording, "full"); }),
        .method = "POST", .target = "/api/projects/p1/interview/recordings",
        .parts = {{"kind", "full"}, {"question_id", ""}, {"transcript", ""}, {"duration_s", "0"}, {"apply", "1"},
                  {"file", "not a wav", "rec.wav"}},
        .reply = replyJson(R"({"id": "rec1"})"), .result = js(R"({"id": "rec1"})"),
    });
    Table::add("uploadRecording: transcribed by the platform", {
        .call = call([recording] {
            // With .server set, the upload goes to another address and gains two fields: the
            // language, and a key made of the device id and the file name. The flag .apply = false
            // is sent as "0".
            return TrelkApi::uploadRecording("p1", recording, "answer",
                                             {.apply = false, .durationS = 42, .questionId = "q1", .server = true, .transcript = "текст"});
        }),
        .method = "POST", .target = "/api/projects/p1/interview/recordings/server",
        .parts = {{"kind", "answer"}, {"question_id", "q1"}, {"transcript", "текст"}, {"duration_s", "42"}, {"apply", "0"},
                  {"language", "ru"}, {"recording_key", "pc#0123abcd/rec.wav"}, {"file", "not a wav", "rec.wav"}},
        .result = Json::object(),
    });
    // The reply mixes usable entries with others, and the caller must receive just those in
    // mixedItemsKept. The row below shows that an empty body is an error and not an empty list.
    Table::add("recordings", {
        .call = call([] { return TrelkApi::recordings("p1"); }),
        .method = "GET", .target = "/api/projects/p1/interview/recordings", .reply = replyJson(mixedItems), .result = js(mixedItemsKept),
    });
    Table::add("recordings: no body fails", {
        .call = call([] { return TrelkApi::recordings("p1"); }),
        .method = "GET", .target = "/api/projects/p1/interview/recordings", .failure = typeError(),
    });
    // The call itself returns no content, so fileAfter() is used to compare what was written to
    // the target.
    Table::add("downloadRecording", {
        .call = call([target] { return fileAfter(TrelkApi::downloadRecording("p1", "rec1", target), target); }),
        .method = "GET", .target = "/api/projects/p1/interview/recordings/rec1/file", .reply = FakeReply(200, "RIFF"),
        .result = "RIFF",
    });
    // A refused download reports the status alone. The "detail" text of the reply doesn't reach
    // the caller.
    Table::add("downloadRecording: refused", {
        .call = call([target] { return TrelkApi::downloadRecording("p1", "rec1", target); }),
        .method = "GET", .target = "/api/projects/p1/interview/recordings/rec1/file",
        .reply = replyJson(R"({"detail": "Удалена"})", 404), .failure = apiError(404, "HTTP 404"),
    });
    Table::add("retryRecording", {
        .call = call([] { return TrelkApi::retryRecording("p1", "rec1"); }),
        .method = "POST", .target = "/api/projects/p1/interview/recordings/rec1/retry", .body = Json::object(),
    });
    // Of the whole reply the caller gets just the deletion date, as the string the server sent. If
    // the date is missing, as in the next row, the result is an empty string and not an error.
    Table::add("keepVideo", {
        .call = call([] { return TrelkApi::keepVideo("rec1"); }),
        .method = "POST", .target = "/api/recordings/rec1/keep", .body = Json::object(),
        .reply = replyJson(R"({"delete_at": "2026-01-15T00:00:00Z"})"), .result = "2026-01-15T00:00:00Z",
    });
    Table::add("keepVideo: no date", {
        .call = call([] { return TrelkApi::keepVideo("rec1"); }),
        .method = "POST", .target = "/api/recordings/rec1/keep", .body = Json::object(),
        .reply = replyJson(R"({"kept": true})"), .result = "",
    });
    // Blanks around the recognised text are removed before it is returned.
    Table::add("transcribeDictation: the text trimmed", {
        .call = call([recording] { return TrelkApi::transcribeDictation(recording, "ru"); }),
        .method = "POST", .target = "/api/dictation/transcribe",
        .parts = {{"language", "ru"}, {"file", "not a wav", "rec.wav"}},
        .reply = replyJson(R"({"text": "  привет  "})"), .result = "привет",
    });
    // Nothing is left after trimming, so the client raises a 422 of its own; its message isn't in
    // the reply. The caller therefore never has to deal with an empty dictation.
    Table::add("transcribeDictation: blanks only", {
        .call = call([recording] { return TrelkApi::transcribeDictation(recording, "en"); }),
        .method = "POST", .target = "/api/dictation/transcribe",
        .parts = {{"language", "en"}, {"file", "not a wav", "rec.wav"}},
        .reply = replyJson(R"({"text": "   "})"), .failure = apiError(422, "Речь в записи не распознана"),
    });
    // A reply of the wrong shape ends in the same error as blank text, so callers have one case to
    // handle for "no speech found".
    Table::add("transcribeDictation: not an object", {
        .call = call([recording] { return TrelkApi::transcribeDictation(recording, "ru"); }),
        .method = "POST", .target = "/api/dictation/transcribe",
        .parts = {{"language", "ru"}, {"file", "not a wav", "rec.wav"}},
        .reply = replyJson(R"(["привет"])"), .failure = apiError(422, "Речь в записи не распознана"),
    });
    Table::add("materials", {
        .call = call([] { return TrelkApi::materials("p1"); }),
        .method = "GET", .target = "/api/projects/p1/materials", .sent = Sent::Retried,
        .reply = replyJson(R"({"pending": 2, "can_act": true})"), .result = js(R"({"pending": 2, "can_act": true})"),
    });
    // The server sends the id as a number and the caller gets it as text: 17 becomes "17".
    Table::add("analyzeMaterials: a number as the run id", {
        .call = call([] { return TrelkApi::analyzeMaterials("p1", {"d1", "d2"}); }),
        .method = "POST", .target = "/api/projects/p1/materials/analyze", .body = js(R"({"document_ids": ["d1", "d2"]})"),
        .reply = replyJson(R"({"run_id": 17})"), .result = "17",
    });
    // An empty selection is still sent as an empty list. Without a reply body the run id comes
    // back empty and nothing is thrown.
    Table::add("analyzeMaterials: no body", {
        .call = call([] { return TrelkApi::analyzeMaterials("p1", {}); }),
        .method = "POST", .target = "/api/projects/p1/materials/analyze", .body = js(R"({"document_ids": []})"),
        .result = "",
    });
    // Decisions go by document id and proposals by proposal id. They are separate objects in the
    // body, so swapping the two arguments would make this row fail.
    Table::add("applyMaterials", {
        .call = call([] { return TrelkApi::applyMaterials("p1", "run1", js(R"({"d1": "keep"})"), js(R"({"pr1": "accept"})")); }),
        .method = "POST", .target = "/api/projects/p1/materials/apply",
        .body = js(R"({"run_id": "run1", "decisions": {"d1": "keep"}, "proposals": {"pr1": "accept"}})"),
        .result = Json::object(),
    });
    Table::add("decideMaterialDraft", {
        .call = call([] { return TrelkApi::decideMaterialDraft("p1", "dr1", true); }),
        .method = "POST", .target = "/api/projects/p1/materials/drafts/dr1", .body = js(R"({"accept": true})"),
        .reply = replyJson(R"({"state": "accepted"})"), .result = js(R"({"state": "accepted"})"),
    });
    Table::add("buildFromMaterials", {
        .call = call([] { return TrelkApi::buildFromMaterials("p1", {"srs", "vision"}); }),
        .method = "POST", .target = "/api/projects/p1/materials/build", .body = js(R"({"types": ["srs", "vision"]})"),
    });
    Table::add("interviewAfterMaterials", {
        .call = call([] { return TrelkApi::interviewAfterMaterials("p1"); }),
        .method = "POST", .target = "/api/projects/p1/materials/interview", .body = Json::object(),
    });
    Table::add("restoreMaterial", {
        .call = call([] { return TrelkApi::restoreMaterial("p1", "mat1"); }),
        .method = "POST", .target = "/api/projects/p1/materials/mat1/restore", .body = Json::object(),
    });
    Table::add("prepQuestions", {
        .call = call([] { return TrelkApi::prepQuestions("p1"); }),
        .method = "GET", .target = "/api/projects/p1/prep/questions", .sent = Sent::Retried,
        .reply = replyJson(mixedItems), .result = js(mixedItemsKept),
    });
    // The limit of 1 is added by the client, yet the result stays a list and has to be treated as
    // one.
    Table::add("prepRuns", {
        .call = call([] { return TrelkApi::prepRuns("p1"); }),
        .method = "GET", .target = "/api/projects/p1/prep/runs?limit=1", .sent = Sent::Retried,
        .reply = replyJson(R"({"items": [{"state": "done"}]})"), .result = js(R"([{"state": "done"}])"),
    });
    Table::add("startPrep", {
        .call = call([] { return TrelkApi::startPrep("p1"); }),
        .method = "POST", .target = "/api/projects/p1/prep/runs", .body = Json::object(),
    });
    Table::add("suggestPrepOptions", {
        .call = call([] { return TrelkApi::suggestPrepOptions("p1", "q1"); }),
        .method = "POST", .target = "/api/projects/p1/prep/questions/q1/suggest", .body = Json::object(),
        .result = Json::object(),
    });
    // The question's id is part of the address, and the text for the customer is all that the body
    // holds.
    Table::add("askCustomerPrep", {
        .call = call([] { return TrelkApi::askCustomerPrep("p1", "q1", "Нужна ли оплата картой?"); }),
        .method = "POST", .target = "/api/projects/p1/prep/questions/q1/ask-customer",
        .body = js(R"({"text": "Нужна ли оплата картой?"})"),
    });
    // The arguments are the answer and then the option, while the body names them, so a swap would
    // show. The empty rationale and "rerun": false are sent although the caller gives neither.
    Table::add("answerPrep", {
        .call = call([] { return TrelkApi::answerPrep("p1", "q1", "Да, картой", "o2"); }),
        .method = "POST", .target = "/api/projects/p1/prep/questions/q1/answer",
        .body = js(R"({"option": "o2", "answer": "Да, картой", "rationale": "", "rerun": false})"),
    });
}

// The .moc include has to follow the class, because the generated code in it uses the full
// definition of TestInterviewsApi.
TRELK_TEST_MAIN(TestInterviewsApi)
#include "test_interviews_api.moc"
