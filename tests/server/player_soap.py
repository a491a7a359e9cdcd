#!/usr/bin/python3
"""Raw SOAP against the built-in renderer while its player screen plays.

Usage: player_soap.py DESCRIPTION_URL CLIP_URL CLIP_SECONDS
Pushes the clip, then plays, pauses, lets it run to its end (STOPPED), plays
it again from the start and stops it,
reading GetTransportInfo and GetPositionInfo at each step. Exits 0 when every
check holds.
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform", "kit"))
from devices_soap import soap, services  # noqa: E402

failures = []
I0 = ("InstanceID", "0")


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)
    else:
        print("ok:", what)


def seconds(stamp):
    h, m, s = stamp.split(".")[0].split(":")
    return int(h) * 3600 + int(m) * 60 + int(s)


def main(description_url, clip, clip_seconds):
    _, found = services(description_url)
    avt = found["AVTransport"]

    def state():
        outs, err = soap(avt, "GetTransportInfo", [I0])
        return None if err else outs["CurrentTransportState"]

    def position():
        outs, err = soap(avt, "GetPositionInfo", [I0])
        return None if err else outs

    def until(what, test, limit=15.0):
        end = time.time() + limit
        while time.time() < end:
            value = test()
            if value:
                return value
            time.sleep(0.1)
        return None

    metadata = ('<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/" '
                'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:upnp="urn:schemas-upnp-org:metadata-1-0/upnp/">'
                '<item id="1" parentID="0" restricted="1"><dc:title>Clip</dc:title>'
                '<upnp:class>object.item.videoItem.movie</upnp:class></item></DIDL-Lite>')
    _, err = soap(avt, "SetAVTransportURI", [I0, ("CurrentURI", clip), ("CurrentURIMetaData", metadata)])
    check(err is None, "push")
    check(until("stopped", lambda: state() == "STOPPED"), "STOPPED after the push")

    _, err = soap(avt, "Play", [I0, ("Speed", "1")])
    check(err is None, "Play")
    check(until("playing", lambda: state() == "PLAYING"), "PLAYING after Play")
    pos = until("a second in", lambda: (lambda p: p if p and seconds(p["RelTime"]) >= 1 else None)(position()))
    check(pos is not None, "the position moves while the clip plays")
    if pos:
        check(seconds(pos["TrackDuration"]) == clip_seconds, "track duration %s" % pos["TrackDuration"])
        check(pos["AbsTime"] == pos["RelTime"] or seconds(pos["AbsTime"]) >= 1, "absolute time %s" % pos["AbsTime"])

    _, err = soap(avt, "Pause", [I0])
    check(err is None, "Pause")
    check(until("paused", lambda: state() == "PAUSED_PLAYBACK"), "PAUSED_PLAYBACK after Pause")
    held = position()["RelTime"]
    time.sleep(1.5)
    check(position()["RelTime"] == held, "the position holds while paused (%s)" % held)

    # Playing on: the clip reaches its end, the controller reads STOPPED, and
    # the next Play starts it from the beginning.
    _, err = soap(avt, "Play", [I0, ("Speed", "1")])
    check(until("playing again", lambda: state() == "PLAYING"), "PLAYING after the second Play")
    near_end = until("near the end", lambda: (lambda p: p if p and seconds(p["RelTime"]) >= clip_seconds - 1 else None)(
        position()), limit=clip_seconds + 10)
    check(near_end is not None, "the position reaches the end (%s, %s)" % (position(), state()))
    check(until("stopped at the end", lambda: state() == "STOPPED", limit=10), "STOPPED at the end")
    time.sleep(1)
    check(state() == "STOPPED", "still STOPPED a second after the end")
    _, err = soap(avt, "Play", [I0, ("Speed", "1")])
    check(until("playing from the start", lambda: state() == "PLAYING"), "PLAYING after Play at the end")
    again = until("from the start", lambda: (lambda p: p if p and seconds(p["RelTime"]) < clip_seconds - 1 else None)(
        position()), limit=10)
    check(again is not None, "after the end the clip plays from the start")

    _, err = soap(avt, "Stop", [I0])
    check(err is None, "Stop")
    check(until("stopped", lambda: state() == "STOPPED"), "STOPPED after Stop")
    check(position()["RelTime"].startswith("0:00:00"), "position back at zero after Stop")
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], int(sys.argv[3])))
