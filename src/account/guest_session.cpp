#include "account/guest_session.h"

#include "account/account_api.h"

#include "api/api_client.h"
#include "api/api_errors.h"
#include "api/sending.h"
#include "connection/app_context.h"
#include "connection/native_binding.h"
#include "core/app_globals.h"
#include "core/async.h"
#include "core/device_identity.h"
#include "core/flags.h"
#include "core/json.h"
#include "core/localisation.h"
#include "core/preference_store.h"
#include "core/remote_switches.h"
#include "core/service_registry.h"
#include "core/stored_keys.h"

#include <QPointer>

namespace tesk {
namespace {

bool remoteFlag(const char* key) {
    return parseFlag(remoteConfigValue(key).value_or(QString()));
}

std::string lowered(const QString& text) {
    return toStd(text.toLower());
}

} // namespace

GuestSwitches readGuestSwitches() {
    GuestSwitches switches;
    switches.guestOn = remoteFlag("guest_mode_status");
    switches.repeatAllowed = remoteFlag("guest_mode_repeat_status");
    try {
        switches.usedBefore = currentPreferences()->getBoolPreference(keys::guest).value_or(false);
    } catch (const PreferenceTypeError&) {
        switches.usedBefore = false;
    }
    return switches;
}

void markGuestTrialUsed() {
    detach(currentPreferences()->setPreference(keys::guest, true));
}

QCoro::Task<User> requestGuestUser(std::shared_ptr<ApiClient> client) {
    std::shared_ptr<AppContext> context = registry().get<AppContext>();
    if (context && (context->nativeSecurityVersion().isEmpty() || context->nativeSign().isEmpty()))
        co_await loadNativeSecurityProperties(*context);
    const QString securityVersion = context ? context->nativeSecurityVersion() : QString();
    const QString sign = context ? context->nativeSign() : QString();
    const DeviceIdentity& device = deviceIdentity();

    RequestOptions options;
    options.method = QStringLiteral("post");
    // The service checks the native library's sign; the request layer's would replace it.
    options.sign = false;
    options.params = Json{{"security_version", toStd(securityVersion)},
                          {"device_name", lowered(device.deviceName)},
                          {"device_brand", lowered(device.deviceBrand)},
                          {"device_model", lowered(device.coreDeviceModel)},
                          {"device_os_version", lowered(appGlobals().osVersionText())},
                          {"sign", toStd(sign)}};
    const ReplyMap reply =
        co_await sendApiRequest(client, QStringLiteral("/api/v3/guest/get"), std::move(options));
    const Json data = replyDataOrThrow(reply);
    if (jsonString(data, "status") != QLatin1String("ok")) {
        throw ServerReasonException(jsonText(data, "reason"));
    }
    co_return parseGuestAnswer(data);
}

QCoro::Task<> signInAsGuest(UserModel* model, ErrorCallback onError, std::function<void()> onDone) {
    QPointer<UserModel> self(model);
    try {
        User user = co_await requestGuestUser(accountClient());
        if (!self)
            co_return;
        self->setUser(user);
        co_await self->saveUser(user);
        if (!self)
            co_return;
        if (onDone)
            onDone();
        self->notifyListeners();
    } catch (...) {
        if (self)
            self->handleUserError(std::current_exception(), onError, false);
    }
}

QString GuestRefusal::text() const {
    return textKey ? translate(*textKey) : message;
}

GuestRefusal guestRefusalFor(const QString& message) {
    GuestRefusal refusal;
    refusal.message = message;
    if (message == QLatin1String("not connect redis") ||
        message == QLatin1String("not found pid") || message == QLatin1String("record not found"))
        refusal.textKey = QStringLiteral("guest_mode_off_msg");
    else if (message == QLatin1String("invalid client ip") ||
             message == QLatin1String("invalid request"))
        refusal.textKey = QStringLiteral("guest_mode_limit_reached");
    else if (message == QLatin1String("over limit guest")) {
        refusal.textKey = QStringLiteral("guest_mode_limit_reached");
        refusal.marksUsed = true;
    }
    return refusal;
}

} // namespace tesk
