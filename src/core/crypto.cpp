/*
 * Wraps OpenSSL and Qt for encryption, padding, base64, digests and random bytes. The functions
 * keep no state between calls. Malformed input or a failing library call comes back as none, or as
 * empty bytes from the random source, so callers must check the result.
 */
#include "core/crypto.h"

#include <QCryptographicHash>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace tesk::crypto {

std::optional<QByteArray> aes256Ctr(const QByteArray& key, const QByteArray& iv,
                                    const QByteArray& data) {
    // OpenSSL takes bare pointers and reads 32 and 16 bytes whatever the arrays hold, so the
    // lengths are checked first.
    if (key.size() != 32 || iv.size() != 16)
        return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    if (!ctx)
        return std::nullopt;
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* ivBytes = reinterpret_cast<const unsigned char*>(iv.constData());
    // OpenSSL's CTR mode increments the whole 16-byte block big-endian, as stored values need.
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr, keyBytes, ivBytes) != 1)
        return std::nullopt;
    QByteArray out(data.size(), Qt::Uninitialized);
    int written = 0;
    // Empty data skips the update and gives an empty result, not none.
    if (!data.isEmpty() &&
        EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                          reinterpret_cast<const unsigned char*>(data.constData()),
                          int(data.size())) != 1)
        return std::nullopt;
    // Counter mode is a stream, so the final call adds no bytes and the output is as long as the
    // input.
    int tail = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + written,
                            &tail) != 1)
        return std::nullopt;
    out.resize(written + tail);
    return out;
}

QByteArray pkcs7Pad(const QByteArray& data) {
    // 13 bytes get three bytes of value 3; 16 bytes get sixteen of value 16, so there is always a
    // pad to remove.
    const int pad = 16 - int(data.size() % 16);
    return data + QByteArray(pad, char(pad));
}

std::optional<QByteArray> pkcs7Unpad(const QByteArray& data) {
    if (data.isEmpty() || data.size() % 16 != 0)
        return std::nullopt;
    const int pad = static_cast<unsigned char>(data.back());
    // This range also keeps the loop's start at zero or above, as the data has at least 16 bytes.
    if (pad < 1 || pad > 16)
        return std::nullopt;
    for (qsizetype i = data.size() - pad; i < data.size(); ++i) {
        if (static_cast<unsigned char>(data[i]) != pad)
            return std::nullopt;
    }
    return data.left(data.size() - pad);
}

std::optional<QByteArray> base64DecodeStrict(const QByteArray& text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    // The re-encoding below also rejects stray trailing bits: "QR==" and "QQ==" both stand for
    // "A", but only "QQ==" encodes back to itself.
    auto result = QByteArray::fromBase64Encoding(text, QByteArray::Base64Encoding |
                                                           QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    // Qt tolerates a missing final padding; the stored form always carries it.
    if (base64Encode(*result) != text)
        return std::nullopt;
    return *result;
}

QByteArray base64Encode(const QByteArray& data) {
    return data.toBase64(QByteArray::Base64Encoding);
}

QString md5Hex(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

QByteArray secureRandomBytes(int count) {
    QByteArray out(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1)
        return {};
    return out;
}

} // namespace tesk::crypto
