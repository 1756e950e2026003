/*
 * Lists the agent's open questions and carries each answer to the platform and into "answers.md".
 * Without an active revision an answer goes straight to the file; with one, the platform must
 * accept it first, under a key hashed from revision, tick, current item and text. A scope string
 * built from the build's state ties answered questions, loaded records and running sends to the
 * moment they belong to. Work that resumes after a wait therefore checks that the build still
 * exists, and mostly that the scope still matches, before it touches shared state.
 */
#include "services/express/express_build_questions.h"

#include "core/dates.h"
#include "services/express/express_build.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/json.h"
#include "core/next_signal.h"
#include "services/coding_chats/coding_service.h"
#include "services/express/express_build_exception.h"
#include "services/express/express_file_turn.h"
#include "services/express/express_paths.h"
#include "services/platform_client/api_error.h"
#include "services/platform_client/trelk_api.h"
#include "services/projects/folder_queues.h"
#include "services/projects/project_layout.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>


namespace {

// The sync notes tell the user why loading the platform's records failed: this one follows a
// FileError, the access note a 403, the network note any other failure.
const QString syncDiskNote = QStringLiteral("Проверьте свободное место и доступ на запись в папку проекта, затем синхронизируйте ответы.");
const QString syncAccessNote = QStringLiteral("Для ответа нужен доступ к проекту. Обратитесь к его владельцу.");
const QString syncNetworkNote = QStringLiteral("Проверьте подключение к платформе. Helper повторит синхронизацию автоматически.");
const QString syncOldServerNote =
    QStringLiteral("Этот сервер принимает ответы после остановки агента на вопросе. Чтобы отвечать во время сборки, обновите сервер Trelk.");

// A string as the platform writes it into the key: only the quotation mark, the backslash and control
// characters escaped, everything else as itself.
QString questionJsonString(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QStringLiteral("\\\""); break;
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\b': out += QStringLiteral("\\b"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\f': out += QStringLiteral("\\f"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u00") + QString::number(c.unicode(), 16).rightJustified(2, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

// A missing field and an explicit null both give "null", so a status without "tick" and one with a
// null tick produce the same scope and key.
QString questionJsonForm(const Json *value)
{
    if (!value || value->is_null())
        return QStringLiteral("null");
    if (value->is_string())
        return questionJsonString(json::textForm(*value));
    return QString::fromUtf8(json::dump(*value));
}

// Quoting both parts keeps different pairs apart: a comma or bracket inside the question cannot be
// taken for the separator.
QString inFlightKey(const QString &scope, const QString &question)
{
    return QLatin1Char('[') + questionJsonString(scope) + QLatin1Char(',') + questionJsonString(question) + QLatin1Char(']');
}

// An entry without a key gets no marker, so answersWith cannot find it again and can only append.
QString answerMarker(const QString &key) { return key.isEmpty() ? QString() : QStringLiteral("<!-- answer:") + key + QStringLiteral(" -->"); }

// With key "k" the entry reads "- <time> — Question", then "  → Answer", then "<!-- answer:k -->",
// each ending in a newline. answersWith compares against exactly this arrow and marker layout, so
// both must change together.
QString answerEntry(const QString &question, const QString &answer, const QString &key, const QDateTime &at)
{
    return QStringLiteral("- ") + at.toLocalTime().toString(dates::isoMinute) + QStringLiteral(" — ") + question + QStringLiteral("\n  → ")
           + answer + QLatin1Char('\n') + answerMarker(key) + QLatin1Char('\n');
}

// Where `line` stands as a whole line of `text` from `from` on; -1 when it does not.
qsizetype answersLineAt(const QString &text, const QString &line, qsizetype from)
{
    // A hit inside a longer line, such as a marker quoted in somebody's answer, is passed over and
    // the search goes on one character later.
    for (qsizetype at = text.indexOf(line, from); at >= 0; at = text.indexOf(line, at + 1)) {
        const qsizetype after = at + line.size();
        if ((at == 0 || text.at(at - 1) == QLatin1Char('\n')) && (after == text.size() || text.at(after) == QLatin1Char('\n')))
            return at;
    }
    return -1;
}

// The answers file with the entry: appended, or put in place of the entry marked with the same key when
// that one holds another answer; none when nothing changes. An entry runs from the end of the marker line
// before it to its own marker line, so an answer holding a list ("\n- ") stays inside its entry.
std::optional<QString> answersWith(const QString &text, const QString &entry, const QString &answer, const QString &key)
{
    const QString marker = answerMarker(key);
    const qsizetype markedAt = key.isEmpty() ? -1 : answersLineAt(text, marker, 0);
    if (markedAt < 0)
        return text + entry;
    // Takes in the newline after the marker when there is one, because the new entry brings its
    // own. If the file ends right at the marker, the end is simply the text's size.
    const qsizetype end = markedAt + marker.size() + (markedAt + marker.size() < text.size() ? 1 : 0);
    static const QRegularExpression markerLine(QStringLiteral("^<!-- answer:.* -->$"), QRegularExpression::MultilineOption);
    // Ends up just past the last marker line before this one; the +1 steps over that line's
    // newline. With no earlier marker it stays at 0.
    qsizetype start = 0;
    for (auto it = markerLine.globalMatch(QStringView(text).left(markedAt)); it.hasNext();)
        start = it.next().capturedEnd() + 1;
    // Text before the first entry that is not an entry (a heading) stays.
    static const QRegularExpression entryHead(QStringLiteral("^- "), QRegularExpression::MultilineOption);
    if (const QRegularExpressionMatch found = entryHead.match(QStringView(text).left(markedAt), start); found.hasMatch())
        start = found.capturedStart();
    const QString block = text.mid(start, end - start);
    // Only the answer is compared, not the time or the question, so the same answer delivered
    // twice keeps its first timestamp. The second form covers a file whose last newline is
    // missing.
    if (block.endsWith(QStringLiteral("\n  → ") + answer + QLatin1Char('\n') + marker + QLatin1Char('\n'))
        || block.endsWith(QStringLiteral("\n  → ") + answer + QLatin1Char('\n') + marker))
        return std::nullopt;
    return text.left(start) + entry + text.mid(end);
}

} // namespace

QList<Json> ExpressBuildQuestions::questions() const
{
    QList<Json> open;
    const QString state = json::string(_build.agentStatus().json(), "state");
    if (state != QLatin1String("building") && state != QLatin1String("blocked"))
        return open;
    const Json *list = json::field(_build.agentStatus().json(), "questions");
    if (!list || !list->is_array())
        return open;
    // Answered texts count only in the scope they were recorded in. Once the tick moves from 4 to
    // 5 the scope differs, and the same question asked again is open again.
    const bool answeredHere = _answeredScope == questionScope();
    for (const Json &entry : *list) {
        const Json *text = entry.is_object() ? json::field(entry, "text") : nullptr;
        if (!text || !text->is_string() || json::textForm(*text).trimmed().isEmpty())
            continue;
        if (answeredHere && _answeredQuestions.contains(json::textForm(*text)))
            continue;
        open << entry;
    }
    return open;
}

// Any change of folder, version, revision, attempt, tick or current item gives a different string.
// Callers take it before a wait and compare it afterwards to see whether the result still applies.
QString ExpressBuildQuestions::questionScope() const
{
    const QString folder = _build.dir();
    // Held in a local because `attempt` points into it.
    const Json receipt = _build.receipt().state();
    const Json *attempt = json::field(receipt, "attempt_id");
    const QStringList parts{questionJsonString(folder), QString::number(_build._version), questionJsonString(_build.receipt().activeRevision()),
                            folder.isEmpty() ? QStringLiteral("null") : questionJsonForm(attempt),
                            questionJsonForm(json::field(_build.agentStatus().json(), "tick")), questionJsonForm(json::field(_build.agentStatus().json(), "current"))};
    return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

// For revision "r1", tick 4, no current item and the text "Which port?" the hashed form is ["r1",
// 4, null, "Which port?"]. The space after each comma is part of the form, unlike in
// questionScope; dropping it would change every key and no platform record would match.
QString ExpressBuildQuestions::taskQuestionKey(const QString &revision, const Json &status, const QString &text)
{
    const QString form = QLatin1Char('[') + questionJsonString(revision) + QStringLiteral(", ") + questionJsonForm(json::field(status, "tick"))
                         + QStringLiteral(", ") + questionJsonForm(json::field(status, "current")) + QStringLiteral(", ")
                         + questionJsonString(text) + QLatin1Char(']');
    return QString::fromLatin1(QCryptographicHash::hash(form.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QCoro::Task<void> ExpressBuildQuestions::refreshTaskQuestions()
{
    // The waiting caller gets no result of its own; it reads the table and the note the running
    // reload has left.
    if (_taskQuestionsLoading) {
        auto loaded = nextSignal(&_build, &ExpressBuild::taskQuestionsLoaded);
        co_await std::move(loaded);
        co_return;
    }
    const QPointer<ExpressBuild> self(&_build);
    _taskQuestionsLoading = true;
    auto loading = _refreshTaskQuestions();
    co_await std::move(loading);
    // The build may have been destroyed during the wait, and `_build` is a plain reference, so
    // nothing of it may be touched before this check.
    if (!self)
        co_return;
    // Cleared before the signal, so a listener that asks for another reload starts one instead of
    // waiting for a signal that has already gone out.
    _taskQuestionsLoading = false;
    Q_EMIT _build.taskQuestionsLoaded();
}

QCoro::Task<void> ExpressBuildQuestions::_refreshTaskQuestions()
{
    const QString revision = _build.receipt().activeRevision();
    if (revision.isEmpty())
        co_return;
    const QPointer<ExpressBuild> self(&_build);
    const QString scope = questionScope();
    const Json receipt = _build.receipt().state();
    const Json *attemptValue = json::field(receipt, "attempt_id");
    // A missing attempt becomes null here and in the row comparison below, so rows without an
    // attempt match a receipt without one.
    const Json attempt = attemptValue ? *attemptValue : Json();
    QString failed;
    try {
        auto asking = TrelkApi::expressTaskAnswerDelivery(_build._project.id, int(_build._version));
        const ExpressAnswerDelivery delivery = co_await std::move(asking);
        // A reply for a scope that has passed is dropped whole, leaving table, scope and note as
        // they are.
        if (!self || questionScope() != scope)
            co_return;
        // The scope is stored together with the emptied table: canAnswer and answer trust the
        // records only while this scope is the current one.
        _taskQuestionsScope = scope;
        _taskQuestions = Json::object();
        for (const Json &row : delivery.rows) {
            const Json *rowAttempt = json::field(row, "attempt_id");
            if (json::text(row, "revision") != revision || (rowAttempt ? *rowAttempt : Json()) != attempt)
                continue;
            _taskQuestions[json::text(row, "key").toStdString()] = row;
        }
        // The old-server note appears only while the agent is building and the server does not
        // take answers during a build; otherwise a successful load clears the note.
        _answerSyncNote = delivery.duringBuild || json::string(_build.agentStatus().json(), "state") != QLatin1String("building") ? QString() : syncOldServerNote;
        // The loop walks a copy because it erases from the member and waits in between, when the
        // member may change.
        const Json loaded = _taskQuestions;
        for (auto it = loaded.begin(); it != loaded.end(); ++it) {
            const QString given = json::string(it.value(), "answer");
            if (given.isEmpty())
                continue;
            const QString key = QString::fromStdString(it.key());
            const QString text = json::string(it.value(), "text");
            const QList<Json> open = questions();
            // The question must still be open and its key, computed from the present status, must
            // equal the record's. A record from tick 3 read at tick 4 fails this: its answer goes
            // into the file but does not close a question with the same wording.
            const bool current = std::any_of(open.begin(), open.end(), [&text](const Json &q) { return json::string(q, "text") == text; })
                                 && taskQuestionKey(revision, _build.agentStatus().json(), text) == key;
            auto writing = current ? _recordAnswer(text, given, key) : _appendAnswer(text, given, key);
            co_await std::move(writing);
            if (!self)
                co_return;
            // Reached only after the write, so the table keeps just the unanswered records. A
            // failed write leaves the loop for the handlers below.
            _taskQuestions.erase(it.key());
        }
        _build.notifyListeners();
        co_return;
    } catch (const FileError &) {
        failed = syncDiskNote;
    } catch (const ApiError &refusal) {
        failed = refusal.status == 403 ? syncAccessNote : syncNetworkNote;
    } catch (...) {
        logSwallowed("express task questions");
        failed = syncNetworkNote;
    }
    if (!self || questionScope() != scope)
        co_return;
    // With the table empty, canAnswer refuses every question of a build with a revision until a
    // later load succeeds.
    _taskQuestions = Json::object();
    _answerSyncNote = failed;
    _build.notifyListeners();
}

// Does not check that the question is open; answer does that itself. With a revision, a record
// loaded in the current scope is required, since that record is what gets sent.
bool ExpressBuildQuestions::canAnswer(const QString &question) const
{
    const QString revision = _build.receipt().activeRevision();
    if (revision.isEmpty())
        return true;
    return _taskQuestionsScope == questionScope() && _taskQuestions.contains(taskQuestionKey(revision, _build.agentStatus().json(), question).toStdString());
}

bool ExpressBuildQuestions::answering(const QString &question) const { return _answersInFlight.contains(inFlightKey(questionScope(), question)); }

// A blank answer, a question that is no longer open and a second call for a question still being
// sent all return without an error. Other failures reach the caller, after the in-flight mark is
// gone.
QCoro::Task<void> ExpressBuildQuestions::answer(QString question, QString answer)
{
    const QString asked = question;
    const QString given = answer.trimmed();
    const QList<Json> open = questions();
    if (given.isEmpty() || !std::any_of(open.begin(), open.end(), [&asked](const Json &q) { return json::string(q, "text") == asked; }))
        co_return;
    const QString scope = questionScope();
    // Kept for the removal at the end: the scope may change during the waits, and a key computed
    // anew would then leave this one in the set.
    const QString flight = inFlightKey(scope, asked);
    if (_answersInFlight.contains(flight))
        co_return;
    _answersInFlight.insert(flight);
    const QPointer<ExpressBuild> self(&_build);
    std::exception_ptr failure;
    try {
        const QString revision = _build.receipt().activeRevision();
        if (revision.isEmpty()) {
            auto recording = _recordAnswer(asked, given);
            co_await std::move(recording);
            if (self)
                runDetached(_build._tick.check(), "express tick after an answer");
        } else {
            const QString key = taskQuestionKey(revision, _build.agentStatus().json(), asked);
            const std::string keyName = key.toStdString();
            const bool known = _taskQuestionsScope == scope && _taskQuestions.contains(keyName);
            // Without a record there is nothing to send, so this call only reloads the table; the
            // answer is neither sent nor written.
            if (!known) {
                auto reloading = refreshTaskQuestions();
                co_await std::move(reloading);
            } else {
                // The in-flight mark is already set, so listeners see answering() as true while
                // the request runs.
                _build.notifyListeners();
                const Json record = _taskQuestions[keyName];
                // A flag carries the 409 out of the handler, because C++ does not allow co_await
                // inside a catch block.
                bool stale = false;
                try {
                    auto sending = TrelkApi::answerExpressTask(_build._project.id, int(_build._version), record, given);
                    co_await std::move(sending);
                } catch (const ApiError &refusal) {
                    if (refusal.status != 409)
                        throw;
                    stale = true;
                }
                if (self && stale) {
                    if (questionScope() == scope) {
                        _taskQuestions.erase(keyName);
                        auto reloading = refreshTaskQuestions();
                        co_await std::move(reloading);
                    }
                } else if (self && questionScope() == scope) {
                    // The file is written only once the platform has accepted the answer and while
                    // the scope is the one it was given in.
                    auto recording = _recordAnswer(asked, given, key);
                    co_await std::move(recording);
                    if (self) {
                        // If the write throws, this is skipped: the record stays and the question
                        // still counts as open.
                        _taskQuestions.erase(keyName);
                        runDetached(_build._tick.check(), "express tick after an answer");
                    }
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Runs on success and failure alike, which is why the exception is held until the mark is
    // removed and the listeners are told.
    _answersInFlight.remove(flight);
    _build.notifyListeners();
    if (failure)
        std::rethrow_exception(failure);
}

// Writes first and marks afterwards, so a failed write leaves the question open.
QCoro::Task<void> ExpressBuildQuestions::_recordAnswer(QString question, QString answer, QString key)
{
    const QPointer<ExpressBuild> self(&_build);
    const QString asked = question;
    auto writing = _appendAnswer(asked, answer, key);
    co_await std::move(writing);
    if (!self)
        co_return;
    const QString scope = questionScope();
    // The set serves one scope at a time; texts from an earlier one would otherwise hide new
    // questions with the same wording.
    if (_answeredScope != scope)
        _answeredQuestions.clear();
    _answeredScope = scope;
    _answeredQuestions.insert(asked);
    // The text must already be in the set here, since questions() leaves it out and only then can
    // the list be empty. The flag is set before the check starts so that the check can see it.
    if (_build._running && !_build.mode().team() && json::string(_build.agentStatus().json(), "state") == QLatin1String("blocked") && questions().isEmpty()) {
        _build._tick.setAnswerRecorded(true);
        runDetached(_build._tick.check(), "express tick after the last answer");
    }
    _build.notifyListeners();
}

QCoro::Task<void> ExpressBuildQuestions::_appendAnswer(QString question, QString answer, QString key)
{
    const QString folder = _build.dir();
    if (folder.isEmpty())
        co_return;
    const QString file = ExpressPaths::path(folder, QStringLiteral("answers.md"));
    // Built before the file turn, so the entry carries the time of the answer and not of its turn.
    const QString entry = answerEntry(question, answer, key, CodingService::now());
    const QString given = answer;
    const QString marked = key;
    // One writer for the file: two answers at once are both kept.
    auto writing = expressFileTurn(folder, [file, entry, given, marked] {
        if (!files::makeFolder(QFileInfo(file).absolutePath()))
            throw FileError::notWritten(file);
        // A refused answers file (a link, past its cap) fails the write rather than being replaced by one entry.
        const QString current = QString::fromUtf8(files::readIfAny(file, files::Cap::answers).value_or(QByteArray()));
        // Reading and replacing happen in the same turn, so the text includes what the previous
        // writer left. No value means the answer is already there and the file is not rewritten.
        const std::optional<QString> text = answersWith(current, entry, given, marked);
        if (text)
            files::replaceOrThrow(file, text->toUtf8());
    });
    co_await std::move(writing);
}

// Fetches the project afresh and posts only if its version still has this build's number and
// revision and is not "fixed". The session comes from that same reply, so the message goes to the
// interview of the version just checked.
QCoro::Task<void> ExpressBuildQuestions::submitClarification(QString text)
{
    const QPointer<ExpressBuild> self(&_build);
    const QString message = text;
    auto asking = TrelkApi::express(_build._project.id);
    const Json state = co_await std::move(asking);
    if (!self)
        co_return;
    const Json version = json::object(state, "version");
    const QString session = json::string(version, "interview_session_id");
    if (json::intField(version, "number", 0) != _build._version || json::text(version, "revision") != _build.receipt().activeRevision()
        || json::string(version, "state") == QLatin1String("fixed"))
        throw ExpressBuildException(QStringLiteral("Редакция изменилась. Обновите проект и выберите нужную версию."));
    if (session.isEmpty())
        throw ExpressBuildException(QStringLiteral("У версии нет сессии интервью для уточнения."));
    auto posting = TrelkApi::addMessage(_build._project.id, message, session);
    co_await std::move(posting);
}
