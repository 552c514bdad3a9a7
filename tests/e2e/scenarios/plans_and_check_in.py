"""The demo account checks in from the home screen's card and is thanked for it; a second press
the same day is told it already checked in. My account lists its plans: it switches to the
regular 90-day plan, confirms, and the list then marks that plan as the one in use."""

import steps

OTHER_PLAN = "Regular, 90 days"


def check_in(s, dialog_name, title):
    s.click(s.widget(name="checkInCard", what="the home screen's check-in card"))
    dialog = s.widget(name=dialog_name, what="the check-in answers", timeout=20)
    s.check(title in dialog.texts(), f"the check-in says {dialog.texts()}")
    return dialog


def run(s):
    steps.first_start(s)
    steps.sign_in_demo(s)

    check_in(s, "checkInSuccessDialog", "Checked in")
    s.shot("checked-in")
    s.key("Escape")
    s.wait(lambda: not steps.shown(s.ui(), "checkInSuccessDialog"), "the thanks close")
    check_in(s, "checkInResultDialog", "Already checked in")
    s.shot("already-checked-in")
    s.key("Escape")
    steps.go_home(s)

    steps.open_my_plans(s)
    row = steps.plan_row(s, OTHER_PLAN)
    s.shot("my-plans")
    radio = s.wait(lambda: steps.row_radio(s.ui(), row), "the regular plan's mark")
    s.click(radio)
    s.widget(name="planSwitchDialog", what="the switch is asked first")
    s.click(s.widget(name="dialogConfirm"))
    s.widget(name="planSwitchSuccessDialog", what="the plan is switched", timeout=30)
    s.shot("switched")
    s.key("Escape")
    s.wait(lambda: not steps.shown(s.ui(), "planSwitchSuccessDialog"), "the success closes")
    s.wait(lambda: steps.in_use(s, OTHER_PLAN), "the regular plan is now the one in use")
