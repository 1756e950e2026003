/*
 * Takes a single request off a viewer's socket as its bytes arrive, without blocking. A Reader
 * attached to the socket only moves forward through its phases: it gathers and parses the head,
 * asks the judge, and then either collects the body for the callback or writes a refusal and drops
 * the declared body. One timer bounds the wait and aborts the connection when it runs out.
 */
#include "services/prototypes/viewer_http.h"

#include "core/net_caps.h"

#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <chrono>

namespace {

using namespace std::chrono_literals;

// Time for a whole request, head and body; and for a refused body to be dropped.
constexpr std::chrono::milliseconds requestTime = 30s;
constexpr std::chrono::milliseconds dropTime = 10s;

// True for a non-empty name of characters that HTTP allows in methods and header names. Where char
// is signed, bytes from 128 up are negative and fail the first test; where it is unsigned, the
// second one catches them.
bool token(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (c <= ' ' || c >= 127 || QByteArrayView("()<>@,;:\\\"/[]?={}").contains(c))
            return false;
    return true;
}

// One request of one connection; it lives as a child of the socket.
class Reader : public QObject {
public:
    Reader(QTcpSocket *socket, ViewerJudge judge, std::function<void(ViewerRequest)> done)
        : QObject(socket), _socket(socket), _judge(std::move(judge)), _done(std::move(done))
    {
        // The socket holds no more than this in memory; the rest waits in the system until it is read.
        _socket->setReadBufferSize(netcaps::capOf(netcaps::Cap::viewerHead));
        _limit.setSingleShot(true);
        connect(&_limit, &QTimer::timeout, this, [this] { _socket->abort(); });
        _limit.start(requestTime);
        connect(_socket, &QIODevice::readyRead, this, [this] { read(); });
        // Bytes that came before the connect raise no new signal, so they are read here. A request
        // that is already complete therefore reaches the callback before the constructor returns.
        read();
    }

private:
    enum class Phase { Head, Body, Dropping, Done };

    // The tests stand in phase order so that one call can pass through several phases: the bytes
    // read with the head may hold the whole body, and no further readyRead would come for them.
    void read()
    {
        if (_phase == Phase::Head)
            readHead();
        if (_phase == Phase::Body)
            readBody();
        if (_phase == Phase::Dropping)
            drop();
    }

    void readHead()
    {
        const qint64 cap = netcaps::capOf(netcaps::Cap::viewerHead);
        // The blank line may be split between two reads, so the search steps back three bytes.
        const qsizetype from = std::max<qsizetype>(0, _buffer.size() - 3);
        // The four extra bytes are for the terminator: with a cap of 100, up to 104 bytes are
        // held.
        _buffer += _socket->read(cap + 4 - _buffer.size());
        const qsizetype end = _buffer.indexOf("\r\n\r\n", from);
        if (end < 0) {
            if (_buffer.size() > cap)
                refuse(431);
            return;
        }
        QByteArray rest = _buffer.mid(end + 4);
        _buffer.truncate(end);
        if (const int bad = parseHead())
            return refuse(bad);
        if (const int refused = _judge(_request, _length)) {
            // Part of the body may have come with the head: of 500 declared bytes with 120 in
            // rest, 380 are left to drop. A negative result means nothing is left.
            _left = _length - rest.size();
            return refuse(refused);
        }
        // A caller that sent Expect may hold its body back until told to go on; a body that is
        // already here needs no such answer.
        if (_request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0 && rest.size() < _length)
            _socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        _request.body = rest.left(qsizetype(_length));
        _buffer = QByteArray();
        _phase = Phase::Body;
    }

    // 0, or the status of a head that is no HTTP/1.x request this server reads.
    int parseHead()
    {
        const QList<QByteArray> lines = _buffer.split('\n');
        QList<QByteArray> first = lines.first().chopped(lines.first().endsWith('\r') ? 1 : 0).split(' ');
        if (first.size() != 3 || !token(first[0]) || !first[1].startsWith('/') || !first[2].startsWith("HTTP/1."))
            return 400;
        _request.method = first[0].toUpper();
        const QUrl url(QStringLiteral("http://viewer") + QString::fromLatin1(first[1]));
        _request.path = url.path(QUrl::FullyEncoded);
        _request.query = QUrlQuery(url.query(QUrl::FullyEncoded));
        bool lengthGiven = false;
        bool hostGiven = false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            QByteArray line = lines[i];
            if (line.endsWith('\r'))
                line.chop(1);
            const qsizetype colon = line.indexOf(':');
            // A folded line, which begins with a space, fails here, and so does a space before the
            // colon.
            if (colon <= 0 || !token(line.left(colon)))
                return 400;
            const QByteArray name = line.left(colon);
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name.compare("Host", Qt::CaseInsensitive) == 0) {
                if (hostGiven)
                    return 400;
                hostGiven = true;
            }
            // A body of no declared length cannot be judged before it is read.
            if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
                return 411;
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
                // Eighteen digits fit a qint64, so the conversion cannot overflow. A repeated
                // header passes if the number is equal: 5 and 05 agree, 5 and 6 give 400.
                bool number = !value.isEmpty() && value.size() <= 18;
                for (char c : value)
                    number = number && c >= '0' && c <= '9';
                if (!number || (lengthGiven && value.toLongLong() != _length))
                    return 400;
                _length = value.toLongLong();
                lengthGiven = true;
            }
            _request.headers.append({name, value});
        }
        return 0;
    }

    void readBody()
    {
        if (_request.body.size() < _length)
            _request.body += _socket->read(_length - _request.body.size());
        if (_request.body.size() < _length)
            return;
        // The phase is closed and the signal cut before the callback runs, so later bytes cannot
        // cause a second handover.
        _phase = Phase::Done;
        _limit.stop();
        disconnect(_socket, &QIODevice::readyRead, this, nullptr);
        _done(std::exchange(_request, {}));
    }

    // The connection stays open while the declared body is dropped: closing with bytes unread would
    // reset it, and the caller might lose the refusal.
    void refuse(int status)
    {
        _buffer = QByteArray();
        _request = {};
        _socket->write(viewerReplyBytes(ViewerReply::empty(status)));
        _phase = Phase::Dropping;
        _limit.start(dropTime);
    }

    void drop()
    {
        while (_left > 0 && _socket->bytesAvailable() > 0)
            _left -= _socket->skip(std::min(_left, _socket->bytesAvailable()));
        if (_left > 0)
            return;
        _phase = Phase::Done;
        _limit.stop();
        disconnect(_socket, &QIODevice::readyRead, this, nullptr);
        // Qt first sends what still waits to be written, the refusal included, and then closes.
        _socket->disconnectFromHost();
    }

    QTcpSocket *_socket;
    ViewerJudge _judge;
    std::function<void(ViewerRequest)> _done;
    QTimer _limit;
    Phase _phase = Phase::Head;
    QByteArray _buffer;
    ViewerRequest _request;
    qint64 _length = 0;
    qint64 _left = 0; // the refused body's bytes still to drop
};

} // namespace

void readViewerRequest(QTcpSocket *socket, ViewerJudge judge, std::function<void(ViewerRequest)> done)
{
    new Reader(socket, std::move(judge), std::move(done));
}
