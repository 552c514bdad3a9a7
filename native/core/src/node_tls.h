#pragma once

#include "options.h"

#include <asio/ssl/context.hpp>
#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace tesk::core {

// The application protocol a node chose on its last connection.
enum class NodeProtocol : std::uint8_t { Unknown, Http1, Http2 };

// What one node (its address, its name and the trust it was checked against) left behind for
// the next connections to it: resumption tickets and the protocol it chose. Any thread.
//
// Resuming skips the certificate chain and the node's signature, which is most of a
// handshake's cost. Every ticket here came from a handshake that verified this node's name
// against this same trust, so a resumed connection is as trusted as a fresh one.
class NodeSessions {
public:
    ~NodeSessions();

    // Hands the freshest usable ticket to ssl, if there is one; each ticket is used once.
    void resumeInto(SSL* ssl);
    // Keeps a copy of a ticket the node issued.
    void keep(const SSL_SESSION* session);

    NodeProtocol protocol() const { return protocol_.load(std::memory_order_relaxed); }
    void setProtocol(NodeProtocol protocol) {
        protocol_.store(protocol, std::memory_order_relaxed);
    }

private:
    std::mutex mutex_;
    std::deque<SSL_SESSION*> tickets_;
    std::atomic<NodeProtocol> protocol_{NodeProtocol::Unknown};
};

// How a connection to one node is checked: the trust its certificate must chain to, the name
// it must carry, and where that node's tickets go. Immutable; shared by the connections of a
// proxy period.
class NodePeer {
public:
    NodePeer(X509_STORE* trust, std::string name, std::shared_ptr<NodeSessions> sessions);
    ~NodePeer();
    NodePeer(const NodePeer&) = delete;
    NodePeer& operator=(const NodePeer&) = delete;

    // Sets ssl up to verify this node (trust, host name or address, SNI for a host name), to
    // offer both HTTP versions, and to resume an earlier session when there is a ticket.
    void prepare(SSL* ssl) const;
    // Whether ssl holds a name or an address the node's certificate must carry. OpenSSL refuses
    // some names (a scoped IPv6 literal such as "fe80::1%eth0", a name with a NUL byte) and
    // then checks no name at all, so that any trusted certificate would pass: such a
    // connection must not go ahead.
    static bool checksName(SSL* ssl);

    NodeSessions& sessions() const { return *sessions_; }

private:
    X509_STORE* trust_;
    std::string name_;
    bool nameIsAddress_ = false;
    std::shared_ptr<NodeSessions> sessions_;
};

// The process's one TLS client context for nodes. The system trust store is read once, on the
// first proxy start that has a node, the node CA file again only when its content changed, and
// a node's tickets outlive the proxy period that got them, so switching the proxy off and on
// costs no full handshake.
class NodeTls {
public:
    NodeTls();
    ~NodeTls();
    NodeTls(const NodeTls&) = delete;
    NodeTls& operator=(const NodeTls&) = delete;

    // The checks for the node of settings (which must have one). Runs on the caller's thread,
    // so loading the trust store never stalls the connections on the loop; callers serialise
    // it.
    std::shared_ptr<const NodePeer> peer(const ProxySettings& settings);

    const std::shared_ptr<asio::ssl::context>& context() const { return context_; }

private:
    static int keepSession(SSL* ssl, SSL_SESSION* session);
    X509_STORE* trustFor(const std::string& caFile);

    std::shared_ptr<asio::ssl::context> context_;
    // The system roots, read once; the trust of a period without a node CA file.
    X509_STORE* systemRoots_ = nullptr;
    // The trust built for the last node CA file, and what it was built from.
    X509_STORE* caTrust_ = nullptr;
    std::string caFile_;
    std::string caContent_;
    // Bumped whenever the trust changes: a ticket obtained under one trust is never offered
    // under another.
    std::uint64_t trustGeneration_ = 0;
    // Recent nodes first; a client switches between a handful at most.
    std::list<std::pair<std::string, std::shared_ptr<NodeSessions>>> nodes_;
};

} // namespace tesk::core
