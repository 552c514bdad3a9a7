"""Steps a person takes in the client, shared by the scenarios.

Each step presses where the widget shows and then waits for what a person would see next; a
step that does not lead there fails with the screenshot of that moment.
"""

import re
import time

from harness import Failure

# Things the demo configuration puts over the screens now and then (the launch and connect ads,
# the home screen's tour, the home pop-up, the top sites after a connect). A person closes them
# and carries on; so do the scenarios, with the control a person would use.
INTERRUPTIONS = ("overlayAd", "tourOverlay", "homeNoticeDialog", "topSitesSheet", "shopPopupDialog")

# The English titles of the screens that stand, by route; the about screen shows its version
# where others show a title.
SCREEN_TITLES = {
    "nodes": "Locations",
    "store": "Store",
    "account": "My account",
    "accountManage": "Manage account",
    "code": "Create your account",
    "login": "Sign in",
    "unbind": "Devices",
    "setting": "Settings",
    "languages": "Language",
    "country": "Your country",
    "faq": "Help and questions",
    "topSites": "Top sites",
    "contact": "Contact us",
    "share": "Share and earn",
    "shareHistory": "Points history",
    "refer": "Get the app on another device",
    "redeem": "Redeem",
    "about": re.compile(r"^Version \d"),
}


def shown(ui, name):
    return next((w for w in ui.find(name=name) if w.on_screen), None)


def dismiss_one(s, ui):
    """Closes the first interruption on screen; whether there was one."""
    for name in INTERRUPTIONS:
        cover = shown(ui, name)
        if not cover:
            continue
        if name == "overlayAd":
            # Its close button counts down first; a press before that does nothing.
            s.click(shown(ui, "adClose") or cover)
        elif name == "tourOverlay":
            s.click(shown(ui, "tourSkip") or cover)
        elif name == "shopPopupDialog":
            # The store's pop-up closes with its own button.
            s.click(next((w for w in cover.find(name="dialogDismiss") if w.on_screen), cover))
        else:
            # The pop-up and the sheet close on a press beside them, on the dimmed backdrop.
            backdrop = shown(ui, "dialogBackdrop")
            x, y, _, _ = backdrop.shown if backdrop else (0, 0, 0, 0)
            s.click((x + 10, y + 10))
        return True
    return False


def settle(s, quiet=2.0, timeout=40):
    """Closes whatever interrupts until nothing has come for `quiet` seconds."""
    deadline = time.monotonic() + timeout
    calm_since = time.monotonic()
    while time.monotonic() < deadline:
        ui = s.ui()
        if ui and dismiss_one(s, ui):
            calm_since = time.monotonic()
            time.sleep(0.7)
            continue
        if time.monotonic() - calm_since >= quiet:
            return
        time.sleep(0.25)
    raise Failure(s.explain(f"the screens are still covered after {timeout} s"))


def title_of(ui):
    """The title of the screen on top: the page bar's title, else the form's title, else the
    about screen's version line."""
    for name in ("pageTitle", "formTitle"):
        texts = [w.text for w in ui.find(name=name) if w.on_screen and w.text]
        if texts:
            return texts[-1]
    version = [w.text for w in ui.find(text=re.compile(r"^Version \d")) if w.on_screen]
    return version[-1] if version else None


# For expect_screen: whatever the title says (a screen in another language).
ANY_TITLE = object()


def expect_screen(s, route, title=None, timeout=15):
    """Waits for the screen of `route` on top showing its title (by default the English one of
    SCREEN_TITLES); the description."""
    wanted = SCREEN_TITLES.get(route) if title is None else title
    if wanted is ANY_TITLE:
        wanted = None

    def matches(ui):
        if ui.route != route:
            return False
        if wanted is None:
            return True
        shown_title = title_of(ui)
        if isinstance(wanted, re.Pattern):
            return bool(shown_title and wanted.search(shown_title))
        return shown_title == wanted

    ui = s.wait(
        lambda: (ui := s.ui()) and matches(ui) and ui,
        f"the {route!r} screen opens with the title {getattr(wanted, 'pattern', wanted)!r}",
        timeout,
    )
    s.shot(route)
    return ui


def first_start(s):
    """The first start of a fresh profile: the privacy policy agreed with the mouse, then the
    home screen with nothing over it."""
    dialog = s.widget(name="privacyPolicyDialog", timeout=60)
    # The dialog fades in over 100 ms from the moment it exists: the picture waits for it.
    time.sleep(0.5)
    s.shot("privacy-policy")
    agree = next(w for w in dialog.find(name="dialogConfirm"))
    s.click(agree)
    s.wait(
        lambda: (ui := s.ui()) and not shown(ui, "privacyPolicyDialog") and ui.route == "home",
        "the privacy policy closes on the home screen",
        20,
    )
    settle(s)
    s.shot("home")


DEMO_EMAIL = "demo@tesk.invalid"
DEMO_PASSWORD = "demo1234"


def sign_in_demo(s):
    """Signs the demo account in from the guest offer. Its three device slots are taken, so the
    device list comes up and the office laptop is signed out to make room; the sign-in ends on
    the home screen."""
    s.click(s.widget(name="homeSignInButton"))
    s.click(s.widget(name="guestLogin", what="the guest offer shows"))
    expect_screen(s, "login")
    s.click(s.widget(name="emailEdit"))
    s.type(DEMO_EMAIL)
    s.click(s.widget(name="passwordEdit"))
    s.type(DEMO_PASSWORD)
    s.wait(
        lambda: s.ui().first(name="passwordEdit").text == "*" * len(DEMO_PASSWORD),
        "the password field takes the password and hides it",
    )
    s.click(s.widget(name="loginSubmit"))

    ui = expect_screen(s, "unbind")
    devices = [row.texts()[0] for row in ui.find(name="deviceRow") if row.on_screen]
    s.check({"Office laptop", "Pocket phone"} <= set(devices), f"the device list shows {devices}")
    row = s.widget(name="deviceRow", where=lambda w: "Office laptop" in w.texts())
    top, height = row.shown[1], row.shown[3]
    sign_out = s.widget(
        name="unbindButton", where=lambda w: top <= w.centre[1] <= top + height,
        what="the laptop's sign-out button",
    )
    s.click(sign_out)
    s.wait(lambda: s.ui().route == "home", "the sign-in ends on the home screen", 30)
    settle(s)
    s.check(not shown(s.ui(), "homeSignInButton"), "the home screen still offers a sign-in")


def go_home(s, timeout=20):
    """Back to the home screen as a person goes: Escape for a dialog, the back button for a
    screen."""
    deadline = time.monotonic() + timeout
    escaped = False
    while time.monotonic() < deadline:
        ui = s.ui()
        if ui and ui.route == "home" and not ui.find(name=re.compile("Dialog$"), where=_on):
            settle(s, quiet=1.0)
            return
        if ui and ui.find(name=re.compile("Dialog$"), where=_on):
            # A notice that Escape leaves open is closed with its own button, as a person does.
            dismiss = _last(ui, "dialogDismiss") if escaped else None
            if dismiss:
                s.click(dismiss)
            else:
                s.key("Escape")
            escaped = not escaped
        elif ui and (back := _last(ui, "pageBackButton") or _last(ui, "menuCloseButton")):
            s.click(back)
        time.sleep(0.6)
    raise Failure(s.explain("the home screen does not come back"))


def _on(widget):
    return widget.on_screen


def _last(ui, name):
    found = [w for w in ui.find(name=name) if w.on_screen and w.hit]
    return found[-1] if found else None


def open_menu(s):
    s.click(s.widget(name="homeMenuButton"))
    return expect_screen(s, "menu", title=ANY_TITLE)


def take_guest_trial(s):
    """The guest offer from the home screen's sign-in button, its trial taken."""
    s.click(s.widget(name="homeSignInButton"))
    s.click(s.widget(name="guestTrial", what="the guest offer shows"))
    done = s.widget(name="guestSuccessDialog", timeout=30, what="the guest trial starts")
    s.shot("guest-trial")
    s.click(done.first(name="dialogDismiss"))
    s.wait(lambda: not shown(s.ui(), "guestSuccessDialog"), "the guest dialog closes")
    settle(s)


def pick_region(s, region):
    """The location card opened, `region` picked on the nodes screen, the home screen back."""
    s.click(s.widget(name="locationButton"))
    expect_screen(s, "nodes")
    row = s.widget(name="regionRow", where=lambda w: region in w.texts(), what=f"{region} listed")
    s.click(row)
    s.wait(
        lambda: (ui := s.ui())
        and ui.route == "home"
        and ui.first(name="locationName", text=region),
        f"the home screen shows {region} on its location card",
    )
    settle(s)
    s.shot("region-picked")


def press_ring(s):
    """A mouse press at the centre of the connect ring."""
    s.click(s.widget(name="connectRing"))


def status_text(s):
    ui = s.ui()
    status = ui.first(name="homeStatusText") if ui else None
    return status.text if status else None


# What qualifies a "Connected" status: the internet test's warning under it, or the failure
# dialog over it.
CONNECTION_DOUBTS = ("internetUnverifiedRow", "connectionFailedDialog", "nodeFailedDialog")


def says_plainly_connected(s):
    """Whether the home screen says "Connected" with nothing that casts doubt on it."""
    ui = s.ui()
    if not ui:
        return False
    status = ui.first(name="homeStatusText")
    if not status or status.text != "Connected":
        return False
    return not any(shown(ui, name) for name in CONNECTION_DOUBTS)


def node_stop_is_told(s):
    """Connected as a new guest, the demo's node stops: a request through the proxy gets 502,
    within 15 seconds the window stops saying plainly "Connected", and the node-failed dialog's
    offer opens the nodes screen."""
    connect_as_new_guest(s)
    code, status, _ = s.fetch()
    s.check(code == 0 and status == 200, f"the fetch before the node stops gave {code}, {status}")
    s.check(says_plainly_connected(s), "the window doubts the connection before the stop")

    s.stop_node()
    code, status, _ = s.fetch()
    s.check(status == 502, f"a request with the node gone gave curl {code}, HTTP {status}")
    s.wait(
        lambda: not says_plainly_connected(s),
        "the window stops saying plainly 'Connected' once the node is gone",
        15,
    )
    s.shot("node-gone")

    # The failure offers another location; its button opens the nodes screen.
    s.widget(name="nodeFailedDialog", what="the node-failed dialog shows")
    settle(s)
    s.click(s.widget(name="nodeFailedDialog").first(name="dialogDismiss"))
    expect_screen(s, "nodes")


def wait_status(s, text, timeout=30):
    s.wait(lambda: status_text(s) == text, f"the home screen says {text!r}", timeout)
    s.shot(f"status-{text}")


def connect_in(s, region="United States"):
    """From the home screen: `region` picked, the ring pressed, the window saying "Connected"
    with nothing over it."""
    pick_region(s, region)
    press_ring(s)
    wait_status(s, "Connected")
    settle(s)
    s.shot("connected")


def connect_as_new_guest(s, region="United States"):
    """A brand-new user's way to a connection: consent, the guest trial, a region, the ring."""
    first_start(s)
    take_guest_trial(s)
    connect_in(s, region)


# Where the demo's pay page lives; the client hands its address to the desktop's browser.
PAY_PAGE = "/demo-pay?order="


def opened_pay_pages(s):
    if not s.opened_links.exists():
        return []
    return [link for link in s.opened_links.read_text().split() if PAY_PAGE in link]


def open_store(s):
    """The store opened from the side menu, with nothing over it."""
    open_menu(s)
    s.click(s.widget(name="menuRow_store"))
    expect_screen(s, "store")
    settle(s)


def pick_vip_yearly(s):
    """The VIP tab and the VIP yearly plan's card picked on the store screen; the plan comes
    with its two devices."""
    s.click(s.widget(name="vipTab"))
    card = s.widget(name="planCard", where=lambda w: "VIP yearly" in w.texts(),
                    what="the VIP yearly plan's card")
    s.click(card)
    s.wait(lambda: s.ui().first(name="deviceCount").text == "2",
           "the VIP yearly plan is chosen with its two devices")
    s.shot("vip-plan")


def pay_with_alipay(s):
    """Checks out the chosen plan with Alipay: the pay page goes to the desktop's browser, the
    pending screen waits, and once the demo's order settles the success status replaces it."""
    s.click(s.widget(name="checkoutButton"))
    methods = s.widget(name="paymentMethodList", what="the payment methods show")
    s.check("Alipay" in methods.texts(), f"the methods offered are {methods.texts()}")
    s.shot("methods")
    s.click(s.widget(name="paymentMethodPay"))

    expect_screen(s, "paymentPending", title=ANY_TITLE, timeout=20)
    s.wait(lambda: opened_pay_pages(s), "the demo's pay page goes to the desktop's browser")
    s.widget(name="paymentSpinner", what="the pending screen waits for the payment")
    # The demo's order settles after three checks, one every five seconds.
    expect_screen(s, "paymentStatus", title="Payment received", timeout=60)
    s.widget(name="paymentStatusMessage", text="Thank you!",
             what="the status says the payment arrived")


def open_my_plans(s):
    """My account opened from the side menu, its plans listed."""
    open_menu(s)
    s.click(s.widget(name="menuRow_account"))
    expect_screen(s, "account")
    s.widget(name="myPlansList", what="my account lists the plans", timeout=20)


def plan_row(s, name):
    """The row of my plans that names `name`."""
    return s.widget(name="planRow", where=lambda w: name in w.texts(), what=f"the {name!r} row")


def row_radio(ui, row):
    """The mark of a row of my plans: the radio shown beside it."""
    top, height = row.shown[1], row.shown[3]
    return next((w for w in ui.find(name="planRadio")
                 if w.on_screen and top <= w.centre[1] <= top + height), None)


def in_use(s, name):
    """Whether my plans marks the plan `name` as the one the account is on."""
    ui = s.ui()
    row = next((w for w in ui.find(name="planRow") if w.on_screen and name in w.texts()), None)
    radio = row_radio(ui, row) if row else None
    return bool(radio and radio.checked)
