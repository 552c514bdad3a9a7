#include "node_tls.h"

#include "log.h"
#include "system_roots.h"

#include <asio/ip/address.hpp>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

namespace tesk::core {
namespace {

// Enough tickets for a page's burst of connections; each holds the node's certificate.
constexpr std::size_t kMaxTickets = 256;
// A client switches between a handful of nodes; older ones lose their tickets.
constexpr std::size_t kMaxNodes = 8;
// ALPN, most wanted first: one HTTP/2 connection carries every tunnel as a stream.
constexpr unsigned char kProtocols[] = "\x02h2\x08http/1.1";

void freeSessionsSlot(void*, void* slot, CRYPTO_EX_DATA*, int, long, void*) {
    delete static_cast<std::shared_ptr<NodeSessions>*>(slot);
}

// Where an SSL finds the tickets of its node: the slot holds a reference of its own, so the
// tickets outlive any connection that may still add one.
int sessionsIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, &freeSessionsSlot);
    return index;
}

bool isAddress(const std::string& name) {
    std::error_code ec;
    asio::ip::make_address(name, ec);
    return !ec;
}

// Adds every certificate of a PEM text to store; the number added.
int addPemCertificates(X509_STORE* store, const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio)
        return 0;
    int added = 0;
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        if (X509_STORE_add_cert(store, cert) == 1)
            ++added;
        X509_free(cert);
    }
    BIO_free(bio);
    ERR_clear_error();
    return added;
}

} // namespace

NodeSessions::~NodeSessions() {
    for (SSL_SESSION* ticket : tickets_)
        SSL_SESSION_free(ticket);
}

void NodeSessions::resumeInto(SSL* ssl) {
    const long now = static_cast<long>(std::time(nullptr));
    std::lock_guard lock(mutex_);
    while (!tickets_.empty()) {
        SSL_SESSION* ticket = tickets_.back();
        tickets_.pop_back();
        const bool fresh = SSL_SESSION_get_time(ticket) + SSL_SESSION_get_timeout(ticket) > now;
        const bool resumable = fresh && SSL_set_session(ssl, ticket) == 1;
        SSL_SESSION_free(ticket);
        if (resumable)
            return;
    }
}

void NodeSessions::keep(const SSL_SESSION* session) {
    // A copy: OpenSSL marks the connection's own session object unusable when the connection
    // ends without a TLS close, which relayed connections routinely do; the ticket itself
    // stays good.
    SSL_SESSION* copy = SSL_SESSION_dup(session);
    if (!copy)
        return;
    std::lock_guard lock(mutex_);
    if (tickets_.size() >= kMaxTickets) {
        SSL_SESSION_free(tickets_.front());
        tickets_.pop_front();
    }
    tickets_.push_back(copy);
}

NodePeer::NodePeer(X509_STORE* trust, std::string name, std::shared_ptr<NodeSessions> sessions)
    : trust_(trust), name_(std::move(name)), nameIsAddress_(isAddress(name_)),
      sessions_(std::move(sessions)) {
    X509_STORE_up_ref(trust_);
}

NodePeer::~NodePeer() {
    X509_STORE_free(trust_);
}

void NodePeer::prepare(SSL* ssl) const {
    SSL_set1_verify_cert_store(ssl, trust_);
    // Asio asks OpenSSL to free its record buffers whenever they are idle; a relay is never
    // idle for long, and allocating them again for every record costs throughput.
    SSL_clear_mode(ssl, SSL_MODE_RELEASE_BUFFERS);
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // A name OpenSSL refuses leaves none set; checksName tells, and the connection stops there.
    const int named = nameIsAddress_
                          ? X509_VERIFY_PARAM_set1_ip_asc(param, name_.c_str())
                          : X509_VERIFY_PARAM_set1_host(param, name_.c_str(), name_.size());
    if (named != 1)
        ERR_clear_error();
    else if (!nameIsAddress_)
        SSL_set_tlsext_host_name(ssl, name_.c_str());
    SSL_set_ex_data(ssl, sessionsIndex(), new std::shared_ptr<NodeSessions>(sessions_));
    sessions_->resumeInto(ssl);
}

bool NodePeer::checksName(SSL* ssl) {
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    if (X509_VERIFY_PARAM_get0_host(param, 0))
        return true;
    char* address = X509_VERIFY_PARAM_get1_ip_asc(param);
    OPENSSL_free(address);
    return address != nullptr;
}

NodeTls::NodeTls()
    : context_(std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client)) {
    SSL_CTX* raw = context_->native_handle();
    SSL_CTX_set_min_proto_version(raw, TLS1_2_VERSION);
    // Never relaxed: a node whose certificate does not check out gets no credentials.
    SSL_CTX_set_verify(raw, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_session_cache_mode(raw, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(raw, &NodeTls::keepSession);
    SSL_CTX_set_alpn_protos(raw, kProtocols, sizeof kProtocols - 1);
}

NodeTls::~NodeTls() {
    X509_STORE_free(caTrust_);
    X509_STORE_free(systemRoots_);
}

int NodeTls::keepSession(SSL* ssl, SSL_SESSION* session) {
    auto* slot = static_cast<std::shared_ptr<NodeSessions>*>(SSL_get_ex_data(ssl, sessionsIndex()));
    // Only what a verified handshake produced may ever be resumed.
    if (!slot || SSL_get_verify_result(ssl) != X509_V_OK || !SSL_SESSION_is_resumable(session))
        return 0;
    (*slot)->keep(session);
    return 0;
}

std::shared_ptr<const NodePeer> NodeTls::peer(const ProxySettings& settings) {
    X509_STORE* trust = trustFor(settings.nodeCaFile);
    std::string name = settings.nodeName.empty() ? settings.nodeAddress : settings.nodeName;
    const std::string key = std::to_string(trustGeneration_) + '\n' + settings.nodeAddress + '\n' +
                            std::to_string(settings.nodePort) + '\n' + name;
    auto it = nodes_.begin();
    while (it != nodes_.end() && it->first != key)
        ++it;
    if (it == nodes_.end()) {
        nodes_.emplace_front(key, std::make_shared<NodeSessions>());
        if (nodes_.size() > kMaxNodes)
            nodes_.pop_back();
    } else {
        nodes_.splice(nodes_.begin(), nodes_, it);
    }
    return std::make_shared<NodePeer>(trust, std::move(name), nodes_.front().second);
}

X509_STORE* NodeTls::trustFor(const std::string& caFile) {
    if (!systemRoots_) {
        systemRoots_ = X509_STORE_new();
        if (const std::string failure = addSystemRoots(systemRoots_); !failure.empty())
            logLine("the system trust store could not be loaded: " + failure);
    }
    if (caFile.empty()) {
        if (caTrust_) {
            X509_STORE_free(caTrust_);
            caTrust_ = nullptr;
            caFile_.clear();
            caContent_.clear();
            ++trustGeneration_;
        }
        return systemRoots_;
    }

    // Small, and read at each start: a file replaced under the same name counts as changed.
    std::string content;
    std::string failure;
    if (std::ifstream file(caFile, std::ios::binary); file) {
        content.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (file.bad())
            failure = "it could not be read";
    } else {
        failure = std::strerror(errno);
    }
    if (caTrust_ && caFile == caFile_ && content == caContent_)
        return caTrust_;

    X509_STORE* trust = copyRoots(systemRoots_);
    if (!trust)
        return systemRoots_;
    if (failure.empty() && addPemCertificates(trust, content) == 0)
        failure = "it holds no PEM certificate";
    if (!failure.empty())
        logLine("the node CA file " + caFile + " could not be loaded: " + failure);
    X509_STORE_free(caTrust_);
    caTrust_ = trust;
    caFile_ = caFile;
    caContent_ = std::move(content);
    ++trustGeneration_;
    return caTrust_;
}

} // namespace tesk::core
