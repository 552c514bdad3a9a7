#pragma once

// A stand-in for the service on loopback: HTTP/1.1 (plain or TLS with a test CA made at run time)
// and the masked TCP frame transport, on 127.0.0.1. Tests say what it answers per path and read
// back what the client sent: every request is recorded with its method, path, query, headers
// and body bytes in the order they came, and its signature (map form for JSON bodies and
// frames, query form for GETs) is checked with the request salt and substitution table of the
// settings. Answers are compact one-line JSON without a trailing line break.
//
// Plain QtCore/QtNetwork (no Qt Test), on the thread that creates it, so a stand-alone demo
// service can run it too.

#include "core/json.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <optional>

class QTcpServer;

namespace tesk::test {

class TestCertificateAuthority;

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct RecordedRequest {
    enum class Signature { None, Map, Query };

    // "http", "https" or "tcp".
    QString transport;
    // Serial number of the connection it came on (from 1, per service).
    int connection = 0;
    // "GET", "POST"; "FRAME" for a TCP frame.
    QByteArray method;
    // The request target as received ("/path?query"); for a frame its "path".
    QByteArray target;
    // The path of the target, still percent-encoded.
    QByteArray path;
    // The query of the target without "?", as received.
    QByteArray query;
    HeaderList headers;
    // The body bytes; for a frame the unmasked frame.
    QByteArray body;
    // A frame's bytes as they came over the wire.
    QByteArray rawFrame;
    // The body or frame as JSON (null when it is none).
    Json json;
    // A frame's "domain".
    QString domain;

    Signature signature = Signature::None;
    bool signatureValid = false;

    QByteArray header(const QByteArray& name) const;
    // The parameters: the JSON body of a POST, the "data" of a frame, or the query pairs of a
    // GET (percent-decoded, in their order; a repeated key keeps its last value).
    Json params() const;
    // The query pairs as sent: (key, value) still percent-encoded, in order.
    QList<QPair<QByteArray, QByteArray>> queryPairs() const;
};

// Holds back the answers that name it until it opens, so that a test can act while a request
// is under way for as long as it needs and then let the answer go.
class AnswerGate {
public:
    bool isOpen() const { return open_; }
    // Lets the held answers go, in the order they were held, and every later one at once.
    void open();
    // Runs `release` once the gate is open: at once when it is.
    void whenOpen(std::function<void()> release);

private:
    bool open_ = false;
    QList<std::function<void()>> held_;
};

struct FakeAnswer {
    int status = 200;
    // The status phrase; empty: the usual one of the status.
    QByteArray reason;
    HeaderList headers;
    QByteArray body;
    // Waits this long before answering.
    int delayMs = 0;
    // Answers only once this gate opens (the delay counts from then).
    std::shared_ptr<AnswerGate> gate;
    // Closes the connection without answering.
    bool dropConnection = false;
    // Writes only this many bytes of the answer as it stands on the wire, then resets the
    // connection (a TCP RST, not a close); negative: the whole answer. With `resetInBody` the
    // bytes are counted from the start of the body, after the whole head.
    qsizetype resetAfterBytes = -1;
    bool resetInBody = false;
    // Writes the answer in pieces of this many bytes, `chunkDelayMs` apart (0: at once).
    int chunkSize = 0;
    int chunkDelayMs = 0;
    // HTTP: writes the head (its Content-Length the body's) and then nothing more, keeping the
    // connection open.
    bool stallAfterHead = false;

    // Compact one-line JSON, "application/json; charset=utf-8".
    static FakeAnswer json(const Json& value, int status = 200);
    static FakeAnswer text(const QByteArray& body, int status = 200,
                           const QByteArray& contentType = "text/plain; charset=utf-8");
    // No body at all.
    static FakeAnswer empty(int status = 200);
    // Takes the request and never answers nor closes: a gate that never opens holds it.
    static FakeAnswer unanswered();
    // The head of `answer` and then silence.
    static FakeAnswer headThenStall(FakeAnswer answer);
    // `body` in the chunked transfer coding, without a Content-Length, written in pieces of
    // about `pieceSize` bytes (0: all at once). Any "Transfer-Encoding" among the headers leaves
    // the length out; the body is then sent as it stands.
    static FakeAnswer chunked(const QByteArray& body, const QByteArray& contentType,
                              int pieceSize = 0);
};

using FakeHandler = std::function<FakeAnswer(const RecordedRequest&)>;

class FakeService : public QObject {
public:
    struct Options {
        bool tls = false;
        bool tcp = true;
        // TLS: the names and addresses the service's certificate is for.
        QList<QByteArray> certificateNames = {"localhost"};
        QList<QByteArray> certificateAddresses = {"127.0.0.1"};
    };

    FakeService();
    explicit FakeService(Options options, QObject* parent = nullptr);
    ~FakeService() override;

    // Listens on 127.0.0.1 (ports chosen by the system). False when it cannot.
    bool start();

    quint16 httpPort() const;
    quint16 tcpPort() const;
    // "http://127.0.0.1:PORT", or with TLS "https://localhost:PORT".
    QString baseUrl() const;
    // "vel://127.0.0.1:PORT", the address of a TCP host.
    QString tcpHost() const;
    // TLS: the PEM of the CA that signed the service's certificate (for "localhost" and
    // 127.0.0.1).
    QByteArray caCertificatePem() const;

    // Answers requests to `path` (without query), or to `path` "?cmd=" command for the legacy
    // dispatch paths, which is tried first. A frame's "path" is matched the same way.
    void handle(const QString& path, FakeHandler handler);
    void answer(const QString& path, FakeAnswer answer);
    // Answers every request no handler takes; without one, 404 with an empty body.
    void setFallback(FakeHandler handler);

    QList<RecordedRequest> requests() const { return requests_; }
    QList<RecordedRequest> requestsTo(const QString& path) const;
    void clearRequests() { requests_.clear(); }
    int connectionCount() const { return connections_; }
    // The connections still open on the service's side (a client that closed its end is gone
    // once the service has seen it).
    int openConnections() const;

    // The service side of the two signature forms, with the settings' salt and table.
    static bool verifyMapSignature(const Json& params);
    static bool verifyQuerySignature(const QByteArray& target);

private:
    struct HttpConnection;
    struct FrameConnection;

    void acceptHttp();
    void acceptFrame();
    void readHttp(const std::shared_ptr<HttpConnection>& connection);
    void readFrame(const std::shared_ptr<FrameConnection>& connection);
    FakeAnswer dispatch(const RecordedRequest& request) const;
    void deliver(QTcpSocket* socket, FakeAnswer answer, const QByteArray& bytes, bool close);
    void writePieces(QPointer<QTcpSocket> socket, std::shared_ptr<QList<QByteArray>> pieces,
                     int delayMs, bool close);

    Options options_;
    QTcpServer* http_ = nullptr;
    QTcpServer* tcp_ = nullptr;
    std::unique_ptr<TestCertificateAuthority> authority_;
    QByteArray certificatePem_;
    QByteArray keyPem_;
    QList<QPair<QString, FakeHandler>> handlers_;
    FakeHandler fallback_;
    QList<RecordedRequest> requests_;
    int connections_ = 0;
    QList<QPointer<QTcpSocket>> sockets_;
};

// A started service of HTTP alone (no TLS, no TCP frames); none when it could not start.
std::unique_ptr<FakeService> startHttpService();

// The pieces the service side shares with tests that check a signature by hand.
namespace signing {
// The map's entries sorted by key (code-unit order) as compact JSON.
QByteArray sortedJsonText(const Json& map);
// The substitution table of the settings applied to `text`.
QByteArray substitute(QByteArray text);
QByteArray md5Hex(const QByteArray& bytes);
} // namespace signing

// The reply mask of the TCP transport (what a server writes for `plain`), and the request mask
// undone.
QByteArray maskFrameReply(const QByteArray& plain);
QByteArray unmaskFrameRequest(const QByteArray& wire);

} // namespace tesk::test

// Data-driven tests pass answers in their tables.
Q_DECLARE_METATYPE(tesk::test::FakeAnswer)
