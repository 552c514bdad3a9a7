#pragma once

#include "api/remote_content.h"
#include "content/menu_entry.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace tesk {

using MenuRegion = std::vector<MenuEntry>;

// What the menus ask of the app around them: which brand's icons they show, whether a name is a
// route or action the navigator opens, and whether the link opener takes a link. The root
// provides it; without one the product brand's icons show, no name is a route and no link opens.
class MenuHost {
public:
    virtual ~MenuHost();
    virtual bool usesSecondBrand() const = 0;
    virtual bool opensRoute(const QString& name) const = 0;
    virtual QCoro::Task<bool> canOpenLink(QString link) = 0;
};

// The three remotely configured menus: the side menu's regions, the home bar's actions and the
// contact menu. Each is rebuilt from the configuration after every configuration apply and every
// change of the user type; the screens read them when they build and follow changed().
class RemoteMenus : public QObject, public MenuContent {
    Q_OBJECT
public:
    explicit RemoteMenus(std::shared_ptr<MenuHost> host, QObject* parent = nullptr);

    const std::vector<MenuRegion>& menuRegions() const { return regions_; }
    const std::vector<MenuEntry>& appBarActions() const { return appBarActions_; }
    const std::vector<MenuEntry>& contactMenu() const { return contactMenu_; }
    bool usesSecondBrand() const;

    // MenuContent: starts the three rebuilds from the current configuration without waiting.
    void reloadMenus() override;
    std::optional<QString> menuLinkRoute(const QString& name) override;
    bool menusContainTopSites() override;

    // Each rebuilds one menu from a configuration value (JSON text, or none for the default)
    // and replaces it, unless a later rebuild of the same menu started meanwhile.
    QCoro::Task<> loadMenuRegions(std::optional<QString> value);
    QCoro::Task<> loadAppBarActions(std::optional<QString> value);
    QCoro::Task<> loadContactMenus(std::optional<QString> value);

    // Normalises the entry, then settles whether its route can be opened and which icon it
    // shows.
    QCoro::Task<MenuEntry> resolveMenuItem(Json item);
    QCoro::Task<MenuEntry> resolveEntry(MenuEntry entry);

    // Fresh normalised defaults.
    std::vector<MenuRegion> defaultMenuRegions() const;
    std::vector<MenuEntry> defaultContactMenus() const;

signals:
    // A menu was replaced.
    void changed();

private:
    // Which resolved entries a menu keeps: the side menu shows every entry its rules do not hide
    // (one whose route cannot be opened greyed); the home bar and the contact menu only those
    // that open.
    enum class Keep { Shown, Usable };
    QCoro::Task<std::vector<MenuEntry>> resolveKept(std::vector<MenuEntry> entries, Keep keep);
    QCoro::Task<std::vector<MenuEntry>> resolveKeptItems(Json items, Keep keep);

    std::shared_ptr<MenuHost> host_;
    std::vector<MenuRegion> regions_;
    std::vector<MenuEntry> appBarActions_;
    std::vector<MenuEntry> contactMenu_;
    // One count per menu: a rebuild replaces its menu only while it is the latest one started.
    quint64 regionsGeneration_ = 0;
    quint64 actionsGeneration_ = 0;
    quint64 contactGeneration_ = 0;
};

// A configuration text in which the configuration turned the escape of a line break into a real
// line break: the breaks inside JSON strings become escapes again, those between tokens stay.
QString reescapeLineBreaks(const QString& text);

// Whether any entry of the regions opens the top sites (its route, as a rule word, is
// "topsites").
bool menusContainTopSites(const std::vector<MenuRegion>& regions);

// A size or spacing of the menu screens from the configuration: read as text, then as a number;
// a missing key or a text that is no number gives `fallback`, a negative number counts as 0.
double menuScreenSize(const char* key, double fallback);

// The registered menus; none before the root wires them.
std::shared_ptr<RemoteMenus> remoteMenus();

} // namespace tesk
