// Feeds the backup-page extractor with a public page's text, as the host discovery reads it:
// marked blocks are cut out, cleaned of markup, references and escapes, decrypted and split into
// hosts. Whatever it gives must be usable host addresses, each once.

#include "api/backup_pages.h"
#include "api/host_lists.h"
#include "fuzzing.h"

#include <QSet>

TESK_FUZZ_APPLICATION(QCoreApplication)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QStringList hosts = tesk::extractNeedleHosts(tesk::fuzz::textOf(data, size));
    QSet<QString> seen;
    for (const QString& host : hosts) {
        tesk::fuzz::check(tesk::isUsableHostAddress(host));
        tesk::fuzz::check(!seen.contains(host));
        seen.insert(host);
    }
    return 0;
}
