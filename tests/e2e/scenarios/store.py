"""The demo account buys a plan: it opens the store from the side menu, picks the VIP tab and the
VIP yearly plan's card, tries a third device and goes back to two, applies the coupon DEMO10 and
checks out with Alipay. The pay page goes to the desktop's browser, the pending screen waits,
and once the demo's order settles the success status replaces it. Its way to my account leads
to the plans, where the VIP year is the plan in use, for its two devices, with a year left."""

import re

import steps

BOUGHT = "VIP yearly"


def run(s):
    steps.first_start(s)
    steps.sign_in_demo(s)

    steps.open_store(s)
    steps.pick_vip_yearly(s)
    two = s.widget(name="listPrice").text
    s.click(s.widget(name="devicePlus"))
    s.wait(lambda: s.ui().first(name="deviceCount").text == "3", "a third device is added")
    s.check(s.ui().first(name="listPrice").text != two, "the price follows the devices")
    s.click(s.widget(name="deviceMinus"))
    s.wait(lambda: s.ui().first(name="listPrice").text == two, "back to two devices and their price")

    s.click(s.widget(name="couponToggle"))
    s.click(s.widget(name="couponField"))
    s.type("DEMO10")
    s.click(s.widget(name="couponApply"))
    final = s.widget(name="finalPrice", what="the coupon's final price shows", timeout=20)
    s.check(final.text and final.text != two, f"the final price {final.text!r} is below {two!r}")
    s.check(not steps.shown(s.ui(), "invalidCoupon"), "the coupon is taken")
    s.shot("coupon")

    steps.pay_with_alipay(s)

    s.click(s.widget(name="paymentAccountButton", what="the status offers my account"))
    steps.expect_screen(s, "account")
    s.widget(name="myPlansList", what="my account lists the plans", timeout=20)
    s.wait(lambda: steps.in_use(s, BOUGHT), "my plans mark the bought plan as the one in use", 20)
    row = steps.plan_row(s, BOUGHT)
    texts = row.texts()
    s.check("2 devices" in texts, f"the bought plan's row says {texts}")
    left = next((int(m.group(1)) for t in texts if (m := re.match(r"(\d+)\+? days left", t))), 0)
    s.check(left >= 364, f"the bought plan's row says {texts}, not a year left")
    s.shot("my-plans")
