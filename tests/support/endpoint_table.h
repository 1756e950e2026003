#pragma once

#include "core/json.h"
#include "fake_platform.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// One data-driven table per endpoint family: each row runs one operation against the fake platform
// and checks what went out (method, path and query, JSON body with its key order, or multipart parts),
// how it was sent (a retried GET is tried again after a dropped connection, everything else once), and
// what came back (the result as JSON, or the failure).
namespace endpoint {

// A JSON literal of a row.
inline Json js(const char *text) { return Json::parse(text); }
inline FakeReply replyJson(const char *text, int status = 200) { return FakeReply::json(status, js(text)); }

// A reply whose "items" hold entries that are not objects, and the objects an items reader keeps of it.
inline const char *const mixedItems = R"({"items": [{"id": "a"}, 2, "x", {"id": "b"}]})";
inline const char *const mixedItemsKept = R"([{"id": "a"}, {"id": "b"}])";

// Results of every kind, as JSON so one column compares them all.
inline Json toJson(const Json &value) { return value; }
Json toJson(const QList<Json> &items);
Json toJson(const QString &text);
Json toJson(const QByteArray &bytes);
inline Json toJson(int number) { return number; }

using Call = std::function<QCoro::Task<Json>()>;

namespace detail {
template<typename F, typename Convert>
QCoro::Task<Json> run(F operation, Convert convert)
{
    using Result = typename decltype(operation())::value_type;
    // Call and await apart: g++ 12 mishandles temporaries inside an awaited expression.
    auto pending = operation();
    if constexpr (std::is_void_v<Result>) {
        co_await std::move(pending);
        co_return Json();
    } else {
        Result result = co_await std::move(pending);
        co_return convert(result);
    }
}
} // namespace detail

// `operation` returns the operation's task; it runs only when the row runs.
template<typename F>
Call call(F operation)
{
    return [operation] { return detail::run(operation, [](const auto &result) { return toJson(result); }); };
}
// The same with a conversion of records into JSON.
template<typename F, typename Convert>
Call call(F operation, Convert convert)
{
    return [operation, convert] { return detail::run(operation, convert); };
}

// Awaits a download and gives the file's content afterwards ("<none>" when the file is missing).
QCoro::Task<QByteArray> fileAfter(QCoro::Task<void> download, QString file);
// Writes a file for a row to send or to overwrite.
QString writeFile(const QString &path, const QByteArray &content);

enum class Sent {
    Once,    // one request, and one only after a dropped connection
    Retried, // a GET tried again after a dropped connection
    None,    // refused before anything is sent
};

// One part of a multipart form: a text field (no file name) or a file.
struct FormPart {
    QString name;
    QByteArray content;
    QString fileName;
    QByteArray contentType; // read back from the request; rows leave it empty
};

struct Failure {
    enum Kind { Api, Type, Network, Other };
    Kind kind = Api;
    int status = 0;
    QString message; // Api and Other: the exact text
    QString code;
};
inline Failure apiError(int status, QString message, QString code = {})
{
    return Failure{Failure::Api, status, std::move(message), std::move(code)};
}
inline Failure typeError() { return Failure{Failure::Type}; }
inline Failure otherError(QString message) { return Failure{Failure::Other, 0, std::move(message)}; }

struct Row {
    Call call;
    QByteArray method;
    QString target;           // path and query exactly as they go out
    Sent sent = Sent::Once;
    std::optional<Json> body; // the JSON body; without one and without parts, the request has no body
    QList<FormPart> parts;    // a multipart form, in order
    FakeReply reply = FakeReply(200);
    Json result;              // expected when no failure is
    std::optional<Failure> failure;
};

// Isolated settings signed in to a fresh fake platform, and the runner of the rows.
class Table {
public:
    // Call from initTestCase.
    void start();
    FakePlatform &platform() { return *_platform; }
    // A folder that lives as long as the table, for files the rows send or receive.
    QString dir() const;

    static void columns();
    static void add(const char *name, Row row);
    // Call from the test function after the columns and rows above.
    void runCurrent();
    void run(const Row &row);

private:
    QList<FakeRequest> runOnce(const Row &row, std::optional<Json> &result, std::optional<Failure> &failure);

    std::unique_ptr<FakePlatform> _platform;
    std::shared_ptr<QTemporaryDir> _dir;
    QString _lastNetworkError;
};

// The frame of one family's test program: the table starts before anything else, and operations() runs
// the rows of the program's own operations_data(). Define operations_data() outside the class: moc reads
// raw strings as plain ones.
class TableTest : public QObject {
    Q_OBJECT

protected:
    // What the program needs besides the started table, once before its first test.
    virtual void prepare() {}

    Table table;

private Q_SLOTS:
    void initTestCase();
    void operations();
};

// The parts of a multipart body, in order.
QList<FormPart> parseMultipart(const FakeRequest &request);

} // namespace endpoint

Q_DECLARE_METATYPE(endpoint::Row)
