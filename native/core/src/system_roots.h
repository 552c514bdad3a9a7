#pragma once

#include <openssl/x509_vfy.h>

#include <string>

namespace tesk::core {

// Adds the system's trusted root certificates to store: OpenSSL's default locations on Linux,
// the "ROOT" certificate store on Windows (which OpenSSL's defaults do not reach). Returns an
// error text, or "" on success. Reading them is the costly part of setting up TLS; do it once.
std::string addSystemRoots(X509_STORE* store);

// A new store (the caller's to free) that trusts what roots, filled by addSystemRoots, trusts,
// without reading the system's store again.
X509_STORE* copyRoots(X509_STORE* roots);

} // namespace tesk::core
