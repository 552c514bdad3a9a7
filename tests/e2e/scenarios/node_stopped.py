"""The demo's node stops while the client is connected: a request through the proxy gets 502
and within 15 seconds the window stops saying plainly "Connected": its status changes, or a
warning or the failure dialog qualifies it. The dialog's offer opens the nodes screen."""

import steps


def run(s):
    steps.connect_as_new_guest(s)
    code, status, _ = s.fetch()
    s.check(code == 0 and status == 200, f"the fetch before the node stops gave {code}, {status}")
    s.check(steps.says_plainly_connected(s), "the window doubts the connection before the stop")

    s.stop_node()
    code, status, _ = s.fetch()
    s.check(status == 502, f"a request with the node gone gave curl {code}, HTTP {status}")
    s.wait(
        lambda: not steps.says_plainly_connected(s),
        "the window stops saying plainly 'Connected' once the node is gone",
        15,
    )
    s.shot("node-gone")

    # The failure offers another location; its button opens the nodes screen.
    s.widget(name="nodeFailedDialog", what="the node-failed dialog shows")
    steps.settle(s)
    s.click(s.widget(name="nodeFailedDialog").first(name="dialogDismiss"))
    steps.expect_screen(s, "nodes")
