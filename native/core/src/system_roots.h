#pragma once

#include <openssl/ssl.h>

#include <string>

namespace tesk::core {

// Adds the system's trusted root certificates to ctx: OpenSSL's default locations on Linux,
// the "ROOT" certificate store on Windows (which OpenSSL's defaults do not reach). Returns an
// error text, or "" on success.
std::string addSystemRoots(SSL_CTX* ctx);

} // namespace tesk::core
