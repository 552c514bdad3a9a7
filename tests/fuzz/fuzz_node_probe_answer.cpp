// Feeds the node probe with what a node answers to its state request: headers, then a JSON
// body. The state read from it is a map, and the fields the probe takes from it read as texts.

#include "connection/node_probe.h"
#include "fuzzing.h"

TESK_FUZZ_APPLICATION(QCoreApplication)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray answer(reinterpret_cast<const char*>(data), qsizetype(size));
    const tesk::Json state = tesk::parseStateAnswer(answer);
    tesk::fuzz::check(state.is_object());
    for (const char* field : {"t", "delay", "tls_mode", "dns_protocol", "ip6"})
        (void)tesk::jsonTextOrEmpty(state, field).trimmed().toDouble();
    return 0;
}
