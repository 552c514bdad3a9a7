"""The side menu and the contact menu: every entry opens what it names (a screen, checked by its
title; a dialog; or a link, which reaches the desktop's opener), and between them the menus reach
every screen that stands."""

import re

import steps

# The screens that stand and must be reachable from a menu.
STANDING = {"setting", "languages", "country", "about", "faq", "account", "topSites", "contact",
            "nodes", "store", "redeem", "share", "refer"}
# Entries that open a dialog over the screen they were pressed on, by their route.
DIALOGS = {
    "toursReset": "toursResetDialog",
    "notice": "noticeDialog",
    "backupDomain": "backupDomainDialog",
    "repairNetwork": "repairNetworkDialog",
}


def opens(s, route):
    """Waits for what the entry of `route` opens; the screen's route when it is one."""
    if route in DIALOGS:
        s.widget(name=DIALOGS[route], what=f"the {route!r} entry opens its dialog")
        s.shot(route)
        return None
    if route.startswith("https://"):
        s.wait(
            lambda: s.opened_links.exists() and route in s.opened_links.read_text().split(),
            f"the {route} entry hands its link to the desktop",
        )
        return None
    steps.expect_screen(s, route)
    return route


def run(s):
    steps.first_start(s)
    reached = set()

    ui = steps.open_menu(s)
    side = [w.name.removeprefix("menuRow_") for w in ui.find(name=re.compile("^menuRow_"))]
    s.check(side, "the side menu has no entries")
    for route in side:
        if steps.shown(s.ui(), "menuPage") is None:
            steps.open_menu(s)
        s.click(s.widget(name=f"menuRow_{route}"))
        if (screen := opens(s, route)) is not None:
            reached.add(screen)
        steps.go_home(s)

    s.click(s.widget(name="homeAction_contact"))
    ui = steps.expect_screen(s, "contact")
    reached.add("contact")
    tiles = [w.name.removeprefix("contactTile_") for w in ui.find(name=re.compile("^contactTile_"))]
    s.check(tiles, "the contact menu has no entries")
    for route in tiles:
        if s.ui().route != "contact":
            s.click(s.widget(name="homeAction_contact"))
            steps.expect_screen(s, "contact")
        tile = s.widget(name=f"contactTile_{route}")
        button = tile.first(name="contactTileButton")
        if button.shown[3] < button.data["geometry"][3]:
            s.wheel(tile, times=5)
            button = s.widget(name=f"contactTile_{route}").first(name="contactTileButton")
        s.click(button)
        if (screen := opens(s, route)) is not None:
            reached.add(screen)
        steps.go_home(s)

    missing = STANDING - reached
    s.check(not missing, f"no menu reaches {sorted(missing)}")
