#!/usr/bin/python3
"""From the other host of the test LAN, pushes a video to the program's
renderer and watches its X screen.

Usage: video_on_screen.py DESCRIPTION_URL CLIP_URL PROGRAM_HOST_PID OUT_DIR
(a photo, "still.png", lies beside the clip)
Runs on the controller's host; the screen is grabbed on the program's host
(nsenter into the namespace of PROGRAM_HOST_PID) with ffmpeg's x11grab. The
clip is ffmpeg's testsrc, whose colour bars neither the home screen nor the
player's placeholder show, with a white bar moving across it; then a photo goes to the
photo viewer. Exits 0 when every check holds.
"""
import os
import subprocess
import sys
import time

from PIL import Image, ImageChops

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform", "kit"))
from devices_soap import soap, services  # noqa: E402

I0 = ("InstanceID", "0")
failures = []


def check(condition, what):
    print(("ok: " if condition else "FAILED: ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def on_program_host(args, **kw):
    return subprocess.run(["nsenter", "-t", HOST_PID, "-n"] + args, capture_output=True, text=True, timeout=20, **kw)


def window_geometry():
    found = on_program_host(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Lumivo$"])
    ids = found.stdout.split()
    if not ids:
        return None
    shell = on_program_host(["xdotool", "getwindowgeometry", "--shell", ids[0]]).stdout
    g = dict(line.split("=", 1) for line in shell.split() if "=" in line)
    return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])


def grab(name):
    x, y, w, h = GEOMETRY
    path = os.path.join(OUT, name + ".png")
    r = on_program_host(["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "%dx%d" % (w, h),
                         "-i", "%s+%d,%d" % (os.environ["DISPLAY"], x, y), "-frames:v", "1", path])
    if r.returncode != 0:
        print("grab failed:", r.stderr)
        return None
    return Image.open(path).convert("RGB")


def saturated(img):
    """Mask (mode L) of strongly coloured pixels: the test pattern's bars."""
    r, g, b = img.split()
    hi = ImageChops.lighter(ImageChops.lighter(r, g), b)
    lo = ImageChops.darker(ImageChops.darker(r, g), b)
    spread = ImageChops.subtract(hi, lo)
    return spread.point(lambda v: 255 if v > 120 else 0)


def pattern_rows(img):
    """First and last row (end excluded) where most pixels are coloured bars."""
    mask = saturated(img)
    rows = [y for y in range(img.height)
            if sum(1 for x in range(0, img.width, 2) if mask.getpixel((x, y))) > 0.5 * img.width / 2]
    return (rows[0], rows[-1] + 1) if rows else None


def fraction(mask):
    hist = mask.histogram()
    return hist[255] / float(sum(hist))


def until(test, limit):
    end = time.time() + limit
    while time.time() < end:
        value = test()
        if value:
            return value
        time.sleep(0.25)
    return None


def main(description_url, clip, photo):
    global GEOMETRY
    GEOMETRY = until(window_geometry, 20)
    if not check(GEOMETRY is not None, "the program's window is on the X screen"):
        return 1
    print("window at", GEOMETRY)
    home = grab("home")
    check(home is not None, "the home screen is grabbed")

    def new_colour(img):
        """Strongly coloured pixels that the home screen (its coloured tiles) does not show there."""
        if home is None:
            return saturated(img)
        changed = ImageChops.difference(img, home).convert("L").point(lambda v: 255 if v > 60 else 0)
        return ImageChops.multiply(saturated(img), changed)

    _, found = services(description_url)
    avt = found["AVTransport"]

    def state():
        outs, err = soap(avt, "GetTransportInfo", [I0])
        return None if err else outs["CurrentTransportState"]

    metadata = ('<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/" '
                'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:upnp="urn:schemas-upnp-org:metadata-1-0/upnp/">'
                '<item id="1" parentID="0" restricted="1"><dc:title>Test pattern</dc:title>'
                '<upnp:class>object.item.videoItem.movie</upnp:class></item></DIDL-Lite>')
    _, err = soap(avt, "SetAVTransportURI", [I0, ("CurrentURI", clip), ("CurrentURIMetaData", metadata)])
    check(err is None, "SetAVTransportURI accepted")
    time.sleep(0.5)
    _, err = soap(avt, "Play", [I0, ("Speed", "1")])
    check(err is None, "Play accepted")
    check(until(lambda: state() == "PLAYING", 20), "GetTransportInfo reads PLAYING")

    # The picture: the pattern covers a good part of the window, and moves.
    def showing():
        img = grab("playing-1")
        return img if img is not None and fraction(new_colour(img)) > 0.03 else None
    first = until(showing, 20)
    if check(first is not None, "the window shows the video's test pattern"):
        time.sleep(1.0)
        second = grab("playing-2")
        check(second is not None and fraction(new_colour(second)) > 0.03, "the pattern is still shown a second later")
        band = pattern_rows(first)
        if second is not None and check(band is not None, "the pattern's rows are found"):
            # The clip's white bar moves right at 8 pixels a second and its
            # counter counts the seconds; nothing of the player's own moves
            # in these rows.
            box = (0, band[0], first.width, band[1])
            moved = ImageChops.difference(first.crop(box), second.crop(box)).convert("L").point(
                lambda v: 255 if v > 40 else 0)
            print("pattern rows %s, %.1f%% of them changed in a second" % (band, 100 * fraction(moved)))
            check(fraction(moved) > 0.01, "the picture changes from one second to the next")

    _, err = soap(avt, "Stop", [I0])
    check(err is None, "Stop accepted")
    check(until(lambda: state() == "STOPPED", 10), "GetTransportInfo reads STOPPED after Stop")

    # Popped: the home screen is back, as it was.
    def home_again():
        img = grab("after-stop")
        if img is None or home is None:
            return None
        diff = ImageChops.difference(img, home).convert("L")
        mean = sum(i * n for i, n in enumerate(diff.histogram())) / float(img.width * img.height)
        return img if mean < 2.0 else None
    check(until(home_again, 10) is not None, "Stop pops the player: the home screen shows again")

    # A photo opens in the photo viewer, and Stop pops that too.
    metadata = metadata.replace("Test pattern", "Still").replace("videoItem.movie", "imageItem.photo")
    _, err = soap(avt, "SetAVTransportURI", [I0, ("CurrentURI", photo), ("CurrentURIMetaData", metadata)])
    check(err is None, "SetAVTransportURI of a photo accepted")
    check(until(lambda: (lambda img: img is not None and fraction(new_colour(img)) > 0.03)(grab("photo")), 15),
          "the window shows the pushed photo")
    _, err = soap(avt, "Stop", [I0])
    check(err is None, "Stop of the photo accepted")
    check(until(home_again, 10) is not None, "Stop pops the photo viewer")
    return 0 if not failures else 1


if __name__ == "__main__":
    HOST_PID, OUT = sys.argv[3], sys.argv[4]
    os.makedirs(OUT, exist_ok=True)
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[2].rsplit("/", 1)[0] + "/still.png"))
