/*
 * Checks the cipher, digest, padding, decoding and random helpers against published vectors and
 * hand-made edge cases. The functions under test are called directly and the tests share no state,
 * so they can run in any order. Where many inputs meet the same check, a `_data` method fills a
 * table and the method of the same name runs once for each row.
 */
#include "core/crypto.h"

#include "support/test_main.h"

#include <QTest>

using namespace tesk;

class CryptoTest : public QObject {
    Q_OBJECT
private slots:
    void aesCtrNistVector() {
        // NIST SP 800-38A, F.5.5 CTR-AES256.Encrypt.
        const QByteArray key =
            QByteArray::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
        const QByteArray counter = QByteArray::fromHex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
        const QByteArray plain = QByteArray::fromHex("6bc1bee22e409f96e93d7e117393172a"
                                                     "ae2d8a571e03ac9c9eb76fac45af8e51"
                                                     "30c81c46a35ce411e5fbc1191a0a52ef"
                                                     "f69f2445df4f9b17ad2b417be66c3710");
        const QByteArray cipher = QByteArray::fromHex("601ec313775789a5b7a7f504bbf3d228"
                                                      "f443e3ca4d62b59aca84e990cacaf5c5"
                                                      "2b0930daa23de94ce87017ba2d84988d"
                                                      "dfc9c58db67aada613c2dd08457941a6");
        // Counter mode XORs the data with a keystream, so the same call decrypts: feeding the
        // cipher text back with the same key and counter must give the plain text.
        QCOMPARE(crypto::aes256Ctr(key, counter, plain).value().toHex(), cipher.toHex());
        QCOMPARE(crypto::aes256Ctr(key, counter, cipher).value().toHex(), plain.toHex());
    }

    void aesCtrCounterCarriesAcrossAll128Bits() {
        // The counter is one 128-bit number: after ff..ff comes 00..00, not a wrap of the low
        // 64 bits alone.
        const QByteArray key(32, '\x11');
        const QByteArray zeros(16, '\0');
        const auto wrapped =
            crypto::aes256Ctr(key, QByteArray(16, '\xff'), QByteArray(32, '\0')).value();
        // Encrypting zeros yields the bare keystream, so blocks can be compared directly. The
        // second block made from counter ff..ff must equal the first block made from counter
        // 00..00.
        const auto atZero = crypto::aes256Ctr(key, zeros, zeros).value();
        QCOMPARE(wrapped.mid(16).toHex(), atZero.toHex());
        // And a carry out of the low half reaches the high half.
        const QByteArray lowFull = QByteArray::fromHex("0000000000000000ffffffffffffffff");
        const QByteArray carried = QByteArray::fromHex("00000000000000010000000000000000");
        QCOMPARE(crypto::aes256Ctr(key, lowFull, QByteArray(32, '\0')).value().mid(16).toHex(),
                 crypto::aes256Ctr(key, carried, zeros).value().toHex());
    }

    void aesCtrRejectsBadSizes() {
        // Each call has one wrong size, a 31-byte key or a 15-byte counter, with the other one
        // right, so both checks are tried separately. One byte of data is no fault in counter
        // mode.
        QVERIFY(!crypto::aes256Ctr(QByteArray(31, 'k'), QByteArray(16, 'i'), "x"));
        QVERIFY(!crypto::aes256Ctr(QByteArray(32, 'k'), QByteArray(15, 'i'), "x"));
    }

    void md5RfcVectors_data() {
        QTest::addColumn<QByteArray>("input");
        // Qt Test stores a string literal streamed into a row as a QString, so this column needs
        // that type.
        QTest::addColumn<QString>("digest");
        // RFC 1321, appendix A.5.
        QTest::newRow("empty") << QByteArray("") << "d41d8cd98f00b204e9800998ecf8427e";
        QTest::newRow("a") << QByteArray("a") << "0cc175b9c0f1b6a831c399e269772661";
        QTest::newRow("abc") << QByteArray("abc") << "900150983cd24fb0d6963f7d28e17f72";
        QTest::newRow("message digest")
            << QByteArray("message digest") << "f96b697d7cb7938d525a2f31aaf161d0";
        QTest::newRow("alphabet") << QByteArray("abcdefghijklmnopqrstuvwxyz")
                                  << "c3fcd3d76192e4007dfb496cca67e13b";
        QTest::newRow("alphanumeric")
            << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
            << "d174ab98d277d9f5a5611c2c9f419d9f";
        QTest::newRow("digits") << QByteArray("1234567890123456789012345678901234567890"
                                              "1234567890123456789012345678901234567890")
                                << "57edf4a22be3c955ac49da2e2107b67a";
    }
    void md5RfcVectors() {
        QFETCH(QByteArray, input);
        QFETCH(QString, digest);
        QCOMPARE(crypto::md5Hex(input), digest);
    }

    void pkcs7_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("paddedSize");
        QTest::newRow("empty gets a full block") << QByteArray() << 16;
        QTest::newRow("one byte") << QByteArray("a") << 16;
        QTest::newRow("fifteen") << QByteArray(15, 'a') << 16;
        // Padding is added even when the input already fills its block, 16 bytes becoming 32, so
        // that the last byte can be read as the pad length without exception.
        QTest::newRow("a full block gets another") << QByteArray(16, 'a') << 32;
    }
    void pkcs7() {
        QFETCH(QByteArray, input);
        QFETCH(int, paddedSize);
        const QByteArray padded = crypto::pkcs7Pad(input);
        QCOMPARE(padded.size(), paddedSize);
        QCOMPARE(crypto::pkcs7Unpad(padded).value(), input);
    }

    void pkcs7UnpadChecksEveryPadByte_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("empty") << QByteArray();
        // The last byte, 1, would be a valid pad length, so only the check on the total size can
        // reject this row.
        QTest::newRow("not a block multiple") << QByteArray(15, '\x01');
        QTest::newRow("pad zero") << QByteArray(15, 'a') + QByteArray(1, '\0');
        // 0x11 is 17, one more than a block can hold.
        QTest::newRow("pad above 16") << QByteArray(15, 'a') + QByteArray(1, '\x11');
        // The last byte claims four pad bytes, but the second of those four is 3. Looking at the
        // last byte alone would accept this and cut the text to 12 bytes.
        QTest::newRow("one inner pad byte wrong")
            << QByteArray(12, 'a') + QByteArray("\x04\x03\x04\x04", 4);
    }
    void pkcs7UnpadChecksEveryPadByte() {
        QFETCH(QByteArray, input);
        QVERIFY(!crypto::pkcs7Unpad(input));
    }

    void base64Strict_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("padded") << QByteArray("YWI=") << true;
        QTest::newRow("empty") << QByteArray("") << true;
        QTest::newRow("missing padding") << QByteArray("YWI") << false;
        QTest::newRow("blank inside") << QByteArray("YW I=") << false;
        QTest::newRow("url alphabet") << QByteArray("-_8=") << false;
        QTest::newRow("not base64") << QByteArray("%%%%") << false;
        // Two bytes need 16 bits, while three base64 characters carry 18, so the last two must be
        // zero. `I` is 8, binary 001000, and passes; `J` is 9, binary 001001, and leaves a stray
        // bit that a lenient decoder would drop, giving `ab` for both texts.
        QTest::newRow("non-canonical tail bits") << QByteArray("YWJ=") << false;
    }
    void base64Strict() {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QCOMPARE(crypto::base64DecodeStrict(text).has_value(), valid);
    }

    void randomBytesDiffer() {
        const QByteArray a = crypto::secureRandomBytes(16);
        const QByteArray b = crypto::secureRandomBytes(16);
        QCOMPARE(a.size(), 16);
        // Two honest 16-byte draws are equal with a chance of 1 in 2^128, so a match means the
        // source repeats itself.
        QVERIFY(a != b);
    }
};

TESK_TEST(CryptoTest)
#include "tst_crypto.moc"
