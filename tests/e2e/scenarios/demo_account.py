"""The demo account signs in from the guest offer: its three device slots are taken, so the
device list comes up and one of the others is signed out to make room. My account greets it,
manage account shows its e-mail address, and the side menu signs it out again."""

import steps

EMAIL = "demo@tesk.invalid"
PASSWORD = "demo1234"


def run(s):
    steps.first_start(s)
    s.click(s.widget(name="homeSignInButton"))
    s.click(s.widget(name="guestLogin", what="the guest offer shows"))
    steps.expect_screen(s, "login")
    s.click(s.widget(name="emailEdit"))
    s.type(EMAIL)
    s.click(s.widget(name="passwordEdit"))
    s.type(PASSWORD)
    s.wait(
        lambda: s.ui().first(name="passwordEdit").text == "*" * len(PASSWORD),
        "the password field takes the password and hides it",
    )
    s.click(s.widget(name="loginSubmit"))

    ui = steps.expect_screen(s, "unbind")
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
    steps.settle(s)
    s.check(not steps.shown(s.ui(), "homeSignInButton"), "the home screen still offers a sign-in")

    steps.open_menu(s)
    s.click(s.widget(name="menuRow_account"))
    steps.expect_screen(s, "account")
    s.widget(name="accountGreeting", text="Hello, demo", what="my account greets the demo user")
    s.click(s.widget(name="accountEditButton"))
    steps.expect_screen(s, "accountManage")
    s.widget(name="cardValue", text=EMAIL, what="manage account shows the e-mail address")

    steps.go_home(s)
    steps.open_menu(s)
    row = s.widget(name="menuSignInRow")
    s.check("Sign out" in row.texts(), f"the menu's last row says {row.texts()}")
    s.click(row)
    s.widget(name="homeSignInButton", what="the home screen offers the sign-in again")
    s.shot("signed-out")
