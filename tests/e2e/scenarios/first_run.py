"""A first run: the privacy policy agreed, the guest trial taken, a region picked on the nodes
screen and the connect ring pressed with the mouse. A file of the loopback origin then comes
through the client's proxy byte for byte, the window says "Connected", and a second press on
the ring closes the proxy."""

import steps


def run(s):
    steps.connect_as_new_guest(s)
    code, status, body = s.fetch()
    s.check(code == 0 and status == 200, f"the fetch through the proxy gave curl {code}, {status}")
    s.check(body == s.payload, f"the fetched file differs ({len(body)} of {len(s.payload)} bytes)")

    steps.press_ring(s)
    steps.wait_status(s, "Disconnected")
    # curl's 7: nothing listens on the proxy's port any more.
    s.wait(lambda: s.fetch(timeout=5)[0] == 7, "the proxy's port refuses connections", 15)
