#include "system_roots.h"

#if defined(_WIN32)
// wincrypt.h defines names OpenSSL also uses; OpenSSL's headers must come after it.
#include <wincrypt.h>
#include <windows.h>
#endif

#include <openssl/err.h>
#include <openssl/x509.h>

namespace tesk::core {

std::string addSystemRoots(SSL_CTX* ctx) {
#if defined(_WIN32)
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    if (!store)
        return "the ROOT certificate store could not be opened";
    X509_STORE* trusted = SSL_CTX_get_cert_store(ctx);
    PCCERT_CONTEXT cert = nullptr;
    while ((cert = CertEnumCertificatesInStore(store, cert)) != nullptr) {
        const unsigned char* data = cert->pbCertEncoded;
        if (X509* x509 = d2i_X509(nullptr, &data, static_cast<long>(cert->cbCertEncoded))) {
            X509_STORE_add_cert(trusted, x509);
            X509_free(x509);
        }
    }
    CertCloseStore(store, 0);
    ERR_clear_error();
    return {};
#else
    if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
        const unsigned long code = ERR_get_error();
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        ERR_clear_error();
        return text;
    }
    return {};
#endif
}

} // namespace tesk::core
