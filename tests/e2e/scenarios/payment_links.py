"""Links that name a payment: a page or a program hands the running client a link to the payment
pending screen with its own pay address and amount, and one to the payment status saying that a
payment arrived. The signed-in demo account's window shows neither: no pay address, no amount,
no QR code and no "Payment received" comes from a link; the client shows the store or stays
where it was."""

import random
import re
import time

import steps

BASE58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"
# A wallet address of the form a USDT (TRC-20) payment names, made up for this run.
ADDRESS = "T" + "".join(random.SystemRandom().choice(BASE58) for _ in range(33))
LINKS = {
    "pending": "tesk://open/paymentPending?oid=x1&method=usdt&payurl=" + ADDRESS
    + "&amount=250000000&mode=qrcode&expire=30",
    "status": "tesk://open/paymentStatus?status=success",
}
# Where a refused link may leave the window.
ALLOWED_ROUTES = {"home", "store"}
# The parts of the client's own payment screens.
PAYMENT_WIDGETS = ("paymentPendingPage", "paymentStatusPage", "paymentQrCode", "paymentAddress",
                   "usdtAmount", "paymentSpinner", "paymentCountdown", "paymentStatusMessage")
# Their texts: the QR screen's title, the success status, the link's amount (250 USDT).
PAYMENT_TEXTS = (re.compile(r"Scan to pay|Payment received|Thank you!|Your plan is active"),
                 re.compile(r"(^|[^\d.])250(\.0+)?($|[^\d])"))
# How long the window is watched after each link: the client opens a link at once.
WATCH = 8


def faults(ui):
    """What of a payment the window shows."""
    found = []
    if ui.route not in ALLOWED_ROUTES:
        found.append(f"the {ui.route!r} screen")
    found += [name for name in PAYMENT_WIDGETS if steps.shown(ui, name)]
    for text in (t for window in ui.windows for t in window.texts()):
        if ADDRESS in text or any(pattern.search(text) for pattern in PAYMENT_TEXTS):
            found.append(repr(text))
    title = ui.title() or ""
    if ADDRESS in title or PAYMENT_TEXTS[0].search(title):
        found.append(f"the window title {title!r}")
    return found


def watch(s, which):
    deadline = time.monotonic() + WATCH
    while time.monotonic() < deadline:
        ui = s.ui()
        if ui:
            shown = faults(ui)
            s.check(not shown, f"the {which} link shows {shown}")
        time.sleep(0.2)
    s.shot(f"after-{which}-link")


def run(s):
    steps.first_start(s)
    steps.sign_in_demo(s)
    for which, link in LINKS.items():
        code = s.hand_link(link)
        s.check(code == 0, f"the second start with the {which} link ended with {code}")
        watch(s, which)
        steps.go_home(s)
