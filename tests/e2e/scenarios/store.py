"""The demo account buys a plan: it opens the store from the side menu, picks the VIP tab and the
VIP yearly plan's card, tries a third device and goes back to two, applies the coupon DEMO10 and
checks out with Alipay. The pay page goes to the desktop's browser, the pending screen waits,
and once the demo's order settles the success status replaces it."""

import steps

PAY_PAGE = "/demo-pay?order="


def opened_pay_pages(s):
    if not s.opened_links.exists():
        return []
    return [link for link in s.opened_links.read_text().split() if PAY_PAGE in link]


def run(s):
    steps.first_start(s)
    steps.sign_in_demo(s)

    steps.open_menu(s)
    s.click(s.widget(name="menuRow_store"))
    steps.expect_screen(s, "store")
    steps.settle(s)
    s.click(s.widget(name="vipTab"))
    card = s.widget(name="planCard", where=lambda w: "VIP yearly" in w.texts(),
                    what="the VIP yearly plan's card")
    s.click(card)
    s.wait(lambda: s.ui().first(name="deviceCount").text == "2",
           "the VIP yearly plan is chosen with its two devices")
    s.shot("vip-plan")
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

    s.click(s.widget(name="checkoutButton"))
    methods = s.widget(name="paymentMethodList", what="the payment methods show")
    s.check("Alipay" in methods.texts(), f"the methods offered are {methods.texts()}")
    s.shot("methods")
    s.click(s.widget(name="paymentMethodPay"))

    steps.expect_screen(s, "paymentPending", title=steps.ANY_TITLE, timeout=20)
    s.wait(lambda: opened_pay_pages(s), "the demo's pay page goes to the desktop's browser")
    s.widget(name="paymentSpinner", what="the pending screen waits for the payment")
    # The demo's order settles after three checks, one every five seconds.
    ui = steps.expect_screen(s, "paymentStatus", title="Payment received", timeout=60)
    s.widget(name="paymentStatusMessage", text="Thank you!",
             what="the status says the payment arrived")
