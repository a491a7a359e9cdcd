#!/usr/bin/env python3
"""Drives Debian's headless chromium over the DevTools pipe (no extra
modules): opens the WiFi transfer server's folder page and prints the text
the page shows, then uploads a file through the upload page.

usage: chromium_drive.py BASE_URL PROFILE_DIR OUT_TEXT_FILE [names]
With "names" it drives the pages' own scripts through names that URLs and
forms give a meaning to instead: the folder "Tom & Jerry" opened from the
list, an upload into "a+b" through its upload link, a failed upload shown
as such, and "Smith, John.pdf" deleted after the page asked.
Exits non-zero when a step fails."""
import json
import os
import subprocess
import sys
import time

base, profile, out_path = sys.argv[1:4]
scenario = sys.argv[4] if len(sys.argv) > 4 else "list"

# fd 3: commands to chromium, fd 4: its answers.
to_chrome_r, to_chrome_w = os.pipe()
from_chrome_r, from_chrome_w = os.pipe()


# The pipe ends become chromium's fds 3 and 4 through the shell's redirections.
flags = ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--remote-debugging-pipe",
         "--user-data-dir=" + profile, "about:blank"]
proc = subprocess.Popen(
    ["bash", "-c", 'exec chromium "$@" 3<&%d 4>&%d' % (to_chrome_r, from_chrome_w), "chromium"] + flags,
    pass_fds=(to_chrome_r, from_chrome_w), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
os.close(to_chrome_r)
os.close(from_chrome_w)
reader = os.fdopen(from_chrome_r, "rb")
next_id = [0]
buffered = b""


def send(method, params=None, session=None):
    global buffered
    next_id[0] += 1
    msg = {"id": next_id[0], "method": method, "params": params or {}}
    if session:
        msg["sessionId"] = session
    os.write(to_chrome_w, json.dumps(msg).encode() + b"\0")
    while True:
        while b"\0" not in buffered:
            chunk = os.read(from_chrome_r, 65536)
            if not chunk:
                raise SystemExit("chromium closed the pipe")
            buffered += chunk
        raw, buffered = buffered.split(b"\0", 1)
        answer = json.loads(raw)
        if answer.get("id") == next_id[0]:
            if "error" in answer:
                raise SystemExit("%s failed: %s" % (method, answer["error"]))
            return answer.get("result", {})


def evaluate(session, expression):
    r = send("Runtime.evaluate", {"expression": expression, "returnByValue": True, "awaitPromise": True}, session)
    return r.get("result", {}).get("value")


def wait_for(session, expression, seconds=20):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if evaluate(session, expression):
            return True
        time.sleep(0.2)
    return False


def list_scenario(session):
    send("Page.navigate", {"url": base + "/"}, session)
    if not wait_for(session, "document.readyState === 'complete' && document.querySelectorAll('#list li').length > 0"):
        raise SystemExit("the folder page listed nothing")
    with open(out_path, "w") as f:
        f.write(evaluate(session, "document.getElementById('list').innerText"))

    send("Page.navigate", {"url": base + "/upload?to=Docs"}, session)
    if not wait_for(session, "document.readyState === 'complete' && !!document.getElementById('files')"):
        raise SystemExit("no upload page")
    picked = evaluate(session, """(() => { try {
        const dt = new DataTransfer();
        dt.items.add(new File(['hello from chromium'], 'from chromium.txt', {type: 'text/plain'}));
        document.getElementById('files').files = dt.files;
        document.getElementById('uploadForm').requestSubmit();
        return 'ok'; } catch (e) { return String(e); } })()""")
    if picked != 'ok':
        raise SystemExit("choosing the file failed: %r" % picked)
    if not wait_for(session, "document.getElementById('status').textContent.indexOf('\\u2713') === 0"):
        raise SystemExit("upload not confirmed: %r" % evaluate(session, "document.getElementById('status').textContent"))


def upload_through_page(session, name, content):
    picked = evaluate(session, """(() => { try {
        const dt = new DataTransfer();
        dt.items.add(new File([%s], %s, {type: 'text/plain'}));
        document.getElementById('files').files = dt.files;
        document.getElementById('uploadForm').requestSubmit();
        return 'ok'; } catch (e) { return String(e); } })()""" % (json.dumps(content), json.dumps(name)))
    if picked != 'ok':
        raise SystemExit("choosing the file failed: %r" % picked)
    if not wait_for(session, "document.getElementById('status').textContent.length > 1"):
        raise SystemExit("no upload answer shown")
    return evaluate(session, "document.getElementById('status').textContent")


def open_page(session, url, ready):
    send("Page.navigate", {"url": url}, session)
    if not wait_for(session, "document.readyState === 'complete' && (%s)" % ready):
        raise SystemExit("page %s not ready: %s" % (url, ready))


def names_scenario(session):
    shown = []
    # The folder's link from the list, then its listing.
    open_page(session, base + "/", "document.querySelectorAll('#list li').length > 0")
    href = evaluate(session, "[...document.querySelectorAll('#list a')].find(a => a.textContent === 'Tom & Jerry').href")
    open_page(session, href, "document.querySelectorAll('#list li').length > 0")
    shown.append("in Tom & Jerry: " + evaluate(session, "document.getElementById('list').innerText"))
    # The folder "a+b": its upload link, then an upload through the page.
    href = None
    open_page(session, base + "/", "document.querySelectorAll('#list li').length > 0")
    href = evaluate(session, "[...document.querySelectorAll('#list a')].find(a => a.textContent === 'a+b').href")
    open_page(session, href, "!!document.getElementById('uploadLink')")
    open_page(session, evaluate(session, "document.getElementById('uploadLink').href"), "!!document.getElementById('files')")
    shown.append("upload into a+b: " + upload_through_page(session, "r&d, 50%.txt", "from the page"))
    # An upload that cannot be stored (a file stands where the folder should be).
    open_page(session, base + "/upload?to=afile", "!!document.getElementById('files')")
    shown.append("upload into afile: " + upload_through_page(session, "lost.txt", "lost"))
    # Deletion asks first, naming how many items go.
    open_page(session, base + "/", "document.querySelectorAll('#list li').length > 0")
    asked = evaluate(session, """new Promise(done => {
        window.confirm = q => { window.asked = q; return true; };
        const box = [...document.querySelectorAll('#list li')]
            .find(li => li.querySelector('.name').textContent === 'Smith, John.pdf').querySelector('input');
        box.checked = true;
        document.getElementById('deleteButton').click();
        const t0 = Date.now();
        (function wait() {
            const gone = ![...document.querySelectorAll('#list .name')].some(n => n.textContent === 'Smith, John.pdf');
            if (gone || Date.now() - t0 > 10000) done(window.asked + (gone ? ' / gone' : ' / still listed'));
            else setTimeout(wait, 100);
        })();
    })""")
    shown.append("delete: " + str(asked))
    with open(out_path, "w") as f:
        f.write("\n".join(shown))


try:
    targets = send("Target.getTargets")["targetInfos"]
    page = [t for t in targets if t["type"] == "page"][0]
    session = send("Target.attachToTarget", {"targetId": page["targetId"], "flatten": True})["sessionId"]
    send("Runtime.enable", session=session)

    if scenario == "names":
        names_scenario(session)
    else:
        list_scenario(session)
finally:
    try:
        send("Browser.close")
    except BaseException:
        pass
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
