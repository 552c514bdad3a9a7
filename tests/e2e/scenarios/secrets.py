"""No secret in the clear: with an attribution text on the display's clipboard, a first start
signs the demo account in, connects and fetches through the proxy, and buys a plan; a headless
configuration refresh runs after the client ended. Then neither the client's log, the background
log, the client's output nor any file of its profile holds the session token, the password, the
device id, the secure store's key, the request salt or the clipboard text: not as they are, nor
percent-encoded, base64-encoded, hexadecimal or in UTF-16. Every file the client made is its
owner's alone (0600) and so is every folder (0700), the runtime folder's entries included."""

import base64
import json
import re
import secrets
import stat
import urllib.parse

import harness
import steps
from harness import Failure

# What a person may have copied before starting the client: a referral link's tail the client
# reads for attribution. Its values are this run's own, so a match is never a coincidence.
REFERRAL_CODE = "clipref" + secrets.token_hex(6)
CHANNEL = "clipchan" + secrets.token_hex(6)
CLIPBOARD = f"https://www.tesk.invalid/join?u={REFERRAL_CODE}&channel={CHANNEL}"

ISSUED = re.compile(r"^session token for (\S+) on device (\S+): (\S+)$", re.M)


def base64_cores(data):
    """The base64 text of `data` as it shows inside a longer encoded text, for each of the three
    places it can start at in a 3-byte group: only the characters no neighbour changes."""
    cores = set()
    for shift in range(3):
        for encode in (base64.b64encode, base64.urlsafe_b64encode):
            text = encode(b"\0" * shift + data).rstrip(b"=")
            first = -(-shift * 8 // 6)
            last = (shift + len(data)) * 8 // 6
            if last - first >= 8:
                cores.add(text[first:last])
    return cores


def forms(secret):
    """The forms a leak of `secret` (bytes) would take: as it is, in either case, percent-encoded,
    base64, hexadecimal and, for a text, UTF-16."""
    found = {"as it is": {secret}}
    if secret.isascii():
        found["in another case"] = {secret.upper(), secret.lower()} - {secret}
        text = secret.decode()
        found["percent-encoded"] = {
            urllib.parse.quote(text, safe="").encode(),
            urllib.parse.quote_plus(text, safe="").encode(),
        } - {secret}
        found["UTF-16"] = {text.encode("utf-16-le"), text.encode("utf-16-be")}
    found["base64"] = base64_cores(secret)
    found["hexadecimal"] = {secret.hex().encode(), secret.hex().upper().encode()}
    return {how: values for how, values in found.items() if values}


def needles(s):
    """Every secret of the run by its name: what the demo issued and what the client keeps."""
    issued = ISSUED.findall(s.service_log())
    s.check(issued, "the demo service names the session token it issued at the sign-in")
    found = {}
    for number, (_, device, token) in enumerate(issued, 1):
        found[f"session token {number}"] = token.encode()
        found[f"device id {number}"] = device.encode()
    found["password"] = steps.DEMO_PASSWORD.encode()
    settings = json.loads((harness.REPO / "config" / "settings.json").read_text())
    key_text = settings["appKeyText"]
    found["secure store key (text)"] = key_text.encode()
    found["secure store key (bytes)"] = base64.b64decode(key_text)
    found["request salt"] = settings["requestSalt"].encode()
    found["clipboard text"] = CLIPBOARD.encode()
    found["clipboard referral code"] = REFERRAL_CODE.encode()
    found["clipboard channel"] = CHANNEL.encode()
    return found


def leaks(haystacks, secrets_by_name):
    """(where, which secret, in which form) for every secret found in a haystack (name, bytes)."""
    found = []
    for where, data in haystacks:
        for name, secret in secrets_by_name.items():
            for how, values in forms(secret).items():
                if any(value in data for value in values):
                    found.append((where, name, how))
    return found


def wrong_modes(paths, base):
    """(path, mode, what it should be) for every file not 0600, folder not 0700 and other entry
    (a socket) open to anyone but its owner."""
    wrong = []
    for path in paths:
        info = path.lstat()
        mode = stat.S_IMODE(info.st_mode)
        where = str(path.relative_to(base))
        if stat.S_ISLNK(info.st_mode):
            wrong.append((where, "a symbolic link", "no link"))
        elif stat.S_ISDIR(info.st_mode):
            if mode != 0o700:
                wrong.append((where, f"{mode:04o}", "0700"))
        elif stat.S_ISREG(info.st_mode):
            if mode != 0o600:
                wrong.append((where, f"{mode:04o}", "0600"))
        elif mode & 0o077:
            wrong.append((where, f"{mode:04o}", "the owner's alone"))
    return wrong


def runtime_snapshot(s):
    """The files of the running client's runtime folder with their contents, and its entries
    whose modes are wrong, taken while it runs: scripts/with-profile removes the folder after."""
    folder = s.client_runtime_folder()
    s.check(folder and folder.is_dir(), "the running client's runtime folder is found")
    entries = sorted(folder.rglob("*"))
    s.check(entries, f"the running client keeps its meeting point in {folder}")
    contents = [(f"runtime/{p.relative_to(folder)}", p.read_bytes()) for p in entries
                if p.is_file() and not p.is_symlink()]
    return contents, wrong_modes(entries, folder.parent)


def run(s):
    s.check(s.clipboard_requests() > s.clipboard_requests_before_client,
            "the client asks for the clipboard's text at its start")
    steps.first_start(s)
    steps.sign_in_demo(s)

    # The demo account holds a VIP plan: the nodes screen opens on its VIP tier.
    steps.connect_in(s, "Singapore")
    code, status, body = s.fetch()
    s.check(code == 0 and status == 200 and body == s.payload,
            f"the fetch through the proxy gave curl {code}, HTTP {status}, {len(body)} bytes")

    steps.open_store(s)
    steps.pick_vip_yearly(s)
    steps.pay_with_alipay(s)

    runtime_contents, runtime_wrong = runtime_snapshot(s)
    s.stop_client()
    code = s.run_background_refresh()
    s.check(code == 0, f"the background refresh ended with {code} (see {s.out / 'background.log'})")

    files = s.client_files()
    data = s.profile / "data"
    logs = [p for p in files if p.name == "logs.txt"]
    background_logs = [p for p in files if p.name == "background-logs.txt"]
    stores = [p for p in files if p.name == "protected-store.json"]
    s.check(len(logs) == 1 and logs[0].stat().st_size > 0, f"one log with lines in {data}")
    s.check(len(background_logs) == 1, f"one background log in {data}")
    s.check(len(stores) == 1, f"one protected store in {data}")
    # The secrets were really kept, so a clean search means they were kept protected.
    kept = set(json.loads(stores[0].read_text()))
    s.check({"user", "password", "deviceID"} <= kept, f"the store holds the session: {kept}")

    secrets_by_name = needles(s)
    # The search itself finds what it looks for: the demo prints the token in the clear.
    control = leaks([("service", s.service_log().encode())], secrets_by_name)
    s.check(any(name.startswith("session token") for _, name, _ in control),
            "the search finds the issued token in the demo service's own output")
    haystacks = [(str(p.relative_to(s.profile)), p.read_bytes()) for p in files if p.is_file()]
    haystacks += runtime_contents
    haystacks += [(f"{label} output", (s.out / f"{label}.log").read_bytes())
                  for label in ("client", "background")]
    found = leaks(haystacks, secrets_by_name)
    if found:
        raise Failure("secrets in the clear: " + "; ".join(
            f"{name} {how} in {where}" for where, name, how in found))

    wrong = wrong_modes(files, s.profile) + runtime_wrong
    if wrong:
        raise Failure("open to others: " + "; ".join(
            f"{where} is {mode}, not {wanted}" for where, mode, wanted in wrong))
