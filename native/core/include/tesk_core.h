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
 *                           empty). HiveIP may also be a host name.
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
 * and only a "200" answer opens the tunnel.
 *
 * The local proxy (ProxyOn) listens on 127.0.0.1 only, port 9876; the environment variable
 * TESK_CORE_PROXY_PORT, read at each ProxyOn, moves it to another port (tests). It serves
 * "CONNECT host:port" (answered "HTTP/1.1 200 Connection established", then relayed both
 * ways) and absolute-form requests ("GET http://host/path HTTP/1.1"), which are sent on in
 * origin form through a tunnel to host. Anything else gets "400 Bad Request". When no node is
 * set or the node fails, a CONNECT gets "502 Bad Gateway" and an absolute-form request is
 * closed without an answer: the proxy never makes up an answer that could pass for the
 * target's.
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
/* Answer for a property key; "" for an unknown key. */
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
