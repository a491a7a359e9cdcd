"""The journeys: one function each, called with the runner's Journey. Each
acts as a person does and checks what a person would see or hear."""
import os
import plistlib
import re
import subprocess
import sys
import time
import urllib.request

from journey import JourneyFailed, until, SHORT, LONG  # noqa: F401


def expect(condition, what):
    if not condition:
        raise JourneyFailed(what)


def progress_seconds(text):
    m = re.match(r"(\d+):(\d+) / (\d+):(\d+)", text)
    return (int(m.group(1)) * 60 + int(m.group(2))) if m else None


def cast_song(j):
    """Home, Media Servers, a folder of a minidlna server, a song, the TV in
    the menu: the TV plays it, the panel shows its title and progress, its x
    folds it into the ring, and the ring moves."""
    media = os.path.join(j.work, "served")
    j.song(os.path.join(media, "Songs", "Blue Morning.mp3"), "Blue Morning", seconds=40)
    j.minidlna(media)
    j.renderer()
    j.start()
    j.view(contains="1 renderer", seconds=LONG)
    j.click(text="Media Servers", id="textLabel")
    j.click(text="Journey Media", cls="DropDownMenuItemView")
    j.click(text="Browse Folders")
    j.click(text="Songs")
    j.click(text="Blue Morning")
    j.click(contains="Journey TV")
    until(lambda: j.tv_state() == "PLAYING", LONG, "the TV to play")
    expect(j.tv_uri().startswith("http://%s:8200/MediaItems/" % j.peer_addr),
           "the TV plays the server's item, not %s" % j.tv_uri())

    panel = j.view(cls="LVControlView")
    j.view(text="Blue Morning - Journey Band", within=panel)
    # The progress counts on the screen.
    first = j.view(contains=" / 00:40", within=panel)
    shot = j.grab("panel")
    later = until(lambda: (lambda v: v if v and progress_seconds(v.text) > progress_seconds(first.text) else None)(
        j.tree().find(contains=" / 00:40", within=j.tree().find(cls="LVControlView"))), SHORT,
        "the panel's progress to count")
    j.screen_changes(shot, (later.x, later.y, later.x + later.w, later.y + later.h), "panel progress",
                     fraction=0.005)

    # Its x (the small button at its top right) folds it.
    tree = j.tree()
    panel = tree.find(cls="LVControlView")
    buttons = [b for b in tree.find_all(cls="UIButton", within=panel) if b.y < panel.y + 10]
    expect(buttons, "the panel shows its x")
    close = max(buttons, key=lambda b: b.x)
    j.step("click the panel's x")
    j.click_at(*close.centre())
    j.gone(cls="LVControlView")
    ring = j.view(cls="RoundProgressView")
    box = (ring.x, ring.y, ring.x + ring.w, ring.y + ring.h)
    before = j.grab("ring")
    j.screen_changes(before, box, "ring", seconds=SHORT, fraction=0.002)
    expect(j.tv_state() == "PLAYING", "the TV still plays once the panel is folded")


def sheet_rows(j, title):
    """The rows of the action sheet titled `title` (texts between its title and Cancel)."""
    tree = j.tree()
    head = tree.find(text=title)
    cancel = tree.find(text="Cancel")
    if not head or not cancel:
        return []
    return [v for v in tree.views if v.text and head.y + head.h <= v.y < cancel.y and v.cls != "UILabel"] or \
        [v for v in tree.views if v.text and head.y + head.h <= v.y < cancel.y]


def web_video(j):
    """The web tile, an address typed and Return: the page's title shows by
    itself, its HLS stream is listed at once, and, cast
    through the relay, plays on the TV."""
    site = os.path.join(j.work, "site")
    os.makedirs(site)
    j.video(os.path.join(site, "clip.mp4"), seconds=12)
    j.ffmpeg("-i", os.path.join(site, "clip.mp4"), "-c", "copy", "-f", "hls", "-hls_time", "2",
             "-hls_list_size", "0", os.path.join(site, "stream.m3u8"))
    with open(os.path.join(site, "index.html"), "w") as f:
        f.write("<!doctype html><html><head><title>Reels</title></head><body><h1>Reels</h1>"
                "<video src='clip.mp4' controls muted width=320></video>"
                "<video src='stream.m3u8' controls muted width=320></video></body></html>")
    url, weblog = j.web_site(site)
    j.renderer()
    j.start()
    j.view(contains="1 renderer", seconds=LONG)
    j.click(text="Web", id="textLabel")
    j.click(id="btnNavTitle")
    field = j.view(id="tfUrl")
    j.settle()
    # The address shown is offered to edit: the person deletes it and types.
    j.key(*["BackSpace"] * (len(field.text) + 1))
    j.type(url)
    j.settle()
    typed = j.grab("typed address")
    j.key("Return")
    # The page's media may play by themselves: the menu of players opens,
    # and the person picks the TV (a row of the menu reads "name - address";
    # the panel's title names the TV too).
    until(lambda: (lambda t: t.find(id="btnNavTitle", text="Reels") or t.find(contains="Journey TV - "))(j.tree()),
          LONG, "the page's title, or the menu of players its media open")
    if j.tree().find(contains="Journey TV - ", visible_in=j.size):
        j.click(contains="Journey TV - ")
    # The title comes with the page, with no input after Return, and shows.
    title = j.view(id="btnNavTitle", text="Reels", seconds=LONG)
    j.screen_changes(typed, (title.x, title.y, title.x + title.w, title.y + title.h), "title")
    expect("GET / " in open(weblog).read(), "the web site served the page")
    # The stream is offered as soon as the page shows it (the MP4 only once
    # it plays): the list button lists it.
    until(lambda: (lambda b: b and "disabled" not in b.rest)(j.tree().find(id="btnList")), LONG,
          "the list button to offer the page's media")
    j.click(id="btnList")
    # One medium opens its own sheet; more open the sheet of detected media.
    until(lambda: (lambda t: t.find(text="Detected Media") or t.find(contains="as stream"))(j.tree()), SHORT,
          "the sheet of the page's media")
    if j.tree().find(text="Detected Media"):
        rows = until(lambda: [r for r in sheet_rows(j, "Detected Media") if "stream" in r.text], SHORT,
                     "the HLS stream's row")
        j.step("click the HLS row")
        j.click_at(*rows[0].centre())
    j.click(contains="as stream")
    # With no TV chosen yet, the person picks it from the menu that opens.
    if j.shows(3, contains="Journey TV - "):
        j.click(contains="Journey TV - ")
    until(lambda: j.tv_state() == "PLAYING", LONG, "the TV to play the stream")
    uri = j.tv_uri()
    expect(uri.startswith("http://%s:" % os.environ["LUMIVO_LAN_ADDR"]),
           "the TV plays from the program's relay, not %s" % uri)
    until(lambda: ".ts " in open(weblog).read(), LONG, "the relay to fetch the stream's segments")


def text_lines(img, box):
    """How many lines of dark text the screen shows in `box`: bands of rows
    holding dark pixels, parted by blank rows."""
    crop = img.crop(tuple(int(v) for v in box)).convert("L")
    w, h = crop.size
    px = crop.load()
    lines, inside = 0, False
    for y in range(h):
        dark = sum(1 for x in range(w) if px[x, y] < 110) >= 2
        if dark and not inside:
            lines += 1
        inside = dark
    return lines


def wifi_transfer(j):
    """Files, WiFi Transfer: the address read from the screen; curl on the
    other host uploads a song there; it is listed; renamed by typing; played
    on the TV."""
    j.song(os.path.join(j.work, "upload", "Night Drive.mp3"), "Night Drive", seconds=30)
    docs = os.path.join(j.home, "Documents")
    os.makedirs(os.path.join(docs, "Trip"), exist_ok=True)
    with open(os.path.join(docs, "notes.txt"), "w") as f:
        f.write("packing list\n")
    j.renderer()
    j.start()
    j.view(contains="1 renderer", seconds=LONG)
    j.click(text="Files", id="textLabel")
    j.click(image="ellipsis.circle")
    j.click(text="WiFi Transfer")
    message = j.view(id="upload.message")
    m = re.search(r"http://[\d.]+:\d+", message.text)
    expect(m, "the WiFi Transfer message names an address: %r" % message.text)
    address = m.group(0)
    j.settle()
    shown = j.grab("wifi address")
    lines = text_lines(shown, (message.x, message.y, message.x + message.w, message.y + message.h))
    expect(lines >= 3, "the whole WiFi message, with the address, is drawn (%d line(s) on the screen)" % lines)
    r = j.peer_run(["curl", "-sS", "--max-time", "30", "-F", "file=@%s" % os.path.join(j.work, "upload", "Night Drive.mp3"),
                    address + "/uploads/uploadfile?to="])
    expect(r.returncode == 0, "curl uploads to %s: %s" % (address, r.stderr))
    uploaded = os.path.join(j.home, "Documents", "Night Drive.mp3")
    j.click(id="upload.stop")
    row = j.view(text="Night Drive.mp3", seconds=LONG)
    expect(os.path.getsize(uploaded) == os.path.getsize(os.path.join(j.work, "upload", "Night Drive.mp3")),
           "the uploaded file is whole in Documents")
    # Rename: the row's menu (a long press: the right button), Rename, type.
    j.settle()
    # The person presses where the row is once the screen holds still.
    row = j.view(text="Night Drive.mp3")
    j.step("long press the row")
    j.click_at(*row.centre(), button=3)
    j.click(text="Rename")
    field = j.view(cls="UITextField", text="Night Drive")
    j.settle()
    # The name is offered to edit: the person deletes it and types another.
    j.key(*["BackSpace"] * (len(field.text) + 1))
    j.type("Road Song")
    j.click(text="OK", cls="UIButton")
    until(lambda: os.path.exists(os.path.join(j.home, "Documents", "Road Song.mp3")), SHORT,
          "the file renamed on disk")
    # Select, the notes chosen, cut with the editing toolbar, pasted into Trip.
    j.click(image="ellipsis.circle")
    j.click(text="Select")
    j.click(text="notes.txt")
    toolbar = j.view(id="files.toolbar")
    j.settle()
    j.grab("editing toolbar")
    expect(abs(toolbar.y + toolbar.h - j.tree().find(cls="UIWindow").h) < 1,
           "the editing toolbar reaches the bottom of the window: %r" % (toolbar,))
    buttons = sorted(j.tree().find_all(cls="UIButton", within=toolbar), key=lambda b: b.x)
    expect(len(buttons) == 5, "the editing toolbar shows its five buttons: %r" % (buttons,))
    j.step("click the toolbar's cut button")
    j.click_at(*buttons[2].centre())
    until(lambda: j.tree().find(id="files.toolbar") is None, SHORT, "editing to end after the cut")
    j.click(text="Trip")
    j.view(text="Trip", cls="UILabel", within="UINavigationBar")
    j.click(image="ellipsis.circle")
    j.click(text="Paste")
    until(lambda: os.path.exists(os.path.join(docs, "Trip", "notes.txt")) and
          not os.path.exists(os.path.join(docs, "notes.txt")), SHORT, "the notes moved into Trip")
    j.view(text="notes.txt")
    back = min(j.tree().find_all(cls="UIButton", within="UINavigationBar"), key=lambda b: b.x)
    j.step("click the back button")
    j.click_at(*back.centre())
    j.view(text="Files", cls="UILabel", within="UINavigationBar")
    j.click(text="Road Song.mp3")
    j.click(contains="Journey TV")
    until(lambda: j.tv_state() == "PLAYING", LONG, "the TV to play the song")
    uri = j.tv_uri()
    expect(uri.startswith("http://%s:" % os.environ["LUMIVO_LAN_ADDR"]), "the TV plays from the program: %s" % uri)
    # The panel names the song by its tag.
    j.view(contains="Night Drive", cls="UILabel", within="LVControlView")






def settings_rows(j):
    """What the Settings tab shows: the value or check box of each row, by its title."""
    tree = j.tree()
    shown = {}
    for cell in tree.find_all(cls="UITableViewCell"):
        inside = [v for v in tree.find_all(within=cell) if v is not cell]
        labels = [v for v in inside if v.cls == "UILabel" and v.text]
        if not labels:
            continue
        title = labels[0].text
        box = [v for v in inside if v.cls == "UIImageView" and "checkbox" in v.rest]
        shown[title] = ("checked" if 'checkbox_sel' in box[0].rest else "unchecked") if box else \
            (labels[1].text if len(labels) > 1 else "")
    return shown


def settings(j):
    """Three settings changed in the Settings tab (a check box, a choice
    from a list, a name typed in an alert); after a restart they hold."""
    j.start()
    j.click(text="Settings", cls="UITabBarButton")
    j.view(text="Stop casting on quit")
    expect(settings_rows(j).get("Stop casting on quit") == "unchecked", "a fresh start does not stop casting on quit")
    j.settle()
    shown = j.grab("settings")
    j.click(text="Stop casting on quit")
    until(lambda: settings_rows(j).get("Stop casting on quit") == "checked", SHORT, "the check box checked")
    box = j.view(id="checkbox_sel")
    j.screen_changes(shown, (box.x, box.y, box.x + box.w, box.y + box.h), "check box", fraction=0.05)
    j.click(text="Video Quality")
    j.click(text="1080p")
    # The choice takes the person back to the settings.
    until(lambda: settings_rows(j).get("Video Quality") == "1080p", SHORT, "the chosen quality in its row")
    j.click(text="Device name")
    field = j.view(id="options.deviceName")
    j.click_at(*field.centre())
    j.settle()
    j.key(*["BackSpace"] * (len(field.text) + 1))
    j.type("Den TV")
    j.click(text="OK", cls="UIButton")
    until(lambda: settings_rows(j).get("Device name") == "Den TV", SHORT, "the new name in its row")
    # Another tab, as a person leaves the screen, then the program ends.
    j.click(text="Home", cls="UITabBarButton")
    j.view(id="BTN_TEXT_WEB")
    status = j.stop()
    expect(status == 0, "the program ends with status 0, not %s" % status)
    with open(os.path.join(j.home, "Library", "Preferences", "org.lumivo.Lumivo.plist"), "rb") as f:
        stored = plistlib.load(f)
    expect(stored.get("StopOnQuit") is True and stored.get("DeviceName") == "Den TV",
           "the settings are stored: %s" % {k: stored.get(k) for k in ("StopOnQuit", "DeviceName")})
    j.start()
    j.click(text="Settings", cls="UITabBarButton")
    j.view(text="Stop casting on quit")
    rows = settings_rows(j)
    for title, value in (("Stop casting on quit", "checked"), ("Video Quality", "1080p"), ("Device name", "Den TV")):
        expect(rows.get(title) == value, "after the restart %s shows %r, not %r" % (title, value, rows.get(title)))


def second_start(j):
    """A second start with a file hands it to the running program, which
    comes to the front and shows it in the Files tab."""
    elsewhere = os.path.join(j.work, "Downloads")
    j.photo(os.path.join(elsewhere, "Harbour.jpg"), colour="blue")
    j.start()
    j.view(id="BTN_TEXT_WEB")
    j.settle()
    home = j.grab("home")
    second = subprocess.run([j.program, os.path.join(elsewhere, "Harbour.jpg")], env=j.env(), cwd=j.work,
                            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=LONG)
    expect(second.returncode == 0, "the second start ends with status 0: %s" % second.stderr[-2000:])
    expect("Lumivo: started" not in second.stderr, "the second start ran a program of its own")
    row = j.view(text="Harbour.jpg", seconds=LONG)
    j.view(text="Files", cls="UITabBarButton")
    expect("selected" in j.tree().find(text="Files", cls="UITabBarButton").rest, "the Files tab is in front")
    j.screen_changes(home, (row.x, row.y, row.x + row.w, row.y + row.h), "the file's row")
    copied = os.path.join(j.home, "Documents", "Shared", "Harbour.jpg")
    expect(os.path.exists(copied) and os.path.exists(os.path.join(elsewhere, "Harbour.jpg")),
           "the file is copied into Shared and the original kept")


def renderer(j):
    """WorkAsRenderer switched on in the Settings tab; a controller on the
    other host pushes a video without metadata, plays, pauses and stops it:
    the window shows the player, its picture holds while paused, and the
    home screen comes back after Stop."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
    from video_on_screen import saturated, fraction
    from PIL import ImageChops
    site = os.path.join(j.work, "site")
    # ffmpeg's colour bars (no screen of ours shows them) with a white bar
    # moving right at 8 pixels a second.
    os.makedirs(site)
    j.ffmpeg("-f", "lavfi", "-i",
             "testsrc=size=320x240:rate=25[a];color=c=white:s=40x200:r=25[b];[a][b]overlay=x=20+8*t:y=20",
             "-t", "30", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart",
             os.path.join(site, "pattern.mp4"))
    url, weblog = j.web_site(site)
    j.start()
    j.click(text="Settings", cls="UITabBarButton")
    j.click(text="Work as media renderer")
    until(lambda: settings_rows(j).get("Work as media renderer") == "checked", SHORT, "the renderer's check box")
    j.click(text="Home", cls="UITabBarButton")
    j.view(id="BTN_TEXT_WEB")
    location = j.discover_renderer_from_peer()
    j.settle()
    home = j.grab("home")

    def new_colour(img):
        changed = ImageChops.difference(img, home).convert("L").point(lambda v: 255 if v > 60 else 0)
        return fraction(ImageChops.multiply(saturated(img), changed))

    def state():
        return j.control(location, "AVTransport", "GetTransportInfo").get("CurrentTransportState")

    answer = j.control(location, "AVTransport", "SetAVTransportURI", CurrentURI=url + "pattern.mp4",
                       CurrentURIMetaData="")
    expect("error" not in answer, "the renderer takes a URI without metadata: %s" % answer)
    answer = j.control(location, "AVTransport", "Play", Speed="1")
    expect("error" not in answer, "Play accepted: %s" % answer)
    until(lambda: state() == "PLAYING", LONG, "the renderer to report PLAYING")
    playing = until(lambda: (lambda img: img if new_colour(img) > 0.03 else None)(j.grab()), LONG,
                    "the window to show the video")
    j.grab("playing")
    j.screen_changes(playing, None, "moving picture", fraction=0.002)
    answer = j.control(location, "AVTransport", "Pause")
    expect("error" not in answer, "Pause accepted: %s" % answer)
    until(lambda: state() == "PAUSED_PLAYBACK", SHORT, "the renderer to report PAUSED_PLAYBACK")
    # Paused, the picture holds still.
    j.settle()
    paused = j.grab("paused")
    expect(new_colour(paused) > 0.03, "the paused video stays on the screen")
    answer = j.control(location, "AVTransport", "Stop")
    expect("error" not in answer, "Stop accepted: %s" % answer)
    until(lambda: state() == "STOPPED", SHORT, "the renderer to report STOPPED")

    def home_again():
        diff = ImageChops.difference(j.grab(), home).convert("L")
        return sum(i * n for i, n in enumerate(diff.histogram())) / float(home.width * home.height) < 2.0
    until(home_again, SHORT, "the home screen back after Stop")
    j.grab("after stop")
    expect("GET /pattern.mp4" in open(weblog).read(), "the program fetched the video from the web site")


def choose_tv(j):
    """Picks the TV in the menu that opens, or, when none opens (or it
    closes before the click), in the cast button's menu."""
    for _ in range(3):
        if j.shows(5, contains="Journey TV"):
            j.settle()
            tv = j.tree().find(contains="Journey TV", visible_in=j.size)
            if tv:
                j.step("click the TV in the menu")
                j.click_at(*tv.centre())
                return
        j.click(id="CastButton")
    raise JourneyFailed("no menu offers the TV")


def one_tab_bar(j):
    bars = j.tree().find_all(cls="UITabBar", visible_in=j.size)
    expect(len(bars) == 1, "one tab bar shows, not %d" % len(bars))


def music(j):
    """The Music tile on a first start: the playlists show once the library
    is read, with one tab bar; a song of a playlist plays to the TV, and the
    panel shows the MP3 switch."""
    j.song(os.path.join(j.music, "Album One", "First Light.mp3"), "First Light", album="Album One")
    j.song(os.path.join(j.music, "Album One", "Second Wind.mp3"), "Second Wind", album="Album One", freq=550)
    with open(os.path.join(j.music, "Road Trip.m3u"), "w") as f:
        f.write("Album One/First Light.mp3\nAlbum One/Second Wind.mp3\n")
    j.renderer()
    j.start()
    j.view(contains="1 renderer", seconds=LONG)
    j.click(text="Music", id="textLabel")
    j.view(contains="Road Trip", seconds=30)
    one_tab_bar(j)
    j.click(contains="Road Trip")
    j.click(text="First Light")
    choose_tv(j)
    until(lambda: j.tv_state() == "PLAYING", LONG, "the TV to play the song")
    j.view(contains="First Light", within="LVControlView")
    j.view(image="mp3_icon", within="LVControlView")


def photos(j):
    """The Photos tile: a moment's grid scrolled to its end shows its last
    row whole above the bars; a photo and a video cast to the TV."""
    for i in range(39):
        j.photo(os.path.join(j.photos, "Trip", "photo%02d.jpg" % i), colour=["red", "green", "blue", "yellow"][i % 4])
    j.video(os.path.join(j.photos, "Trip", "zclip.mp4"), seconds=20)
    j.renderer()
    j.start()
    j.view(contains="1 renderer", seconds=LONG)
    j.click(text="Photos", id="textLabel")
    j.view(id="group.title", seconds=LONG)
    one_tab_bar(j)
    j.click(id="group.title")
    until(lambda: j.tree().find_all(cls="LVAssetGridCell"), LONG, "the grid's cells")
    # Scroll to the end with the wheel, as far as it goes.
    grid = j.view(cls="UICollectionView")
    j.point_to(grid.x + grid.w / 2, grid.y + grid.h / 2)
    for _ in range(3):
        j.x("click", "--repeat", "15", "--delay", "30", "5")
        j.settle()

    def last_cell():
        cells = j.tree().find_all(cls="LVAssetGridCell")
        return max(cells, key=lambda c: (c.y, c.x)) if cells else None
    # Until the scroll has come to rest: the last cell stays where it is.
    seen = [None]

    def at_rest():
        time.sleep(0.3)
        cell = last_cell()
        still = cell is not None and seen[0] is not None and (cell.x, cell.y) == (seen[0].x, seen[0].y)
        seen[0] = cell
        return cell if still else None
    last = until(at_rest, SHORT, "the grid to come to rest")
    tree = j.tree()
    bars = tree.find_all(cls="UITabBar", visible_in=j.size) + tree.find_all(cls="UIToolbar", visible_in=j.size)
    top_of_bars = min([b.y for b in bars] + [j.size[1]])
    expect(tree.find(text="00:20", within=last), "the grid's last cell (the video) is reached: %r" % last)
    expect(last.y + last.h <= top_of_bars + 0.5,
           "the grid's last row ends above the bars (%g > %g)" % (last.y + last.h, top_of_bars))
    j.grab("grid end")
    # The video (the last cell) to the TV.
    j.step("click the video")
    j.click_at(*last.centre())
    j.view(text="40 / 40")
    j.click(contains="Journey TV")
    until(lambda: j.tv_state() == "PLAYING", LONG, "the TV to play the video")
    video_uri = j.tv_uri()
    expect(video_uri.startswith("http://%s:" % os.environ["LUMIVO_LAN_ADDR"]), "the TV plays from the program")
    served = urllib.request.urlopen(video_uri, timeout=SHORT)
    expect(served.headers.get("Content-Type", "").startswith("video/"),
           "the TV is sent the video: %s is %s" % (video_uri, served.headers.get("Content-Type")))
    served.close()
    # A swipe to the photo before it: the TV shows that photo.
    j.view(text="40 / 40")
    j.settle()
    j.step("swipe to the photo before")
    j.drag(60, j.size[1] / 2 - 100, 340, j.size[1] / 2 - 100)
    until(lambda: (lambda v: v and v.text != "40 / 40")(j.tree().find(id="PhotoInfo")), SHORT,
          "the reel to show a photo before the video")
    j.settle()
    shown = j.tree().find(id="PhotoInfo").text
    expect(shown == "39 / 40", "one swipe moves the reel one photo back, to 39 / 40, not %s" % shown)
    # Between the video and the photo the TV is stopped and holds no URI.
    until(lambda: j.tv_uri() not in (video_uri, ""), LONG, "the TV to be sent the photo")
    photo_uri = j.tv_uri()
    served = urllib.request.urlopen(photo_uri, timeout=SHORT)
    expect(served.headers.get("Content-Type", "").startswith("image/"),
           "the TV is sent a photo: %s is %s" % (photo_uri, served.headers.get("Content-Type")))


def recorder(j):
    """Record Audio: the button held for two seconds records from a fed
    microphone; released on the button, the MP3 is kept in
    Documents/Recorded and played back."""
    j.fed_microphone()
    j.speaker()
    j.start()
    j.click(text="Record Audio", id="textLabel")
    button = j.view(id="RecordButton")
    j.settle()
    j.step("press and hold the record button")
    j.point_to(*button.centre())
    j.x("mousedown", "1")
    j.view(text="Recording...")
    j.view(text="00:02", cls="UILabel", within="SpectrumView")
    j.step("release it on the button")
    j.x("mouseup", "1")
    # The window answers again at once (nothing waits on the main thread).
    j.view(text="Hold the button to record", seconds=SHORT)
    folder = os.path.join(j.home, "Documents", "Recorded")
    memos = until(lambda: [f for f in os.listdir(folder) if f.endswith(".mp3")] if os.path.isdir(folder) else None,
                  SHORT, "an MP3 in Documents/Recorded")
    def probed():
        out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration:format_tags=title",
                              "-of", "default=nw=1", os.path.join(folder, memos[0])],
                             capture_output=True, text=True, timeout=SHORT).stdout
        return out if "TAG:title=" in out else None
    probe = until(probed, SHORT, "the memo's tags")
    duration = float(re.search(r"duration=([\d.]+)", probe).group(1)) if "duration=" in probe else 0
    expect(1.5 <= duration <= 4, "the memo holds about two seconds, not %.1f" % duration)
    expect("TAG:title=Recorded Sound" in probe, "the memo is tagged: %s" % probe)
    # Its play button plays it back here.
    play = until(lambda: [b for b in j.tree().find_all(cls="UIButton", visible_in=j.size, within="UITransitionView")
                          if re.search(r'image="play', b.rest)], SHORT, "the recorder's play button")
    # Released on the button, the memo plays at once (the program's audio
    # sink writes what it plays); then its play button plays it again.
    until(lambda: j.speaker_level() > 2000, SHORT, "the speaker to play the memo's tone")
    os.remove(j.speaker_path)
    j.step("click the play button")
    j.click_at(*play[0].centre())
    until(lambda: j.speaker_level() > 2000, SHORT, "the speaker to play the memo again")
