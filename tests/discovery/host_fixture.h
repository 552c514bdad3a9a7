#pragma once

#include "api/api_client.h"
#include "api/host_lists.h"
#include "connection/app_context.h"
#include "core/app_globals.h"
#include "core/clock.h"
#include "core/crypto.h"
#include "core/preference_store.h"
#include "core/remote_switches.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/settings.h"

#include "support/await_task.h"
#include "support/base_services.h"
#include "support/memory_protected_store.h"
#include "support/process_state.h"

#include <QString>
#include <QTest>

#include <memory>

namespace tesk::test {

// A fresh host layer for each test: an in-memory secure store, an ApiClient in the registry,
// empty lists and flags, the built-in settings, no hooks.
struct HostFixture : BaseServices {
    void setUp() {
        registerBaseServices(false);
        internetTestSettings() = InternetTestSettings();
    }

    void tearDown() { resetProcessState(); }

    // Waits until the secure store holds `key`.
    bool waitStored(const QString& key, int limitMs = 5000) {
        return QTest::qWaitFor([&] { return memory->entries.contains(key); }, limitMs);
    }
};

// A backup-page block as the service writes it: base64 IV, then base64 of the AES-256-CTR
// ciphertext of the text without padding, under the app key.
inline QString needleBlock(const QString& plain, QByteArray iv = {}) {
    if (iv.isEmpty())
        iv = crypto::secureRandomBytes(16);
    const QByteArray cipher = crypto::aes256Ctr(appKey(), iv, plain.toUtf8()).value();
    return QString::fromLatin1(iv.toBase64() + cipher.toBase64());
}

} // namespace tesk::test
