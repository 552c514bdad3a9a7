"""The demo account signs in from the guest offer: its three device slots are taken, so the
device list comes up and one of the others is signed out to make room. My account greets it,
manage account shows its e-mail address, and the side menu signs it out again."""

import steps

EMAIL = steps.DEMO_EMAIL


def run(s):
    steps.first_start(s)
    steps.sign_in_demo(s)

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
