/*
 * Runs a loopback server that plays the remote API over HTTP or HTTPS and, if enabled, over a TCP
 * port with masked JSON frames. Bytes gather in a buffer per connection until a whole request is
 * there; it is then parsed, its signature checked, recorded and dispatched to a handler. The
 * answer goes to deliver(), where gates, delays, drops, resets and piecewise writes take effect.
 * Delivery runs from timers, so the thread needs a running event loop. Ports and addresses mean
 * something only after start() has succeeded.
 */
#include "support/fake_service.h"

#include "support/test_node.h"

#include "core/settings.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <utility>
#include <vector>

#include <sys/socket.h>

namespace tesk::test {
namespace {

// Used when an answer brings no reason of its own; a code not listed gets the neutral word
// "Status".
QByteArray usualReason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Resets the connection once `bytes` have left: with a zero linger time the close sends a RST
// instead of a FIN, as a peer that crashed or a middlebox that gave up does.
void resetAfterWriting(QTcpSocket* socket, const QByteArray& bytes) {
    // The socket may be deleted before the bytes have left, so the lambdas hold it weakly and do
    // nothing once it is gone.
    const QPointer<QTcpSocket> guard(socket);
    const auto reset = [guard] {
        if (!guard)
            return;
        const linger now{1, 0};
        ::setsockopt(int(guard->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
        guard->abort();
    };
    const auto written = [guard] {
        if (!guard)
            return true;
        // Under TLS an empty plain-text buffer is not enough: encrypted bytes may still wait, and
        // a reset now would lose them.
        const auto* tls = qobject_cast<const QSslSocket*>(guard.data());
        return guard->bytesToWrite() == 0 && (!tls || tls->encryptedBytesToWrite() == 0);
    };
    socket->write(bytes);
    socket->flush();
    // flush() may already have passed everything on, in which case no later signal can be counted
    // on to trigger the reset.
    if (written()) {
        reset();
        return;
    }
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [reset, written] {
        if (written())
            reset();
    });
}

// Accepts any JSON value, not just objects, so callers check the kind themselves. Parsing runs
// without exceptions; an empty or broken text gives nullopt.
std::optional<Json> parseObject(const QByteArray& bytes) {
    Json value = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

// Only %XX sequences are decoded; a "+" stays a plus and does not become a space.
QByteArray percentDecoded(const QByteArray& text) {
    return QByteArray::fromPercentEncoding(text);
}

} // namespace

namespace signing {

// Gives the canonical text that a map signature covers: {"b":1,"a":2} becomes {"a":2,"b":1},
// without whitespace. This function orders the top level only; nested values are taken as they
// are.
QByteArray sortedJsonText(const Json& map) {
    std::vector<std::pair<QString, Json>> entries;
    for (auto it = map.begin(); it != map.end(); ++it)
        entries.emplace_back(QString::fromStdString(it.key()), it.value());
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    Json sorted = Json::object();
    for (const auto& [key, value] : entries)
        sorted[key.toStdString()] = value;
    // Invalid UTF-8 is replaced by the replacement character; with the default handler dump()
    // would throw.
    return QByteArray::fromStdString(sorted.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QByteArray substitute(QByteArray text) {
    const QByteArray sources = "&0123456789";
    const QByteArray targets = settings().text("querySignSubstitution").toUtf8();
    // Each source character is replaced by the one at the same position in the setting; a shorter
    // setting leaves the remaining digits alone. The replacements run one after another over the
    // whole text, so with "0x" an "&" first becomes "0" and then "x". The signing side has to work
    // in the same order.
    for (int i = 0; i < sources.size() && i < targets.size(); ++i)
        text.replace(sources[i], targets[i]);
    return text;
}

QByteArray md5Hex(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

} // namespace signing

// The key is the low byte of the length, which masking does not change, so the receiver can derive
// it. The first byte is sent as it is; each later one is combined with the key and the plain byte
// before it. For "{}" the key is 2 and the second byte becomes 2 ^ 0x7D ^ 0x7B = 4.
QByteArray maskFrameReply(const QByteArray& plain) {
    if (plain.size() < 2)
        return plain;
    const unsigned char key = static_cast<unsigned char>(plain.size() & 255);
    QByteArray wire = plain;
    // Reads from `plain`, not from `wire`, because the chain runs over unmasked bytes. The
    // receiver undoes it from left to right.
    for (int i = 1; i < plain.size(); ++i)
        wire[i] = char(key ^ static_cast<unsigned char>(plain[i]) ^
                       static_cast<unsigned char>(plain[i - 1]));
    return wire;
}

// Requests use a simpler mask than replies: each byte is XORed with the low byte of the total
// length, 44 for a frame of 300 bytes. The result is right only for the complete frame, since a
// partial one gives another key.
QByteArray unmaskFrameRequest(const QByteArray& wire) {
    QByteArray plain = wire;
    const char key = char(wire.size() & 255);
    for (char& byte : plain)
        byte ^= key;
    return plain;
}

QByteArray RecordedRequest::header(const QByteArray& name) const {
    // The first header of that name wins, and a missing one reads the same as an empty one.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Names and values stay percent-encoded here. "a=1&b" gives ("a", "1") and ("b", ""), and "k=x=y"
// is cut at its first "=" only.
QList<QPair<QByteArray, QByteArray>> RecordedRequest::queryPairs() const {
    QList<QPair<QByteArray, QByteArray>> pairs;
    // Splitting an empty text would give one empty piece and so a pair that was never sent.
    if (query.isEmpty())
        return pairs;
    for (const QByteArray& piece : query.split('&')) {
        const int equals = piece.indexOf('=');
        if (equals < 0)
            pairs.append({piece, QByteArray()});
        else
            pairs.append({piece.left(equals), piece.mid(equals + 1)});
    }
    return pairs;
}

// Gives handlers one view of the parameters for the different transports: a frame's "data", a
// GET's decoded query, or otherwise the parsed body. Query values are texts even when they look
// like numbers, and a repeated name keeps its last value. A frame without "data" gives null.
Json RecordedRequest::params() const {
    if (transport == QLatin1String("tcp"))
        return json.is_object() && json.contains("data") ? json["data"] : Json();
    if (method == "GET") {
        Json out = Json::object();
        for (const auto& [key, value] : queryPairs())
            out[percentDecoded(key).toStdString()] = percentDecoded(value).toStdString();
        return out;
    }
    return json;
}

FakeAnswer FakeAnswer::json(const Json& value, int status) {
    FakeAnswer answer;
    answer.status = status;
    answer.headers.append(
        qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
    // dump() is strict here: a string that is not valid UTF-8 makes it throw.
    answer.body = QByteArray::fromStdString(value.dump());
    return answer;
}

FakeAnswer FakeAnswer::text(const QByteArray& body, int status, const QByteArray& contentType) {
    FakeAnswer answer;
    answer.status = status;
    answer.headers.append(qMakePair(QByteArray("Content-Type"), contentType));
    answer.body = body;
    return answer;
}

FakeAnswer FakeAnswer::empty(int status) {
    FakeAnswer answer;
    answer.status = status;
    return answer;
}

FakeAnswer FakeAnswer::unanswered() {
    FakeAnswer answer;
    // The gate starts closed and nothing here opens it. Copies of the answer share it, so whoever
    // holds one can still release the reply.
    answer.gate = std::make_shared<AnswerGate>();
    return answer;
}

FakeAnswer FakeAnswer::headThenStall(FakeAnswer answer) {
    // The head still announces the full body length, so the client keeps waiting for bytes that do
    // not come.
    answer.stallAfterHead = true;
    return answer;
}

// Writes the chunked coding into the body itself: "hello" in pieces of 2 becomes chunks of 2, 2
// and 1 bytes and the closing zero chunk. Sizes are hexadecimal, so a piece of 16 bytes is
// announced as "10".
FakeAnswer FakeAnswer::chunked(const QByteArray& body, const QByteArray& contentType,
                               int pieceSize) {
    FakeAnswer answer;
    answer.headers = {{"Content-Type", contentType}, {"Transfer-Encoding", "chunked"}};
    // Without a piece size the whole body is one chunk. The lower bound of 1 keeps the step
    // positive for an empty body.
    const int step = pieceSize > 0 ? pieceSize : int(qMax<qsizetype>(body.size(), 1));
    for (qsizetype at = 0; at < body.size(); at += step) {
        const QByteArray piece = body.mid(at, step);
        answer.body += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    answer.body += "0\r\n\r\n";
    // The same number also sets the size of the socket writes. Those are cut from the head and
    // body together, so their borders need not fall on chunk borders.
    answer.chunkSize = step;
    return answer;
}

// State of one keep-alive connection. The buffer may hold part of a request or further ones sent
// early, and `busy` keeps those waiting while an answer is pending.
struct FakeService::HttpConnection {
    QPointer<QTcpSocket> socket;
    int serial = 0;
    QByteArray buffer;
    bool busy = false;
};

// State of one frame connection, which serves a single request; after `answered` is set, further
// bytes are not read.
struct FakeService::FrameConnection {
    QPointer<QTcpSocket> socket;
    int serial = 0;
    QByteArray buffer;
    bool answered = false;
};

FakeService::FakeService() : FakeService(Options{}) {}

FakeService::FakeService(Options options, QObject* parent) : QObject(parent), options_(options) {}

FakeService::~FakeService() = default;

std::unique_ptr<FakeService> startHttpService() {
    FakeService::Options options;
    options.tcp = false;
    auto service = std::make_unique<FakeService>(options);
    // A service that fails to start is destroyed here, and the caller gets null.
    return service->start() ? std::move(service) : nullptr;
}

bool FakeService::start() {
    if (options_.tls) {
        // A new authority is made at each start, so a client has to be given caCertificatePem()
        // afterwards to verify the server.
        authority_ = std::make_unique<TestCertificateAuthority>("tesk fake service CA");
        std::vector<std::string> names;
        for (const QByteArray& name : options_.certificateNames)
            names.push_back(name.toStdString());
        std::vector<std::string> addresses;
        for (const QByteArray& address : options_.certificateAddresses)
            addresses.push_back(address.toStdString());
        const PemPair pair = authority_->issueServerCertificate(names, addresses);
        certificatePem_ = QByteArray::fromStdString(pair.certificate);
        keyPem_ = QByteArray::fromStdString(pair.privateKey);
        auto* server = new QSslServer(this);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(QSslCertificate(certificatePem_, QSsl::Pem));
        // The key is read as an elliptic-curve key, so the issued pair has to be of that kind.
        configuration.setPrivateKey(QSslKey(keyPem_, QSsl::Ec, QSsl::Pem));
        // The server asks no certificate of its clients; how the client checks this server is not
        // affected.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(configuration);
        // A connection is ready for reading only once its handshake is done.
        connect(server, &QSslServer::pendingConnectionAvailable, this, [this] { acceptHttp(); });
        http_ = server;
    } else {
        http_ = new QTcpServer(this);
        connect(http_, &QTcpServer::newConnection, this, [this] { acceptHttp(); });
    }
    // The system picks the port. The HTTP port opens first, so a false result may come from either
    // listener.
    if (!http_->listen(QHostAddress::LocalHost, 0))
        return false;
    if (options_.tcp) {
        tcp_ = new QTcpServer(this);
        connect(tcp_, &QTcpServer::newConnection, this, [this] { acceptFrame(); });
        if (!tcp_->listen(QHostAddress::LocalHost, 0))
            return false;
    }
    return true;
}

quint16 FakeService::httpPort() const {
    return http_ ? http_->serverPort() : 0;
}

quint16 FakeService::tcpPort() const {
    return tcp_ ? tcp_->serverPort() : 0;
}

QString FakeService::baseUrl() const {
    // With TLS the address uses a name, so the certificate names in the options have to cover
    // "localhost" for a client that verifies it.
    return options_.tls ? QStringLiteral("https://localhost:%1").arg(httpPort())
                        : QStringLiteral("http://127.0.0.1:%1").arg(httpPort());
}

QString FakeService::tcpHost() const {
    return QStringLiteral("vel://127.0.0.1:%1").arg(tcpPort());
}

QByteArray FakeService::caCertificatePem() const {
    return authority_ ? QByteArray::fromStdString(authority_->certificatePem()) : QByteArray();
}

void FakeService::handle(const QString& path, FakeHandler handler) {
    // Lookups stop at the first match, so putting new handlers in front lets a later registration
    // replace an earlier one for the same path.
    handlers_.prepend({path, std::move(handler)});
}

void FakeService::answer(const QString& path, FakeAnswer answer) {
    // Each request gets a copy of the same answer. A gate in it is shared by the copies, so
    // opening it releases all the replies it holds.
    handle(path, [answer](const RecordedRequest&) { return answer; });
}

void FakeService::setFallback(FakeHandler handler) {
    fallback_ = std::move(handler);
}

QList<RecordedRequest> FakeService::requestsTo(const QString& path) const {
    QList<RecordedRequest> out;
    for (const RecordedRequest& request : requests_) {
        // Compares the path without its query, so a registration key such as "/x?cmd=y" finds
        // nothing here; ask for "/x" instead.
        if (QString::fromUtf8(request.path) == path)
            out.append(request);
    }
    return out;
}

// Recomputes the signature as the MD5 of the sorted map followed by the salt from the settings.
// "sign" has to be taken out first, since it cannot cover itself.
bool FakeService::verifyMapSignature(const Json& params) {
    if (!params.is_object() || !params.contains("sign") || !params["sign"].is_string())
        return false;
    Json unsigned_ = params;
    const std::string sign = unsigned_["sign"].get<std::string>();
    unsigned_.erase("sign");
    const QByteArray text =
        signing::sortedJsonText(unsigned_) + settings().text("requestSalt").toUtf8();
    return signing::md5Hex(text) == QByteArray::fromStdString(sign);
}

bool FakeService::verifyQuerySignature(const QByteArray& target) {
    // Everything after the last "&sign=" counts as the signature, so it must be the final
    // parameter. For "/p?a=1&sign=abc" the signed text is "/p?a=1", path included, and the
    // signature is "abc".
    const int at = target.lastIndexOf("&sign=");
    if (at < 0)
        return false;
    const QByteArray signedText = target.left(at);
    const QByteArray sign = target.mid(at + 6);
    return signing::md5Hex(signing::substitute(signedText)) == sign;
}

// Tries the path with its command first, then the bare path, then the fallback, and ends in a 404.
// A target "/d?cmd=a&token=t" thus matches the key "/d?cmd=a"; other parameters play no part.
FakeAnswer FakeService::dispatch(const RecordedRequest& request) const {
    QByteArray cmd;
    for (const auto& [key, value] : request.queryPairs()) {
        if (key == "cmd")
            cmd = value;
    }
    const QString path = QString::fromUtf8(request.path);
    if (!cmd.isEmpty()) {
        const QString withCommand = path + QStringLiteral("?cmd=") + QString::fromUtf8(cmd);
        for (const auto& [key, handler] : handlers_) {
            if (key == withCommand)
                return handler(request);
        }
    }
    for (const auto& [key, handler] : handlers_) {
        if (key == path)
            return handler(request);
    }
    if (fallback_)
        return fallback_(request);
    return FakeAnswer::empty(404);
}

int FakeService::openConnections() const {
    int open = 0;
    for (const QPointer<QTcpSocket>& socket : sockets_) {
        // The list keeps an entry for each accepted socket. Deleted sockets read as null and
        // closing ones are not in the connected state, so neither is counted.
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            ++open;
    }
    return open;
}

void FakeService::acceptHttp() {
    while (http_->hasPendingConnections()) {
        QTcpSocket* socket = http_->nextPendingConnection();
        auto connection = std::make_shared<HttpConnection>();
        connection->socket = socket;
        // HTTP and frame connections draw from the same counter, so a serial is unique across
        // both.
        connection->serial = ++connections_;
        sockets_.append(socket);
        // The lambda shares ownership of the state, which therefore lives at least as long as this
        // signal connection.
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] { readHttp(connection); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Data may have arrived before the signal was connected, and no further readyRead would
        // announce it.
        if (socket->bytesAvailable() > 0)
            readHttp(connection);
    }
}

void FakeService::readHttp(const std::shared_ptr<HttpConnection>& connection) {
    QTcpSocket* socket = connection->socket;
    if (!socket)
        return;
    // Taken in before the busy check, so bytes that arrive during an answer are kept for the next
    // round.
    connection->buffer.append(socket->readAll());
    if (connection->busy)
        return;
    // An incomplete head stays in the buffer untouched, and parsing starts over when more bytes
    // come.
    const int headEnd = connection->buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    const QByteArray head = connection->buffer.left(headEnd);
    const QList<QByteArray> lines = head.split('\n');
    // Trimming removes the carriage return that the split leaves. value() gives an empty text for
    // a missing part, so a malformed line does not read out of range.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    RecordedRequest request;
    request.transport = options_.tls ? QStringLiteral("https") : QStringLiteral("http");
    request.connection = connection->serial;
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    const QByteArray version = requestLine.value(2);
    qsizetype contentLength = 0;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    // The 4 is the blank line after the head: a head of 100 bytes with a Content-Length of 20
    // needs 124. Until then the half-built request is dropped and parsed again later; without the
    // header the body counts as empty.
    if (connection->buffer.size() < headEnd + 4 + contentLength)
        return;
    request.body = connection->buffer.mid(headEnd + 4, contentLength);
    // Removes just this request; what follows belongs to the next one.
    connection->buffer.remove(0, headEnd + 4 + contentLength);

    const int question = request.target.indexOf('?');
    request.path = question < 0 ? request.target : request.target.left(question);
    request.query = question < 0 ? QByteArray() : request.target.mid(question + 1);
    if (auto json = parseObject(request.body))
        request.json = *json;
    // A "sign" in the body takes precedence over one in the target. A request with neither keeps
    // the default signature state.
    if (request.json.is_object() && request.json.contains("sign")) {
        request.signature = RecordedRequest::Signature::Map;
        request.signatureValid = verifyMapSignature(request.json);
    } else if (request.target.contains("&sign=")) {
        request.signature = RecordedRequest::Signature::Query;
        request.signatureValid = verifyQuerySignature(request.target);
    }
    // Recorded before the dispatch, so requests that are dropped, reset or left unanswered appear
    // in the list as well.
    requests_.append(request);

    const bool close = request.header("Connection").toLower() == "close" || version == "HTTP/1.0";
    FakeAnswer answer = dispatch(request);
    QByteArray bytes;
    if (!answer.dropConnection) {
        bytes = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' +
                (answer.reason.isEmpty() ? usualReason(answer.status) : answer.reason) + "\r\n";
        bool chunked = false;
        for (const auto& [name, value] : answer.headers) {
            bytes += name + ": " + value + "\r\n";
            chunked = chunked || name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0;
        }
        // The length is that of the full body even if the answer stalls after its head. A chunked
        // answer carries its own framing and must not have this header.
        if (!chunked)
            bytes += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        if (close)
            bytes += "Connection: close\r\n";
        bytes += "\r\n";
        // The limit was given relative to the body; adding the head makes it count from the first
        // byte sent. With a head of 80 bytes, 10 becomes 90.
        if (answer.resetInBody && answer.resetAfterBytes >= 0)
            answer.resetAfterBytes += bytes.size();
        if (!answer.stallAfterHead)
            bytes += answer.body;
    }
    connection->busy = true;
    deliver(socket, answer, bytes, close);
    // Keep-alive connections take their next request once this one is answered.
    QPointer<FakeService> self(this);
    // Frees the connection after the same delay as the answer. deliver() has registered with the
    // gate first, so on opening the answer is scheduled before the next request is taken. While
    // the gate stays closed, later requests only collect in the buffer.
    std::function<void()> takeNext = [self, connection, delayMs = answer.delayMs] {
        if (!self)
            return;
        QTimer::singleShot(delayMs, self.data(), [self, connection] {
            connection->busy = false;
            if (connection->socket && !connection->buffer.isEmpty())
                self->readHttp(connection);
        });
    };
    if (answer.gate)
        answer.gate->whenOpen(std::move(takeNext));
    else
        takeNext();
}

void FakeService::acceptFrame() {
    while (tcp_->hasPendingConnections()) {
        QTcpSocket* socket = tcp_->nextPendingConnection();
        auto connection = std::make_shared<FrameConnection>();
        connection->socket = socket;
        connection->serial = ++connections_;
        sockets_.append(socket);
        connect(socket, &QTcpSocket::readyRead, this,
                [this, connection] { readFrame(connection); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void FakeService::readFrame(const std::shared_ptr<FrameConnection>& connection) {
    QTcpSocket* socket = connection->socket;
    if (!socket || connection->answered)
        return;
    connection->buffer.append(socket->readAll());
    // No length and no delimiter: the frame is complete once it unmasks into a JSON object.
    const QByteArray plain = unmaskFrameRequest(connection->buffer);
    const auto frame = parseObject(plain);
    if (!frame || !frame->is_object())
        return;
    connection->answered = true;

    RecordedRequest request;
    request.transport = QStringLiteral("tcp");
    request.connection = connection->serial;
    request.method = "FRAME";
    request.rawFrame = connection->buffer;
    request.body = plain;
    request.json = *frame;
    // The path in a frame may carry a query, which is split off below so that commands are
    // dispatched as they are for HTTP.
    const std::string path = frame->value("path", std::string());
    request.target = QByteArray::fromStdString(path);
    const int question = request.target.indexOf('?');
    request.path = question < 0 ? request.target : request.target.left(question);
    request.query = question < 0 ? QByteArray() : request.target.mid(question + 1);
    request.domain = QString::fromStdString(frame->value("domain", std::string()));
    const Json data = request.params();
    if (data.is_object() && data.contains("sign")) {
        request.signature = RecordedRequest::Signature::Map;
        request.signatureValid = verifyMapSignature(data);
    }
    requests_.append(request);

    const FakeAnswer answer = dispatch(request);
    // Only the body goes out; status and headers have no place in a frame. The reply names no
    // length, so closing the connection marks its end.
    deliver(socket, answer, answer.dropConnection ? QByteArray() : maskFrameReply(answer.body),
            true);
}

// Applies the answer's delivery options in a fixed order: gate, drop, reset, then one write or
// several pieces. A dropped answer therefore ignores a reset limit, and a reset ignores the piece
// size.
void FakeService::deliver(QTcpSocket* socket, FakeAnswer answer, const QByteArray& bytes,
                          bool close) {
    QPointer<QTcpSocket> guard(socket);
    if (answer.gate && !answer.gate->isOpen()) {
        // Taking the gate out lets the second call pass straight through. It also keeps the gate
        // from holding a callback that would own the gate in turn.
        const std::shared_ptr<AnswerGate> gate = std::exchange(answer.gate, nullptr);
        QPointer<FakeService> self(this);
        gate->whenOpen([self, guard, answer, bytes, close] {
            if (self && guard)
                self->deliver(guard, answer, bytes, close);
        });
        return;
    }
    // A stalled answer keeps the connection open even when a close was due, since closing would
    // end the client's wait.
    auto finish = [guard, close, held = answer.stallAfterHead] {
        if (guard && close && !held)
            guard->disconnectFromHost();
    };
    if (answer.dropConnection) {
        QTimer::singleShot(answer.delayMs, this, [guard] {
            if (guard)
                guard->abort();
        });
        return;
    }
    if (answer.resetAfterBytes >= 0) {
        QTimer::singleShot(answer.delayMs, this,
                           [guard, part = bytes.left(answer.resetAfterBytes)] {
                               if (guard)
                                   resetAfterWriting(guard, part);
                           });
        return;
    }
    if (answer.chunkSize <= 0) {
        // Even a delay of 0 goes through the event loop, so nothing is written before the caller
        // has returned.
        QTimer::singleShot(answer.delayMs, this, [guard, bytes, finish] {
            if (!guard)
                return;
            guard->write(bytes);
            finish();
        });
        return;
    }
    // Pieces one after another, each in a write of its own.
    auto pieces = std::make_shared<QList<QByteArray>>();
    for (qsizetype at = 0; at < bytes.size(); at += answer.chunkSize)
        pieces->append(bytes.mid(at, answer.chunkSize));
    QTimer::singleShot(answer.delayMs, this,
                       [this, guard, pieces, delay = answer.chunkDelayMs, close] {
                           writePieces(guard, pieces, delay, close);
                       });
}

// Writes one piece and schedules itself for the rest. Three pieces with a delay of 10 ms go out at
// about 0, 10 and 20 ms, and the close follows at 30 in a round that finds the list empty.
void FakeService::writePieces(QPointer<QTcpSocket> socket,
                              std::shared_ptr<QList<QByteArray>> pieces, int delayMs, bool close) {
    if (!socket)
        return;
    if (pieces->isEmpty()) {
        if (close)
            socket->disconnectFromHost();
        return;
    }
    socket->write(pieces->takeFirst());
    // Pushes the piece out now, so that it does not wait in the buffer and join the next one.
    socket->flush();
    QTimer::singleShot(delayMs, this, [this, socket, pieces, delayMs, close] {
        writePieces(socket, pieces, delayMs, close);
    });
}

void AnswerGate::open() {
    // Set before the callbacks run, so one that registers again is called at once instead of being
    // stored. The list is emptied beforehand, so a second open() releases nothing twice.
    open_ = true;
    for (const std::function<void()>& release : std::exchange(held_, {}))
        release();
}

// Runs the callback at once, inside this call, if the gate is already open; otherwise callbacks
// wait and later run in the order they were added.
void AnswerGate::whenOpen(std::function<void()> release) {
    if (open_)
        release();
    else
        held_.append(std::move(release));
}

} // namespace tesk::test
