// Feeds the incoming links with the text the desktop hands over (the link that started the
// client, or one a second start passes on). The first byte says whether it came with the start
// (bit 0); the rest is the link. A link that parses is turned into screen changes on a
// recording navigator, as under a running root.

#include "app/links.h"
#include "fuzzing.h"
#include "support/recording_navigator.h"

#include <QApplication>
#include <QWidget>

namespace {

QWidget* root = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    tesk::fuzz::startApplication<QApplication>(argc, argv);
    root = new QWidget;
    tesk::setNavigatorContext(root);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::optional<QUrl> link = tesk::parseLinkText(tesk::fuzz::textOf(data + 1, size - 1));
    if (!link)
        return 0;
    tesk::test::RecordingNavigator navigator;
    tesk::setNavigator(&navigator);
    tesk::fuzz::finish(tesk::handleIncomingLink(*link, data[0] & 1));
    tesk::setNavigator(nullptr);
    for (const auto& move : navigator.moves)
        (void)move.first.toUtf8();
    return 0;
}
