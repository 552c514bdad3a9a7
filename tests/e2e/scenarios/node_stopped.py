"""The demo's node stops while the client is connected: a request through the proxy gets 502
and within 15 seconds the window stops saying plainly "Connected": its status changes, or a
warning or the failure dialog qualifies it. The dialog's offer opens the nodes screen."""

import steps


def run(s):
    steps.node_stop_is_told(s)
