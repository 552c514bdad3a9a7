// Feeds the secure store's decoding with what lies on the disk. An even first byte makes the
// rest one stored value (base64 IV and ciphertext), decrypted with and without padding; an odd
// one makes it the whole store file, checked for its key and read entry by entry as at start.
// A value that decrypts encrypts and decrypts back to itself.

#include "core/secure_store.h"
#include "fuzzing.h"
#include "platform/file_protected_store.h"

#include <QDir>
#include <QFile>

namespace {

using tesk::fuzz::check;
using tesk::fuzz::finish;

void decodeValue(const QString& stored) {
    for (const QString& padding : {QStringLiteral("PKCS7"), QString()}) {
        const std::optional<QString> plain = tesk::tryDecryptStoredText(stored, padding);
        check(tesk::decryptStoredText(stored, padding) == plain.value_or(QString()));
        if (plain && padding == QLatin1String("PKCS7"))
            check(tesk::tryDecryptStoredText(tesk::encryptStoredText(*plain)) == plain);
    }
}

void readStoreFile(const QByteArray& file) {
    const QString folder = QDir::home().filePath(QStringLiteral("store"));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/store.json");
    {
        QFile out(path);
        check(out.open(QIODevice::WriteOnly));
        out.write(file);
    }
    auto files = std::make_shared<tesk::platform::FileProtectedStore>(path);
    auto store = std::make_shared<tesk::SecureStore>(files, QStringLiteral("fuzz"),
                                                     tesk::SecureStore::KeyCheck::BeforeFirstUse);
    finish(store->ready());
    QStringList keys;
    try {
        keys = finish(files->keys());
    } catch (const tesk::platform::StoreError&) {
        return;
    }
    for (const QString& key : keys.mid(0, 32)) {
        const std::optional<QString> value = finish(tesk::secureRead(key, store, 0));
        const std::optional<tesk::Json> json = finish(tesk::secureReadJson(key, store));
        check(!json || (value && !value->isEmpty()));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    tesk::fuzz::startApplication<QCoreApplication>(argc, argv);
    check(tesk::appKey().size() == 32);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (data[0] % 2 == 0)
        decodeValue(QString::fromUtf8(rest));
    else
        readStoreFile(rest);
    return 0;
}
