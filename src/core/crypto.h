#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tesk::crypto {

// AES-256 in counter mode: the 16-byte counter block starts at `iv` and counts up as one
// 128-bit big-endian number per block. Encryption and decryption are the same operation.
// None when the key is not 32 bytes or the IV not 16.
std::optional<QByteArray> aes256Ctr(const QByteArray& key, const QByteArray& iv,
                                    const QByteArray& data);

// PKCS7 to a multiple of 16 bytes; a full block when the input already is one.
QByteArray pkcs7Pad(const QByteArray& data);
// None unless the length is a non-zero multiple of 16 and every pad byte holds the pad length.
std::optional<QByteArray> pkcs7Unpad(const QByteArray& data);

// Standard alphabet with padding, nothing else tolerated (no blanks, no missing padding).
std::optional<QByteArray> base64DecodeStrict(const QByteArray& text);
QByteArray base64Encode(const QByteArray& data);

// Lower-case hexadecimal MD5 digest of the bytes.
QString md5Hex(const QByteArray& data);

// Bytes from the operating system's secure random source; empty on failure.
QByteArray secureRandomBytes(int count);

} // namespace tesk::crypto
