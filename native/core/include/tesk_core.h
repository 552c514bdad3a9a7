/*
 * tesk_core.h - the C interface of the tunnel core library (libcore.so, core.dll).
 *
 * Every function returns quickly: the library does its network work on loop threads of its
 * own (one per two cores, at most four), never on the caller's. Strings cross as
 * NUL-terminated UTF-8; the library copies its arguments, so the caller may free them after
 * the call. A returned string stays valid at least until the next call of
 * the same function (in practice for the life of the library) and belongs to the library.
 * A null argument counts as "".
 *
 * Options (TunnelOption) keep their value until set again and take effect at the next
 * ProxyOn. Names the library acts on:
 *   HiveIP, HivePort, Hive  the node every proxied connection goes through: a TLS connection
 *                           to HiveIP:HivePort with server name Hive. The node's certificate
 *                           is always verified against the system trust store plus NodeCA,
 *                           and its name is checked against Hive (against HiveIP when Hive is
 *                           empty). HiveIP may also be a host name. A name that cannot be
 *                           checked (OpenSSL takes no scoped IPv6 literal such as "fe80::1%eth0")
 *                           fails every connection with tls_certificate_error before anything is
 *                           sent to the node.
 *   NodeCA                  path of an extra PEM file of trusted node CA certificates.
 *   UID, Token, Device      the session's credentials, sent to the node with each CONNECT.
 *   IPv6                    "on" lets a HiveIP host name resolve to IPv6 addresses too.
 *   App, Version            name the client in the User-Agent sent to the node.
 * Stored for the system tunnel, which this build cannot create: ForceRouting, DomainRules,
 * TLSMode, DNSMode, DNSProtocol.
 *
 * What the node receives for each proxied connection (a test node checks exactly this):
 *   CONNECT <host>:<port> HTTP/1.1
 *   Host: <host>:<port>
 *   Proxy-Authorization: Basic base64(<UID>:<Token>)   (left out when both are empty)
 *   X-Device: <Device>                                 (left out when empty)
 *   User-Agent: <App>/<Version> tesk-core/<version>
 * and only a "200" answer opens the tunnel. The library offers "h2" and "http/1.1" in ALPN;
 * a node that picks "h2" gets every tunnel as a CONNECT stream (RFC 9113, 8.5: :method
 * CONNECT, :authority <host>:<port>, and the headers above in lower case) on one shared
 * connection per loop thread, and otherwise a connection of its own per tunnel as above. A
 * stream the node leaves unanswered is refused alone (RST_STREAM); the shared connection, and
 * the other tunnels on it, end only when the node does not answer a PING either.
 * The system trust store is read once per process and NodeCA again only when its content
 * changed; the node's TLS session tickets outlive ProxyOff, and a ticket is offered only to
 * the same node (address, port and name) under the same trust it was verified with.
 *
 * The local proxy (ProxyOn) listens on 127.0.0.1 only, port 9876; the environment variable
 * TESK_CORE_PROXY_PORT, read at each ProxyOn, moves it to another port (tests). It serves
 * "CONNECT host:port" (answered "HTTP/1.1 200 Connection established", then relayed both
 * ways) and absolute-form requests ("GET http://host/path HTTP/1.1"), which are sent on in
 * origin form through a tunnel to host. Anything else gets "400 Bad Request".
 *
 * A request the proxy cannot carry gets an answer that says so, for CONNECT and absolute form
 * alike: an empty reply would tell the user nothing. Such an answer has a short text/plain
 * body, a Content-Length, "Connection: close" and a header that names the proxy as its author
 * and the error (RFC 9209), so that software can tell it from an answer of the site:
 *   Proxy-Status: tesk-core; error=<type>[; received-status=<the node's status>]
 * and is one of:
 *   502 Bad Gateway      no node is set; the node cannot be reached, its TLS or certificate
 *                        check fails, or it closes or garbles its answer; the node refuses the
 *                        tunnel (any status but 200, e.g. its own 502 for a site it cannot
 *                        reach); or, for an absolute-form request, the site closes the tunnel
 *                        before sending anything.
 *   504 Gateway Timeout  the node is not connected (TCP and TLS) within 10 s, or does not
 *                        answer the tunnel's CONNECT within 15 s once connected; or the node
 *                        answers 504 itself. TESK_CORE_NODE_CONNECT_MS and
 *                        TESK_CORE_NODE_REPLY_MS (milliseconds), read at each ProxyOn, change
 *                        the two limits (tests); the node's checks below (5 s) never take
 *                        longer than the reply limit.
 *   503 Service Unavailable  the proxy holds as many connections as its descriptors allow
 *                        (error=connection_limit_reached; see below); the node is not asked.
 * Once any byte of the site's answer has gone to the client the proxy adds nothing: a tunnel
 * that breaks after that is closed. A quick failure to reach the node (anything but a limit
 * running out) is tried once more at once, on a fresh connection, before the request is
 * refused. A client that resets its connection before the node has answered ends the request
 * at once.
 *
 * A client that ends its sending side (a half-close) still gets the whole answer: on HTTP/2
 * the end goes on to the site as END_STREAM; an HTTP/1.1 node's TLS connection is left open
 * instead, because such nodes take its end for the end of the tunnel. Once one side has
 * finished, the other may go on as long as it carries bytes, and is closed after 30 s without
 * one. A tunnel that carries nothing either way for 10 minutes is closed.
 *
 * Descriptors: the library raises the process's soft limit of open descriptors to the hard
 * limit when it is first called. The proxy then holds at most (limit - reserve) / 2 client
 * connections, the reserve being an eighth of the limit and at least 256, for the rest of the
 * process; past that it answers 503 as above, and logs once per ProxyOn that it did and why.
 * With the usual limit of 1024 that is 384 connections.
 *
 * TunnelProperty("NodeHealth") tells how the running proxy's node answers; read it from any
 * thread. The answer is one of
 *   ""           not known: the proxy is off or has no node, or since the last ProxyOn the
 *                node has neither answered nor been found failing as below;
 *   "ok"         the node has answered, and has not been found failing since;
 *   "failing N"  N attempts in a row could not reach the node (N >= 2, at most 1000).
 * It becomes "failing" when a connection's immediate retry also fails, or when two connections
 * in a row run out of time; any answer of the node (a refusal too) makes it "ok" again. A site
 * the node cannot reach is no failure of the node: a tunnel the node does not answer within
 * the reply limit counts against it only when the node also fails a check within 5 s (a PING
 * on the shared HTTP/2 connection; for HTTP/1.1 a fresh connection with a request for the
 * node's state, "GET /system/state?t=<Hive>", which carries no credentials), and counts as an
 * answer when the node passes it. Connect and TLS failures count as they come. A connection the
 * client or ProxyOff ends before the verdict counts for nothing. While no connection has told
 * anything for 10 s (the proxy is idle, or only carries tunnels already open), the node is
 * checked the same way, once more at once when the check fails, so a node that dies while the
 * user is idle reads "failing 2" within about 20 s. ProxyOn and ProxyOff (and RepairNetwork)
 * start it afresh at "".
 *
 * TunnelProperty("ProxyStatus") tells whether the last ProxyOn got its port; read it from any
 * thread once ProxyOn has returned. The answer is one of
 *   ""               the proxy is off: never switched on, or since ProxyOff or RepairNetwork;
 *   "on"             the proxy listens;
 *   "failed: <why>"  the last ProxyOn could not listen (another program holds the port, e.g.
 *                    "failed: Address already in use"); nothing of the library listens then.
 */
#ifndef TESK_CORE_H
#define TESK_CORE_H

#if defined(_WIN32)
#if defined(TESK_CORE_BUILD)
#define TESK_CORE_API __declspec(dllexport)
#else
#define TESK_CORE_API __declspec(dllimport)
#endif
#else
#define TESK_CORE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Identity of the running client: app identity, device name, brand, model, OS version. */
TESK_CORE_API void TunnelInit(const char* app, const char* deviceName, const char* deviceBrand,
                              const char* deviceModel, const char* osVersion);
/* Answer for a property key; "" for an unknown key. Each distinct answer stays valid for the
 * life of the library. */
TESK_CORE_API const char* TunnelProperty(const char* key);
TESK_CORE_API void TunnelOption(const char* name, const char* value);
/* Start the loop thread; a second call does nothing. Both start the same loop. */
TESK_CORE_API void ProxyNewLoopWithoutStatus(void);
TESK_CORE_API void TunnelAndProxyNewLoopWithoutStatus(void);
/* The system tunnel is not available on every platform; where it is not, these only log. */
TESK_CORE_API void TunnelOn(void);
TESK_CORE_API void TunnelOff(void);
/* Start / stop the local proxy. Both are idempotent; ProxyOff frees the port at once. */
TESK_CORE_API void ProxyOn(void);
TESK_CORE_API void ProxyOff(void);
/* A stable identifier of this machine: lower-case hex of a keyed hash, never the raw id. */
TESK_CORE_API const char* GetDeviceID(void);
TESK_CORE_API const char* TunnelVersion(void);
/* Undo what the library changed (proxy, open connections); the options are kept. */
TESK_CORE_API void RepairNetwork(void);

/* Function types for callers that load the library at run time. */
typedef void (*TunnelInitFn)(const char*, const char*, const char*, const char*, const char*);
typedef const char* (*TunnelPropertyFn)(const char*);
typedef void (*TunnelOptionFn)(const char*, const char*);
typedef void (*TunnelVoidFn)(void);
typedef const char* (*TunnelTextFn)(void);

#ifdef __cplusplus
}
#endif

#endif /* TESK_CORE_H */
