"""The demo account opens the share screen from the home screen's share button, copies its
referral link (another program then pastes it from the clipboard) and opens its points history,
which lists the account's point movements."""

import steps

LINK = "https://www.tesk.invalid/join?u=10001"


def run(s):
    steps.first_start(s)
    steps.sign_in_demo(s)

    s.click(s.widget(name="homeShareButton", what="the home screen's share button"))
    steps.expect_screen(s, "share")
    s.widget(name="referralCode", where=lambda w: "10001" in w.texts(),
             what="the share screen shows the referral code")
    s.shot("share")

    s.click(s.widget(name="shareButton"))
    s.widget(name="shareActionsDialog", what="the share methods")
    s.shot("share-methods")
    s.click(s.widget(name="shareActionCopyLink"))
    s.wait(lambda: s.clipboard().strip() == LINK, f"the clipboard holds {LINK}")
    s.wait(lambda: not steps.shown(s.ui(), "shareActionsDialog"), "the methods close")
    s.shot("link-copied")

    # The history button is at the foot of the screen, below the cards.
    s.wheel(s.widget(name="referralCard"), times=20)
    s.click(s.widget(name="pointsHistoryButton", what="the history button scrolled into view"))
    steps.expect_screen(s, "shareHistory")
    s.widget(name="historyCell", where=lambda w: "Friend signed up bob" in w.texts(),
             what="the history lists the friend's sign-up", timeout=20)
    s.shot("history")
