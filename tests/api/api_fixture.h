/*
 * Gives the request tests a known starting point and small readers for the error part of a reply.
 * The reset changes process-wide objects in place, so tests that use it cannot run side by side in
 * one process and should call it before they set up their own values.
 */
#pragma once

#include "support/await_task.h"
#include "support/fake_service.h"

#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/reply_map.h"
#include "core/app_globals.h"
#include "core/clock.h"
#include "core/crypto.h"
#include "core/device_identity.h"
#include "core/preference_store.h"
#include "core/remote_switches.h"
#include "core/settings.h"

#include <QCryptographicHash>
#include <QTcpServer>

#include <memory>

namespace tesk::test {

// A clean request layer pointed at `host`: the host chosen and active, API version "3", a fixed
// device identifier, no remote configuration, no clipboard attribution, no custom host.
inline void resetRequestLayer(const QString& host = {}) {
    auto& environment = apiEnvironment();
    environment.reset();
    environment.setChosenHost(host);
    environment.setHostChosen(!host.isEmpty());
    // Without a host the active list stays as reset() left it, and the host counts as not chosen.
    if (!host.isEmpty())
        environment.activeHosts = {host};
    // Comes after the host values are set, because the mode is worked out from them.
    environment.recomputeApiMode();
    deviceIdentity().deviceId = QStringLiteral("test-device-0001");
    appGlobals().remoteConfig = Json::object();
    appGlobals().currentLanguage = QStringLiteral("en");
    preferenceStoreInstance()->replaceAll(Json::object());
    remoteConfigState().configurationUsed = false;
    Clock::reset();
}

inline QByteArray md5(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// A loopback port where nothing listens.
inline quint16 closedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    // Port 0 lets the system pick a free one. It has to be read before close(), since a closed
    // server reports port 0.
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

inline QString errorCodeOf(const ReplyMap& reply) {
    const Json& error = reply.error();
    // The order of these checks matters: looking up a missing key in a const Json is undefined,
    // and get() throws for a code that is not text. Such replies give an empty string.
    if (!error.is_object() || !error.contains("error_code") || !error["error_code"].is_string())
        return {};
    return QString::fromStdString(error["error_code"].get<std::string>());
}

inline QString reasonOf(const ReplyMap& reply) {
    return jsonString(reply.error(), "reason");
}

} // namespace tesk::test
