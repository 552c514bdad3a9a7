"""The node-stopped scenario with no internet test in the demo's configuration: the core's word
on the node alone makes the window stop saying plainly "Connected" within 15 seconds and offer
another location, whose button opens the nodes screen."""

import steps

SERVICE_OPTIONS = ["--no-internet-test"]


def run(s):
    steps.node_stop_is_told(s)
