#pragma once

#include "api/reply_map.h"
#include "api/tcp_codec.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace tesk {

class ApiClient;
struct TransportOptions;

// Connects to the address's host and port, sends one frame of `params`, waits for the reply
// until the server closes the connection (at most `timeout` from the start, or the setting
// "tcpReplyLimitSeconds" without one), closes and gives the reply's map form. A failed connect
// throws SocketError.
QCoro::Task<Json> exchangeTcpFrame(QUrl address, std::optional<std::chrono::milliseconds> timeout,
                                   Json params);

// The request core's TCP transport: address, parameters and signature as for a POST, then one
// exchange. A socket that fails, or closes without a decodable reply, is a transport failure
// ("error_9500"), never a reply.
QCoro::Task<ReplyMap> sendTcpFrame(std::shared_ptr<ApiClient> client, QString path,
                                   TransportOptions options);

} // namespace tesk
