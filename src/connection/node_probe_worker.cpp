#include "connection/node_probe_worker.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThread>

#include <asio/connect.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/ssl.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/write.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace tesk {
namespace {

using asio::ip::tcp;
using TlsStream = asio::ssl::stream<tcp::socket>;
using Strand = asio::strand<asio::io_context::executor_type>;

// The probe threads: enough for a region's handshakes to overlap, few enough to leave the
// machine to the rest of the app.
int probeThreadCount() {
    const int cores = int(std::thread::hardware_concurrency());
    return std::clamp(cores / 2, 1, 4);
}

struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using X509Pointer = std::unique_ptr<X509, X509Free>;

// Whether the answer holds its whole body by its Content-Length; an answer without one ends
// when the node closes.
bool answerComplete(std::string_view answer) {
    const std::size_t headerEnd = answer.find("\r\n\r\n");
    if (headerEnd == std::string_view::npos)
        return false;
    std::string_view head = answer.substr(0, headerEnd);
    constexpr std::string_view kName = "content-length";
    while (!head.empty()) {
        const std::size_t lineEnd = head.find('\n');
        std::string_view line = head.substr(0, lineEnd);
        head = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string_view name = line.substr(0, colon);
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
            name.remove_prefix(1);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.remove_suffix(1);
        const bool isLength =
            name.size() == kName.size() &&
            std::equal(name.begin(), name.end(), kName.begin(), [](char a, char b) {
                return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
            });
        if (!isLength)
            continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() &&
               (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
            value.remove_suffix(1);
        unsigned long long length = 0;
        const auto [end, error] =
            std::from_chars(value.data(), value.data() + value.size(), length);
        return error == std::errc() && end == value.data() + value.size() &&
               answer.size() - headerEnd - 4 >= length;
    }
    return false;
}

QString textOf(const std::error_code& ec, const char* fallback) {
    const std::string text = ec.message();
    return text.empty() ? QString::fromLatin1(fallback) : QString::fromStdString(text);
}

ProbeOutcome failed(QString text, bool addressNotAvailable = false) {
    ProbeOutcome outcome;
    outcome.error = std::move(text);
    outcome.addressNotAvailable = addressNotAvailable;
    return outcome;
}

ProbeOutcome cancelled() {
    ProbeOutcome outcome;
    outcome.cancelled = true;
    return outcome;
}

// One probe's connection: a chain of completion handlers on a strand of its own (so on one
// probe thread at a time), each holding the connection. Each phase (connect, handshake, the
// answer) has its limit; a limit that runs out, or a cancel, closes the socket, which ends the
// phase's wait.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(const Strand& strand, std::shared_ptr<asio::ssl::context> tls, ProbeExchange spec,
               std::shared_ptr<ProbeCancel> cancel, std::function<void(ProbeOutcome)> done)
        : tls_(std::move(tls)), stream_(strand, *tls_), resolver_(strand), timer_(strand),
          spec_(std::move(spec)), cancel_(std::move(cancel)), done_(std::move(done)),
          most_(std::size_t(std::max<qsizetype>(1, spec_.limits.maxAnswerBytes))) {}
    ~Connection() {
        if (cancel_)
            cancel_->onCancel({});
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void start() {
        followCancel();
        if (isCancelled())
            return finish(cancelled());
        if (!checkName())
            return finish(failed(
                QStringLiteral("The node's name cannot be checked against its certificate")));
        limit(spec_.limits.connect);
        std::error_code ec;
        const asio::ip::address literal = asio::ip::make_address(spec_.address, ec);
        auto self = shared_from_this();
        if (!ec) {
            socket().async_connect({literal, spec_.port}, [self](const std::error_code& error) {
                self->connected(error);
            });
            return;
        }
        resolver_.async_resolve(
            spec_.address, std::to_string(spec_.port), tcp::resolver::numeric_service,
            [self](const std::error_code& error, const tcp::resolver::results_type& endpoints) {
                if (error || self->isCancelled() || self->ranOut_)
                    return self->connected(error);
                asio::async_connect(self->socket(), endpoints,
                                    [self](const std::error_code& failure, const tcp::endpoint&) {
                                        self->connected(failure);
                                    });
            });
    }

private:
    tcp::socket& socket() { return stream_.next_layer(); }
    bool isCancelled() const { return cancel_ && cancel_->isCancelled(); }

    // A cancel from the GUI thread drops the connection on this thread.
    void followCancel() {
        if (!cancel_)
            return;
        std::weak_ptr<Connection> weak = weak_from_this();
        auto executor = stream_.get_executor();
        cancel_->onCancel([weak, executor] {
            asio::post(executor, [weak] {
                if (const auto self = weak.lock())
                    self->drop();
            });
        });
    }

    // The node must prove it is the host it is listed as; never relaxed. OpenSSL refuses some
    // names (a scoped IPv6 literal such as "fe80::1%eth0", a name with a NUL byte), and a
    // refused name would leave none to check, so that any trusted certificate passed: such a
    // node is not even connected to.
    bool checkName() {
        SSL* ssl = stream_.native_handle();
        const std::string& name = spec_.host.empty() ? spec_.address : spec_.host;
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        std::error_code notAddress;
        asio::ip::make_address(name, notAddress);
        const bool named = !notAddress
                               ? X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) == 1
                               : X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size()) == 1;
        if (!named) {
            ERR_clear_error();
            return false;
        }
        if (notAddress)
            SSL_set_tlsext_host_name(ssl, name.c_str());
        return true;
    }

    void drop() {
        std::error_code ignored;
        resolver_.cancel();
        socket().close(ignored);
    }

    // Starts the limit of the next phase. A phase that ended just as the previous limit ran out
    // is not dropped by it: each limit knows its phase.
    void limit(std::chrono::milliseconds span) {
        const int phase = ++phase_;
        ranOut_ = false;
        timer_.expires_after(span);
        std::weak_ptr<Connection> weak = weak_from_this();
        timer_.async_wait([weak, phase](const std::error_code& ec) {
            const auto self = weak.lock();
            if (ec || !self || self->phase_ != phase)
                return;
            self->ranOut_ = true;
            self->drop();
        });
    }

    void connected(const std::error_code& ec) {
        if (isCancelled())
            return finish(cancelled());
        if (ranOut_)
            return finish(failed(QStringLiteral("Connection timed out")));
        if (ec)
            return finish(
                failed(textOf(ec, "Connection failed"), ec == std::errc::address_not_available));
        std::error_code ignored;
        socket().set_option(tcp::no_delay(true), ignored);
        limit(spec_.limits.handshake);
        auto self = shared_from_this();
        stream_.async_handshake(asio::ssl::stream_base::client,
                                [self](const std::error_code& error) { self->encrypted(error); });
    }

    void encrypted(const std::error_code& ec) {
        if (isCancelled())
            return finish(cancelled());
        if (ranOut_)
            return finish(failed(QStringLiteral("Handshake timed out")));
        const long verify = SSL_get_verify_result(stream_.native_handle());
        if (verify != X509_V_OK)
            return finish(failed(QString::fromLatin1(X509_verify_cert_error_string(verify))));
        if (ec)
            return finish(failed(textOf(ec, "Handshake failed")));
        // The answer's limit runs from the request on.
        limit(spec_.limits.read);
        auto self = shared_from_this();
        asio::async_write(
            stream_, asio::buffer(spec_.request.constData(), std::size_t(spec_.request.size())),
            [self](const std::error_code& error, std::size_t) {
                if (error)
                    return self->answered(error);
                self->readMore();
            });
    }

    void readMore() {
        if (answer_.size() >= most_ || answerComplete(answer_))
            return answered({});
        auto self = shared_from_this();
        stream_.async_read_some(
            asio::buffer(chunk_.data(), std::min(chunk_.size(), most_ - answer_.size())),
            [self](const std::error_code& error, std::size_t got) {
                self->answer_.append(self->chunk_.data(), got);
                if (error)
                    return self->answered(error);
                self->readMore();
            });
    }

    void answered(const std::error_code& ec) {
        if (isCancelled())
            return finish(cancelled());
        if (ranOut_)
            return finish(failed(QStringLiteral("Reading the state timed out")));
        // The node closing its side is how the answer ends; only that is no failure.
        if (ec && ec != asio::error::eof && ec != asio::ssl::error::stream_truncated)
            return finish(failed(textOf(ec, "Reading the state failed")));
        ProbeOutcome outcome;
        outcome.answer = QByteArray(answer_.data(), qsizetype(answer_.size()));
        finish(std::move(outcome));
    }

    void finish(ProbeOutcome outcome) {
        timer_.cancel();
        drop();
        if (cancel_)
            cancel_->onCancel({});
        if (done_)
            std::exchange(done_, {})(std::move(outcome));
    }

    std::shared_ptr<asio::ssl::context> tls_;
    TlsStream stream_;
    tcp::resolver resolver_;
    asio::steady_timer timer_;
    ProbeExchange spec_;
    std::shared_ptr<ProbeCancel> cancel_;
    std::function<void(ProbeOutcome)> done_;
    std::size_t most_;
    std::string answer_;
    std::array<char, 16384> chunk_{};
    int phase_ = 0;
    bool ranOut_ = false;
};

// What tells an edited CA file from the one a context was built with.
std::string fileStamp(const std::string& path) {
    if (path.empty())
        return {};
    std::error_code sizeError;
    std::error_code timeError;
    const auto size = std::filesystem::file_size(path, sizeError);
    const auto time = std::filesystem::last_write_time(path, timeError);
    return std::to_string(sizeError ? 0 : size) + ':' +
           std::to_string(timeError ? 0 : time.time_since_epoch().count());
}

} // namespace

struct NodeProbeWorker::Impl {
    struct Context {
        std::string stamp;
        std::shared_ptr<asio::ssl::context> tls;
    };

    // Shared by the probe threads.
    std::mutex contextsMutex;
    std::vector<X509Pointer> systemRoots;
    bool systemRootsRead = false;
    std::map<std::string, Context> contexts;

    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    std::vector<std::unique_ptr<QThread>> threads;

    // The system's CAs as Qt reads them on every platform, the same set a Qt socket trusts.
    const std::vector<X509Pointer>& roots() {
        if (!systemRootsRead) {
            systemRootsRead = true;
            for (const QSslCertificate& certificate : QSslConfiguration::systemCaCertificates()) {
                const QByteArray der = certificate.toDer();
                const auto* data = reinterpret_cast<const unsigned char*>(der.constData());
                if (X509* parsed = d2i_X509(nullptr, &data, long(der.size())))
                    systemRoots.emplace_back(parsed);
            }
            ERR_clear_error();
        }
        return systemRoots;
    }

    // The one client context of a CA file; built by the first probe that needs it, while the
    // others wait for it.
    std::shared_ptr<asio::ssl::context> contextFor(const std::string& caFile) {
        const std::string stamp = fileStamp(caFile);
        std::lock_guard lock(contextsMutex);
        Context& slot = contexts[caFile];
        if (slot.tls && slot.stamp == stamp)
            return slot.tls;
        auto tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
        SSL_CTX* raw = tls->native_handle();
        SSL_CTX_set_min_proto_version(raw, TLS1_2_VERSION);
        // Every probe is a fresh handshake, as a node sees from any client.
        SSL_CTX_set_session_cache_mode(raw, SSL_SESS_CACHE_OFF);
        X509_STORE* store = SSL_CTX_get_cert_store(raw);
        for (const X509Pointer& root : roots())
            X509_STORE_add_cert(store, root.get());
        if (!caFile.empty()) {
            // A file that cannot be read adds nothing: its nodes then fail their check.
            std::error_code ignored;
            tls->load_verify_file(caFile, ignored);
        }
        tls->set_verify_mode(asio::ssl::verify_peer);
        ERR_clear_error();
        slot = Context{stamp, tls};
        return tls;
    }

    void start(const Strand& strand, ProbeExchange exchange, std::shared_ptr<ProbeCancel> cancel,
               std::function<void(ProbeOutcome)> done) {
        std::shared_ptr<asio::ssl::context> tls;
        try {
            tls = contextFor(exchange.caFile);
        } catch (const std::exception& error) {
            done(failed(QString::fromUtf8(error.what())));
            return;
        }
        std::make_shared<Connection>(strand, std::move(tls), std::move(exchange), std::move(cancel),
                                     std::move(done))
            ->start();
    }
};

NodeProbeWorker::NodeProbeWorker() : d(std::make_unique<Impl>()) {
    for (int i = 0; i < probeThreadCount(); ++i) {
        auto& thread =
            d->threads.emplace_back(QThread::create([impl = d.get()] { impl->io.run(); }));
        thread->setObjectName(QStringLiteral("tesk-probes"));
        thread->start();
    }
}

NodeProbeWorker::~NodeProbeWorker() {
    stop();
}

void NodeProbeWorker::start(ProbeExchange exchange, std::shared_ptr<ProbeCancel> cancel,
                            std::function<void(ProbeOutcome)> done) {
    Strand strand = asio::make_strand(d->io);
    asio::post(strand, [impl = d.get(), strand, exchange = std::move(exchange),
                        cancel = std::move(cancel), done = std::move(done)]() mutable {
        impl->start(strand, std::move(exchange), std::move(cancel), std::move(done));
    });
}

void NodeProbeWorker::stop() {
    if (d->threads.empty())
        return;
    d->io.stop();
    for (const auto& thread : d->threads)
        thread->wait();
    d->threads.clear();
}

} // namespace tesk
