#include "system_roots.h"

#if defined(_WIN32)
// wincrypt.h defines names OpenSSL also uses; OpenSSL's headers must come after it.
#include <wincrypt.h>
#include <windows.h>
#endif

#include <openssl/err.h>
#include <openssl/x509.h>

#include <cstdlib>

namespace tesk::core {

std::string addSystemRoots(X509_STORE* store) {
#if defined(_WIN32)
    HCERTSTORE system = CertOpenSystemStoreW(0, L"ROOT");
    if (!system)
        return "the ROOT certificate store could not be opened";
    PCCERT_CONTEXT cert = nullptr;
    while ((cert = CertEnumCertificatesInStore(system, cert)) != nullptr) {
        const unsigned char* data = cert->pbCertEncoded;
        if (X509* x509 = d2i_X509(nullptr, &data, static_cast<long>(cert->cbCertEncoded))) {
            X509_STORE_add_cert(store, x509);
            X509_free(x509);
        }
    }
    CertCloseStore(system, 0);
    ERR_clear_error();
    return {};
#else
    if (X509_STORE_set_default_paths(store) != 1) {
        const unsigned long code = ERR_get_error();
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        ERR_clear_error();
        return text;
    }
    return {};
#endif
}

X509_STORE* copyRoots(X509_STORE* roots) {
    X509_STORE* copy = X509_STORE_new();
    if (!copy)
        return nullptr;
    // Verification on the loop threads may add certificates to roots (from the directory
    // below) while this runs.
    X509_STORE_lock(roots);
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(roots);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
        if (X509* cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i)))
            X509_STORE_add_cert(copy, cert);
    }
    X509_STORE_unlock(roots);
#if !defined(_WIN32)
    // The hashed directory of the default locations is read lazily, one certificate when a
    // chain needs it, so the copy gets the directory itself rather than what was read of it.
    const char* dir = std::getenv(X509_get_default_cert_dir_env());
    if (X509_LOOKUP* lookup = X509_STORE_add_lookup(copy, X509_LOOKUP_hash_dir()))
        X509_LOOKUP_add_dir(lookup, dir ? dir : X509_get_default_cert_dir(), X509_FILETYPE_PEM);
#endif
    ERR_clear_error();
    return copy;
}

} // namespace tesk::core
