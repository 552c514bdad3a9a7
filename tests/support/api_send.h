#pragma once

#include "api/api_client.h"
#include "api/reply_map.h"
#include "api/sending.h"

#include "support/await_task.h"

#include <QString>
#include <QtGlobal>

#include <memory>

namespace tesk::test {

// Sends a request through the request layer and waits for its reply; a request that does not
// end within 20 s ends the run, since every check after it would only fail the same way.
inline ReplyMap send(const std::shared_ptr<ApiClient>& client, const QString& path,
                     RequestOptions options = {}) {
    auto reply = awaitTask(sendApiRequest(client, path, std::move(options)), 20000);
    if (!reply)
        qFatal("the request did not finish");
    return *reply;
}

} // namespace tesk::test
