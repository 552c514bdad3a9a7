// Feeds the remote menus with a configuration value: the JSON text of the side menu's regions,
// the home bar's actions or the contact menu, with line breaks the configuration may have
// turned real. The first byte picks the menu (bits 0 and 1) and the brand (bit 2). Every entry
// a menu keeps must show: the side menu keeps no hidden entry and no empty region, the other
// two only entries that open.

#include "content/remote_menus.h"
#include "fuzzing.h"

namespace {

using tesk::fuzz::check;

// Answers at once, as a host whose checks take no time: a few route names open, and links on
// the web.
class InstantHost : public tesk::MenuHost {
public:
    explicit InstantHost(bool secondBrand) : secondBrand_(secondBrand) {}
    bool usesSecondBrand() const override { return secondBrand_; }
    bool opensRoute(const QString& name) const override {
        static const QStringList routes = {QStringLiteral("home"),  QStringLiteral("account"),
                                           QStringLiteral("store"), QStringLiteral("share"),
                                           QStringLiteral("faq"),   QStringLiteral("notice")};
        return routes.contains(name);
    }
    QCoro::Task<bool> canOpenLink(QString link) override {
        co_return link.startsWith(QLatin1String("https://"));
    }

private:
    bool secondBrand_;
};

void checkShown(const tesk::MenuEntry& entry) {
    check(!entry.excluded);
    (void)tesk::menuEntryDisplayTitle(entry);
}

} // namespace

TESK_FUZZ_APPLICATION(QCoreApplication)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t pick = data[0];
    const QString value = tesk::fuzz::textOf(data + 1, size - 1);
    tesk::RemoteMenus menus(std::make_shared<InstantHost>(pick & 4));
    switch (pick & 3) {
    case 0:
        tesk::fuzz::finish(menus.loadMenuRegions(value));
        for (const tesk::MenuRegion& region : menus.menuRegions()) {
            check(!region.empty());
            for (const tesk::MenuEntry& entry : region)
                checkShown(entry);
        }
        (void)tesk::menusContainTopSites(menus.menuRegions());
        break;
    case 1:
        tesk::fuzz::finish(menus.loadAppBarActions(value));
        for (const tesk::MenuEntry& entry : menus.appBarActions()) {
            checkShown(entry);
            check(entry.usable());
        }
        break;
    default:
        tesk::fuzz::finish(menus.loadContactMenus(value));
        for (const tesk::MenuEntry& entry : menus.contactMenu()) {
            checkShown(entry);
            check(entry.usable());
        }
        break;
    }
    return 0;
}
