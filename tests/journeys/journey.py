#!/usr/bin/python3
"""The journeys' runner: the program as a person uses it.

Usage: journey.py NAME PROGRAM OUT_DIR [--expect-failure REASON --mended-by TITLE]
(inside tests/lan/lan-run.sh --two-hosts, under tests/xvfb/xvfb-run.sh and a
private session bus)

Starts the program (the binary the README's run command builds) in its
window with a fresh LUMIVO_HOME and small music and photo folders, and the
peers a journey asks for on the LAN's second host. A journey acts only
through the X server (xdotool: pointer and keys); it finds what to click in
the window's view tree (LUMIVO_INSPECTOR=1: "tree" on the program's standard
input) and checks what a person sees (grabs of the X screen, the tree's
drawn text) and what the peers saw. Every wait is for a state, with a
deadline. When a journey fails, its grabs and the logs are kept in OUT_DIR
and the runner prints where.

A journey that fails today for a fault another change mends runs with
--expect-failure: it then passes only when it fails with REASON in its
failure (a regular expression), and fails when it goes through (it is time
to turn it on) or fails for another reason.
"""
import fcntl
import json
import math
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import traceback

from PIL import Image, ImageChops, ImageGrab

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "platform", "kit"))
from devices_soap import soap, services  # noqa: E402

# Deadlines: generous, a loaded two-CPU machine is slow; a journey that
# works finishes long before them.
SHORT = 20
LONG = 60
I0 = ("InstanceID", "0")


class JourneyFailed(Exception):
    pass


def until(test, seconds, what):
    """Polls `test` until it returns something true; fails the journey with
    `what` after `seconds`."""
    end = time.time() + seconds
    while True:
        value = test()
        if value:
            return value
        if time.time() > end:
            raise JourneyFailed("waited %d s for: %s" % (seconds, what))
        time.sleep(0.2)


class View:
    LINE = re.compile(r'^( *)(\S+)(?: id="((?:[^"\\]|\\.)*)")?(?: text="((?:[^"\\]|\\.)*)")? '
                      r'frame=\(([-\d.]+),([-\d.]+),([-\d.]+),([-\d.]+)\)(.*)$')

    def __init__(self, m):
        self.depth = len(m.group(1)) // 2
        self.cls = m.group(2)
        self.id = m.group(3) or ""
        self.text = m.group(4) or ""
        self.x, self.y, self.w, self.h = (float(m.group(i)) for i in range(5, 9))
        self.rest = m.group(9)
        self.hidden = " hidden" in self.rest
        m2 = re.search(r" value=([-\d.]+)", self.rest)
        self.value = float(m2.group(1)) if m2 else None

    def centre(self):
        return self.x + self.w / 2, self.y + self.h / 2

    def __repr__(self):
        return "%s id=%r text=%r (%g,%g %gx%g)%s" % (self.cls, self.id, self.text, self.x, self.y, self.w, self.h,
                                                    self.rest)


class Tree:
    def __init__(self, text):
        self.text = text
        self.views = []
        hidden_depth = None
        for line in text.splitlines():
            m = View.LINE.match(line)
            if not m:
                continue
            v = View(m)
            # What a person cannot see: hidden views and what lies in them.
            if hidden_depth is not None and v.depth > hidden_depth:
                continue
            hidden_depth = v.depth if v.hidden else None
            if not v.hidden:
                self.views.append(v)

    def find(self, text=None, id=None, cls=None, contains=None, visible_in=None, within=None, image=None):
        return next(iter(self.find_all(text, id, cls, contains, visible_in, within, image)), None)

    def find_all(self, text=None, id=None, cls=None, contains=None, visible_in=None, within=None, image=None):
        """The shown views that match, in the tree's order. `within`: a view
        (or a class name) whose frame holds theirs."""
        if isinstance(within, str):
            within = self.find(cls=within)
            if within is None:
                return []
        found = []
        for v in self.views:
            if text is not None and v.text != text:
                continue
            if contains is not None and contains not in v.text:
                continue
            if id is not None and v.id != id:
                continue
            if cls is not None and v.cls != cls:
                continue
            if image is not None and ('image="%s"' % image) not in v.rest:
                continue
            if v.w <= 0 or v.h <= 0:
                continue
            if visible_in is not None:
                cx, cy = v.centre()
                if not (0 <= cx < visible_in[0] and 0 <= cy < visible_in[1]):
                    continue
            if within is not None and not (within.x <= v.x and within.y <= v.y and
                                           v.x + v.w <= within.x + within.w + 0.5 and
                                           v.y + v.h <= within.y + within.h + 0.5):
                continue
            found.append(v)
        return found

    def texts(self):
        return [v.text for v in self.views if v.text]


class Journey:
    def __init__(self, name, program, out):
        self.name = name
        self.program = os.path.abspath(program)
        self.out = out
        self.work = tempfile.mkdtemp(prefix="journey-%s." % name)
        self.grabs = os.path.join(self.work, "grabs")
        os.makedirs(self.grabs)
        self.home = os.path.join(self.work, "home")
        self.music = os.path.join(self.work, "Music")
        self.photos = os.path.join(self.work, "Pictures")
        # The program's user folder: what it writes for the desktop stays
        # in the run, and the recorder's device is defined there.
        self.user = os.path.join(self.work, "user")
        for d in (self.home, self.music, self.photos, self.user):
            os.makedirs(d)
        self.peer_pid = os.environ["LUMIVO_LAN_PEER_PID"]
        self.peer_addr = os.environ["LUMIVO_LAN_PEER_ADDR"]
        self.peer_iface = os.environ.get("LUMIVO_LAN_PEER_IFACE", "veth1")
        self.proc = None
        self.extra_env = {}
        self.stopping = False
        self.log_path = None
        self.starts = 0
        self.peers = []
        self.xid = None
        self.size = None
        self.shots = 0
        self.steps = []

    # -- fixtures ----------------------------------------------------------
    def ffmpeg(self, *args):
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y"] + list(args), check=True, timeout=120)

    def song(self, path, title, artist="Journey Band", album="Journey Album", seconds=30, freq=440):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        self.ffmpeg("-f", "lavfi", "-i", "sine=frequency=%d:duration=%d" % (freq, seconds), "-ac", "2",
                    "-c:a", "libmp3lame", "-b:a", "64k", "-metadata", "title=" + title,
                    "-metadata", "artist=" + artist, "-metadata", "album=" + album, path)
        return path

    def video(self, path, seconds=20):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        self.ffmpeg("-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi",
                    "-i", "sine=frequency=330:duration=%d" % seconds, "-t", str(seconds), "-c:v", "libx264",
                    "-pix_fmt", "yuv420p", "-c:a", "aac", "-movflags", "+faststart", path)
        return path

    def photo(self, path, colour="red"):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        Image.new("RGB", (320, 240), colour).save(path, quality=85)
        return path

    def fed_microphone(self):
        """An ALSA capture device fed with a 1 kHz tone at the pace of a
        real microphone: a file device (the user's .asoundrc) whose input is
        a pipe this runner writes 16 kHz mono samples into as time goes."""
        pipe = os.path.join(self.work, "microphone")
        os.mkfifo(pipe)
        with open(os.path.join(self.user, ".asoundrc"), "w") as f:
            f.write('pcm.journey_tone {\n  type file\n  slave.pcm "null"\n  file "/dev/null"\n'
                    '  infile "%s"\n  format "raw"\n}\n' % pipe)
        self.extra_env["LUMIVO_AUDIO_INPUT"] = "journey_tone"
        # Held open both ways, so that neither end waits for the other; a
        # small pipe, so that little waits in it before the recording starts.
        fd = os.open(pipe, os.O_RDWR | os.O_NONBLOCK)
        fcntl.fcntl(fd, fcntl.F_SETPIPE_SZ, 4096)
        period = b"".join(int(16000 * math.sin(2 * math.pi * 1000 * i / 16000)).to_bytes(2, "little", signed=True)
                          for i in range(1600))

        def feed():
            start = time.time()
            sent = 0
            while not self.stopping:
                # A tenth of a second each time, never ahead of the clock.
                if sent / 10.0 <= time.time() - start:
                    try:
                        os.write(fd, period)
                    except BlockingIOError:
                        pass  # nobody records: the tone goes by unheard
                    except OSError:
                        return
                    sent += 1
                else:
                    time.sleep(0.02)
        self.feeder = threading.Thread(target=feed, daemon=True)
        self.feeder.start()

    def speaker(self):
        """The program's audio sink writes what it plays to a WAV file of the
        run (each new player starts it again)."""
        self.speaker_path = os.path.join(self.work, "speaker.wav")
        self.extra_env["LUMIVO_AUDIO_SINK"] = ("audioconvert ! audio/x-raw,format=S16LE ! wavenc ! "
                                               "filesink location=%s" % self.speaker_path)

    def speaker_level(self):
        """The loudest RMS of a tenth of a second the speaker has played so far."""
        try:
            with open(self.speaker_path, "rb") as f:
                data = f.read()[44:]
        except OSError:
            return 0
        samples = memoryview(data[:len(data) // 2 * 2]).cast("h")
        best = 0
        for at in range(0, len(samples) - 4410, 4410):
            chunk = samples[at:at + 4410]
            best = max(best, math.sqrt(sum(v * v for v in chunk[::10]) / len(chunk[::10])))
        return best

    # -- the program -------------------------------------------------------
    def env(self):
        env = dict(os.environ)
        env.update({"HOME": self.user, "LUMIVO_HOME": self.home, "LUMIVO_MUSIC_DIR": self.music,
                    "LUMIVO_PHOTOS_DIR": self.photos, "LUMIVO_AUDIO_SINK": "fakesink sync=true",
                    "LUMIVO_INSPECTOR": "1"})
        env.update(self.extra_env)
        return env

    def start(self, args=()):
        self.starts += 1
        self.log_path = os.path.join(self.work, "program-%d.log" % self.starts)
        log = open(self.log_path, "wb")
        self.proc = subprocess.Popen([self.program] + list(args), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=log, env=self.env(), bufsize=0)
        self.pending = b""
        log.close()
        self.step("started the program")
        until(lambda: "] Lumivo: started" in self.log() or self.proc.poll() is not None, SHORT,
              "the program's start line")
        if self.proc.poll() is not None:
            raise JourneyFailed("the program ended at its start (status %s)" % self.proc.returncode)
        self.find_window()

    def log(self):
        try:
            with open(self.log_path, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def stop(self):
        if not self.proc:
            return None
        if self.proc.poll() is None:
            self.proc.send_signal(2)
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                raise JourneyFailed("the program did not end within 30 s of SIGINT")
        status = self.proc.returncode
        self.proc = None
        return status

    def ask(self, line):
        """One console line; the answer's lines (the last is "ok..." or
        "error: ..."). A window that does not answer within SHORT seconds
        fails the journey: its main thread is stuck."""
        if self.proc.poll() is not None:
            raise JourneyFailed("the program has ended (status %s)" % self.proc.returncode)
        self.proc.stdin.write((line + "\n").encode())
        fd = self.proc.stdout.fileno()
        out = []
        end = time.time() + SHORT
        while True:
            while b"\n" in self.pending:
                text, self.pending = self.pending.split(b"\n", 1)
                out.append(text.decode(errors="replace"))
                if out[-1].startswith("ok") or out[-1].startswith("error:"):
                    return out
            left = end - time.time()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise JourneyFailed("the window did not answer %r within %d s" % (line, SHORT))
            chunk = os.read(fd, 65536)
            if not chunk:
                raise JourneyFailed("the program closed its output")
            self.pending += chunk

    def tree(self):
        return Tree("\n".join(self.ask("tree")))

    # -- the window --------------------------------------------------------
    def x(self, *args, check=True):
        r = subprocess.run(["xdotool"] + list(args), capture_output=True, text=True, timeout=SHORT)
        if check and r.returncode != 0:
            raise JourneyFailed("xdotool %s: %s" % (" ".join(args), r.stderr.strip()))
        return r.stdout

    def find_window(self):
        def visible():
            ids = self.x("search", "--onlyvisible", "--name", "^Lumivo$", check=False).split()
            return ids[-1] if ids else None
        self.xid = until(visible, SHORT, "the program's window on the X screen")
        g = dict(line.split("=", 1) for line in self.x("getwindowgeometry", "--shell", self.xid).split() if "=" in line)
        self.origin = (int(g["X"]), int(g["Y"]))
        self.size = (int(g["WIDTH"]), int(g["HEIGHT"]))
        self.x("windowactivate", "--sync", self.xid, check=False)
        self.x("windowfocus", "--sync", self.xid, check=False)

    def grab(self, label=None):
        """The window as the X server shows it; with a label, kept with the
        run as a PNG."""
        x, y = self.origin
        w, h = self.size
        img = ImageGrab.grab(bbox=(x, y, x + w, y + h), xdisplay=os.environ["DISPLAY"]).convert("RGB")
        if label:
            self.shots += 1
            img.save(os.path.join(self.grabs, "%02d-%s.png" % (self.shots, re.sub(r"[^\w-]+", "_", label))))
        self.last = img
        return img

    def view(self, seconds=SHORT, **query):
        """Waits until a view matching `query` shows in the window; returns it."""
        what = "a view " + ", ".join("%s=%r" % kv for kv in query.items())
        return until(lambda: self.tree().find(visible_in=self.size, **query), seconds, what)

    def shows(self, seconds, **query):
        """The view matching `query` if it shows within `seconds`, else None."""
        try:
            return self.view(seconds, **query)
        except JourneyFailed:
            return None

    def gone(self, seconds=SHORT, **query):
        what = "no view " + ", ".join("%s=%r" % kv for kv in query.items())
        until(lambda: self.tree().find(visible_in=self.size, **query) is None, seconds, what)

    def point_to(self, x, y):
        """Moves the pointer to a point of the window (xdotool's --sync
        waits for a motion, which never comes when it is already there)."""
        at = dict(kv.split(":", 1) for kv in self.x("getmouselocation").split() if ":" in kv)
        want = (self.origin[0] + int(x), self.origin[1] + int(y))
        if (int(at.get("x", -1)), int(at.get("y", -1))) != want:
            self.x("mousemove", "--sync", str(want[0]), str(want[1]))

    def click_at(self, x, y, button=1):
        self.point_to(x, y)
        self.x("click", str(button))

    def settle(self):
        """Waits until the screen holds still (a transition has ended), as a
        person waits before the next click."""
        last = [self.grab()]

        def still():
            time.sleep(0.15)
            img = self.grab()
            quiet = self.changed(last[0], img, threshold=8) < 0.002
            last[0] = img
            return quiet
        until(still, SHORT, "the screen to hold still")

    def click(self, seconds=SHORT, **query):
        """A person's click on what shows that text (or identifier), once the
        screen holds still."""
        self.view(seconds, **query)
        self.settle()
        v = self.view(seconds, **query)
        self.step("click %r" % (query,))
        self.click_at(*v.centre())
        return v

    def type(self, text):
        self.step("type %r" % text)
        self.x("type", "--delay", "40", text)

    def key(self, *names):
        self.step("key %s" % " ".join(names))
        self.x("key", "--delay", "60", *names)

    def drag(self, x1, y1, x2, y2):
        self.point_to(x1, y1)
        self.x("mousedown", "1")
        steps = 8
        for i in range(1, steps + 1):
            self.x("mousemove", "--window", self.xid, str(int(x1 + (x2 - x1) * i / steps)),
                   str(int(y1 + (y2 - y1) * i / steps)))
            time.sleep(0.03)
        self.x("mouseup", "1")

    def step(self, what):
        self.steps.append("%6.1f s  %s" % (time.time() - self.t0, what))
        print("  " + self.steps[-1], flush=True)

    # -- what the screen shows ---------------------------------------------
    @staticmethod
    def changed(a, b, box=None, threshold=40):
        """The fraction of pixels of `box` (window pixels) that differ between two grabs."""
        if box:
            box = tuple(int(v) for v in box)
            a, b = a.crop(box), b.crop(box)
        diff = ImageChops.difference(a, b).convert("L").point(lambda v: 255 if v > threshold else 0)
        hist = diff.histogram()
        return hist[255] / float(sum(hist) or 1)

    def screen_changes(self, before, box, label, seconds=SHORT, fraction=0.01):
        """Waits until the screen in `box` differs from `before`; returns the new grab."""
        def test():
            img = self.grab()
            return img if self.changed(before, img, box) > fraction else None
        return until(test, seconds, "the window's %s to change on the screen" % label)

    # -- peers on the second host ------------------------------------------
    def on_peer(self, args, **kw):
        return ["nsenter", "-t", self.peer_pid, "-n"] + list(args)

    def peer(self, name, args, ready=None, seconds=LONG):
        log = os.path.join(self.work, name + ".log")
        f = open(log, "wb")
        p = subprocess.Popen(self.on_peer(args), stdout=f, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        f.close()
        self.peers.append((name, p, log))
        if ready:
            until(lambda: ready(open(log, errors="replace").read()) or p.poll() is not None, seconds, name + " ready")
            if p.poll() is not None:
                raise JourneyFailed("%s ended at its start:\n%s" % (name, open(log, errors="replace").read()))
        return p, log

    def peer_run(self, args, timeout=LONG):
        return subprocess.run(self.on_peer(args), capture_output=True, text=True, timeout=timeout)

    def minidlna(self, media, name="Journey Media"):
        d = os.path.join(self.work, "minidlna")
        os.makedirs(os.path.join(d, "db"), exist_ok=True)
        conf = os.path.join(d, "minidlna.conf")
        with open(conf, "w") as f:
            f.write("media_dir=%s\ndb_dir=%s/db\nlog_dir=%s/db\nport=8200\nnetwork_interface=%s\n"
                    "friendly_name=%s\ninotify=no\n" % (media, d, d, self.peer_iface, name))
        self.peer("minidlna", ["minidlnad", "-f", conf, "-d", "-R", "-P", os.path.join(d, "minidlna.pid")],
                  ready=lambda text: ("Scanning %s finished" % media) in text)

    def renderer(self, name="Journey TV", port=49494):
        """gmediarender on the second host, playing into sinks that keep time."""
        self.peer("gmediarender", ["gmediarender", "-f", name, "-u", "4d696e69-0000-4000-8000-6a6f75726e79",
                                   "-I", self.peer_iface, "-p", str(port),
                                   "--gstout-audiopipe", "fakesink sync=true",
                                   "--gstout-videopipe", "fakesink sync=true"],
                  ready=lambda text: "Ready for rendering" in text)
        self.tv = services("http://%s:%d/description.xml" % (self.peer_addr, port))[1]

    def tv_state(self):
        outs, err = soap(self.tv["AVTransport"], "GetTransportInfo", [I0])
        return None if err else outs["CurrentTransportState"]

    def tv_uri(self):
        outs, err = soap(self.tv["AVTransport"], "GetMediaInfo", [I0])
        return None if err else outs.get("CurrentURI", "")

    def discover_renderer_from_peer(self):
        """The program's renderer as the other host finds it: its description's address."""
        def seen():
            r = self.peer_run(["gssdp-discover", "-i", self.peer_iface, "-t",
                               "urn:schemas-upnp-org:device:MediaRenderer:1", "-n", "3"], timeout=SHORT)
            m = re.search(r"http://%s:\d+/\S*\.xml" % re.escape(os.environ["LUMIVO_LAN_ADDR"]), r.stdout + r.stderr)
            return m.group(0) if m else None
        return until(seen, LONG, "the program's renderer seen from the other host")

    def control(self, location, service, action, **args):
        """One SOAP action sent from the other host; its answer's arguments."""
        args.setdefault("InstanceID", "0")
        r = self.peer_run(["/usr/bin/python3", os.path.join(HERE, "controller.py"), location, service, action] +
                          ["%s=%s" % kv for kv in args.items()], timeout=SHORT)
        if r.returncode != 0:
            raise JourneyFailed("the controller's %s failed: %s" % (action, r.stderr[-1000:]))
        return json.loads(r.stdout)

    def web_site(self, folder, port=8765):
        """python's http.server on the second host; its log is the site's requests."""
        p, log = self.peer("web", ["/usr/bin/python3", "-u", "-m", "http.server", str(port), "--bind",
                                   self.peer_addr, "--directory", folder])
        url = "http://%s:%d/" % (self.peer_addr, port)
        until(lambda: self.peer_run(["curl", "-sf", "-o", "/dev/null", "--max-time", "2", url]).returncode == 0,
              SHORT, "the web site answers")
        return url, log

    # -- the end -----------------------------------------------------------
    def finish(self, failure):
        self.stopping = True
        last_tree = ""
        if failure and self.proc and self.proc.poll() is None:
            try:
                last_tree = self.tree().text
                self.grab("at-the-failure")
            except Exception:
                pass
        try:
            status = self.stop()
        except JourneyFailed as e:
            failure = failure or str(e)
            status = None
        for name, p, _ in self.peers:
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        if failure:
            shutil.rmtree(self.out, ignore_errors=True)
            os.makedirs(self.out, exist_ok=True)
            for f in os.listdir(self.grabs):
                shutil.copy(os.path.join(self.grabs, f), self.out)
            for f in os.listdir(self.work):
                if f.endswith(".log"):
                    shutil.copy(os.path.join(self.work, f), self.out)
            with open(os.path.join(self.out, "tree.txt"), "w") as f:
                f.write(last_tree)
            with open(os.path.join(self.out, "steps.txt"), "w") as f:
                f.write("\n".join(self.steps) + "\nFAILED: " + failure + "\n")
            print("FAILED: %s\nthe journey's grabs, steps and logs are in %s" % (failure, self.out), flush=True)
            print("--- the program's log (end) ---\n" + self.log()[-4000:], flush=True)
        else:
            shutil.rmtree(self.out, ignore_errors=True)
            print("ok: the journey %s went through (program status %s)" % (self.name, status), flush=True)
        shutil.rmtree(self.work, ignore_errors=True)
        return 1 if failure else 0


def main():
    name, program, out = sys.argv[1:4]
    rest = sys.argv[4:]
    expected = mended_by = None
    if rest:
        if len(rest) != 4 or rest[0] != "--expect-failure" or rest[2] != "--mended-by":
            print("usage: journey.py NAME PROGRAM OUT_DIR [--expect-failure REASON --mended-by TITLE]",
                  file=sys.stderr)
            return 2
        expected, mended_by = rest[1], rest[3]
    for need in ("LUMIVO_LAN_PEER_PID", "DISPLAY"):
        if not os.environ.get(need):
            print("needs the two-host test LAN and an X server (%s is not set)" % need, file=sys.stderr)
            return 2
    import journeys
    run = getattr(journeys, name.replace("-", "_"), None)
    if run is None:
        print("no journey " + name, file=sys.stderr)
        return 2
    j = Journey(name, program, out)
    j.t0 = time.time()
    failure = None
    try:
        run(j)
    except JourneyFailed as e:
        failure = str(e)
    except Exception:  # a fault of the runner or a peer's: the journey fails too
        failure = traceback.format_exc()
    status = j.finish(failure)
    if expected is None:
        return status
    if failure is None:
        print("the journey %s goes through now: turn it on (it is listed as failing until \"%s\")"
              % (name, mended_by), flush=True)
        return 1
    if re.search(expected, failure):
        print("expected failure of %s, until \"%s\"" % (name, mended_by), flush=True)
        return 0
    print("the journey %s fails, but not for the expected reason (%r, until \"%s\")"
          % (name, expected, mended_by), flush=True)
    return 1


if __name__ == "__main__":
    # The journeys import this file as the module "journey": run that one,
    # so that its JourneyFailed is the one caught here.
    sys.path.insert(0, HERE)
    import journey
    sys.exit(journey.main())
