/*
 * Gives the abstract peer interfaces their out-of-line virtual destructors, which anchor their
 * vtables here.
 */
#include "account/account_peers.h"

namespace tesk {

StoreAccounts::~StoreAccounts() = default;
SessionEndNotice::~SessionEndNotice() = default;
DeviceRegistration::~DeviceRegistration() = default;
ConnectFlow::~ConnectFlow() = default;

} // namespace tesk
