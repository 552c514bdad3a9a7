#pragma once

#include "h2_session.h"
#include "http_message.h"
#include "node_tunnel.h"
#include "upstream.h"
#include "wakeup.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include <memory>
#include <vector>

namespace tesk::core {

// The connections to the node of one proxy period on one loop context, and how a tunnel gets
// one. A node that speaks HTTP/2 carries the tunnels as streams on a few shared connections, so
// a burst of new tunnels costs streams, not TLS handshakes; a node that does not gets a
// connection per tunnel, as HTTP/1.1 wants. Which one a node is, its first connection tells.
//
// While the first connection of a node that may speak HTTP/2 is being set up, the tunnels that
// come meanwhile wait for it rather than each opening a connection of their own; if it turns
// out HTTP/1.1, they go on with connections of their own, and if it fails, they fail with it
// (and are tried once more, like any quick failure).
//
// Everything here runs on the pool's context.
class NodePool : public std::enable_shared_from_this<NodePool> {
public:
    NodePool(asio::any_io_executor executor, std::shared_ptr<const Upstream> upstream);
    ~NodePool();
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;

    // Opens a tunnel to target through the node.
    asio::awaitable<NodeOpening> open(const http::Authority& target, OpeningControl& control);

    // Closes the shared connections at once, and what is being connected (ProxyOff).
    void close();
    // Takes no new tunnels; the shared connections end with their last stream.
    void retire();
    // Checks the node whenever nothing else has told how it answers for a while (NodeLimits'
    // watch): a PING on a shared connection, else a fresh connection, tried once more at once.
    // Until the pool is closed or retired; one pool of a period is enough.
    static asio::awaitable<void> watch(std::shared_ptr<NodePool> self);

    const asio::any_io_executor& executor() const { return executor_; }

private:
    // A shared connection being set up, and the tunnels waiting for it.
    struct Pending;

    asio::awaitable<NodeOpening> openOwn(const http::Authority& target, OpeningControl& control);
    asio::awaitable<NodeOpening> requestHttp1(std::unique_ptr<TlsStream> stream,
                                              const http::Authority& target,
                                              OpeningControl& control);
    static asio::awaitable<void> connectShared(std::shared_ptr<NodePool> self,
                                               std::shared_ptr<Pending> pending);
    std::shared_ptr<H2Session> adopt(std::unique_ptr<TlsStream> stream);
    std::shared_ptr<H2Session> sessionWithRoom();
    // A fresh connection to the node answers; cancelled by control, or by close.
    asio::awaitable<bool> nodeAnswers(OpeningControl& control);
    asio::awaitable<void> checkNode();

    asio::any_io_executor executor_;
    std::shared_ptr<const Upstream> upstream_;
    std::vector<std::shared_ptr<H2Session>> sessions_;
    std::vector<std::shared_ptr<Pending>> pending_;
    // Checks of the node under way, so that close ends them.
    std::vector<OpeningControl*> checks_;
    std::unique_ptr<asio::steady_timer> watchTimer_;
    bool closed_ = false;
    bool retired_ = false;
};

} // namespace tesk::core
