#!/usr/bin/env python3
"""The atlas in a real browser: headless Chromium opens the site from a file:// address.

    atlas_browser.py TARVELIN MKWORLD                 the test (exit 77: skipped, and why)
    atlas_browser.py TARVELIN MKWORLD --picture FILE  a picture of the atlas for the README

The test writes the atlas of a generated world and checks that the page loads with no error in
the console; that at the highest zoom a screenshot over an NPC's place shows, pixel for pixel, the
headless shot of the game view at the same tile (the atlas draws what reaches into the picture
from the left and above too, which the game view leaves out at its own edge: that strip of the
atlas's margin is not compared); that the coordinates under the pointer are the tile's, with its
region, chunk and template read from U7MAP here; and that a search for the NPC's name moves the
map to its tile.

Chromium is driven through the DevTools protocol on a pipe (--remote-debugging-pipe): no
network, no server, no package beyond Python's own library. It is the chromium on PATH, or the
one that TARVELIN_CHROMIUM names.
"""

import base64
import fcntl
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SKIPPED = 77
VIEW_W, VIEW_H = 800, 600
GAME_VIEW_SHIFT = 13  # the game view's top-left tile is 13 tiles up and left of its centre
WORK_AREA = 200       # pixels of the game view's work area beside the side panel
TILE = 8              # pixels a tile at the highest zoom
TOP_ZOOM = 7


class Skip(Exception):
    pass


class Failure(Exception):
    pass


# ---- PNG, as Chromium and the headless shots write it (8-bit RGB or RGBA, not interlaced)

def read_png(data):
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise Failure('not a PNG')
    pos, idat, width = 8, b'', 0
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise Failure('PNG of a kind this test does not read')
            channels = 3 if colour == 2 else 4
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        prev = line
    return rows


# ---- Chromium through the DevTools protocol on a pipe

def find_chromium():
    named = os.environ.get('TARVELIN_CHROMIUM')
    if named:
        return named if os.access(named, os.X_OK) else None
    for name in ('chromium', 'chromium-browser', 'google-chrome'):
        found = shutil.which(name)
        if found:
            return found
    return None


class Browser:
    def __init__(self, exe, profile):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()

        def pipes_at_3_and_4():
            a = fcntl.fcntl(to_browser_r, fcntl.F_DUPFD, 10)
            b = fcntl.fcntl(from_browser_w, fcntl.F_DUPFD, 10)
            os.dup2(a, 3)
            os.dup2(b, 4)

        args = [exe, '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--user-data-dir=' + profile, '--remote-debugging-pipe', '--force-color-profile=srgb',
                '--hide-scrollbars', '--window-size=%d,%d' % (VIEW_W, VIEW_H), 'about:blank']
        if os.geteuid() == 0:
            args.append('--no-sandbox')  # Chromium does not start as root with its sandbox
        self.log = open(os.path.join(profile, '..', 'chromium.log'), 'wb')
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
                                     preexec_fn=pipes_at_3_and_4, close_fds=False)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer, self.next_id, self.events, self.session = b'', 0, [], None

    def close(self):
        try:
            self.send('Browser.close', session=False)
        except Exception:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()

    def _message(self, deadline):
        while b'\0' not in self.buffer:
            if time.time() > deadline:
                raise Failure('Chromium did not answer in time')
            import select
            ready, _, _ = select.select([self.from_browser], [], [], 0.5)
            if ready:
                chunk = os.read(self.from_browser, 65536)
                if not chunk:
                    raise Skip('Chromium ended (exit code %s)' % self.proc.poll())
                self.buffer += chunk
        raw, self.buffer = self.buffer.split(b'\0', 1)
        return json.loads(raw)

    def send(self, method, params=None, session=True, timeout=60):
        self.next_id += 1
        msg = {'id': self.next_id, 'method': method, 'params': params or {}}
        if session and self.session:
            msg['sessionId'] = self.session
        os.write(self.to_browser, json.dumps(msg).encode() + b'\0')
        deadline = time.time() + timeout
        while True:
            m = self._message(deadline)
            if m.get('id') == self.next_id:
                if 'error' in m:
                    raise Failure('%s: %s' % (method, m['error']))
                return m.get('result', {})
            if 'method' in m:
                self.events.append(m)

    def pump(self, seconds):
        deadline = time.time() + seconds
        try:
            while True:
                self.events.append(self._message(deadline))
        except Failure:
            pass

    def open_page(self):
        target = self.send('Target.createTarget', {'url': 'about:blank'}, session=False)['targetId']
        self.session = self.send('Target.attachToTarget', {'targetId': target, 'flatten': True},
                                 session=False)['sessionId']
        for domain in ('Page', 'Runtime', 'Log'):
            self.send(domain + '.enable')
        self.send('Emulation.setDeviceMetricsOverride',
                  {'width': VIEW_W, 'height': VIEW_H, 'deviceScaleFactor': 1, 'mobile': False})

    def evaluate(self, expression):
        r = self.send('Runtime.evaluate', {'expression': expression, 'returnByValue': True, 'awaitPromise': True})
        if 'exceptionDetails' in r:
            raise Failure('page script failed: %s' % r['exceptionDetails'].get('text'))
        return r['result'].get('value')

    def wait_for(self, expression, what, seconds=30):
        deadline = time.time() + seconds
        while time.time() < deadline:
            if self.evaluate(expression):
                return
            self.pump(0.1)
        raise Failure('timed out waiting for ' + what)

    def go(self, url):
        self.send('Page.navigate', {'url': url})
        self.wait_for('document.readyState === "complete" && document.body.hasAttribute("data-tiles-loaded")',
                      'the page and its pictures')

    def mouse(self, kind, x, y, button='none', clicks=0):
        self.send('Input.dispatchMouseEvent', {'type': kind, 'x': x, 'y': y, 'button': button, 'clickCount': clicks})

    def click(self, x, y):
        self.mouse('mouseMoved', x, y)
        self.mouse('mousePressed', x, y, 'left', 1)
        self.mouse('mouseReleased', x, y, 'left', 1)

    def screenshot(self, x, y, w, h):
        shot = self.send('Page.captureScreenshot',
                         {'format': 'png', 'clip': {'x': x, 'y': y, 'width': w, 'height': h, 'scale': 1}})
        return base64.b64decode(shot['data'])

    def errors(self):
        found = []
        for e in self.events:
            m, p = e.get('method'), e.get('params', {})
            if m == 'Runtime.exceptionThrown':
                found.append(p['exceptionDetails'].get('text', '') + ' ' +
                             str(p['exceptionDetails'].get('exception', {}).get('description', '')))
            elif m == 'Runtime.consoleAPICalled' and p.get('type') in ('error', 'assert'):
                found.append(' '.join(str(a.get('value', a.get('description', ''))) for a in p.get('args', [])))
            elif m == 'Log.entryAdded' and p['entry'].get('level') == 'error':
                found.append(p['entry'].get('text', '') + ' ' + p['entry'].get('url', ''))
        return found


# ---- The world, the atlas and the game view's shot

def run(cmd, cwd, what):
    r = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if r.returncode != 0:
        raise Failure('%s failed (exit code %d):\n%s' % (what, r.returncode, r.stdout.decode(errors='replace')))
    return r.stdout.decode(errors='replace')


def atlas_data(site):
    text = open(os.path.join(site, 'atlas-data.js'), encoding='utf-8').read()
    start = text.index('=') + 1
    return json.loads(text[start:text.rindex(';')])


def template_at(world, x, y):
    static = next(os.path.join(world, d) for d in os.listdir(world) if d.upper() == 'STATIC')
    u7map = next(os.path.join(static, f) for f in os.listdir(static) if f.upper() == 'U7MAP')
    region = (y // 256) * 12 + x // 256
    cx, cy = (x // 16) % 16, (y // 16) % 16
    with open(u7map, 'rb') as f:
        f.seek(region * 512 + (cy * 16 + cx) * 2)
        return region, cx, cy, struct.unpack('<H', f.read(2))[0]


def game_view_shot(tarvelin, world, scratch, x, y, lift):
    script = os.path.join(scratch, 'steps')
    with open(script, 'w') as f:
        f.write('key t\nline %X\nline %X\n' % (x, y))
        for _ in range(5 - lift):
            f.write('key k\n')
        for _ in range(lift - 5):
            f.write('key l\n')
        f.write('move 300 190\nshot view\n')
    shots = os.path.join(scratch, 'shots')
    run([tarvelin, '--game', world, '--script', script, '--shots', shots], scratch, 'the game view')
    with open(os.path.join(shots, 'view.png'), 'rb') as f:
        return read_png(f.read())


def chosen_npc(data):
    names = [n['name'] for n in data['npcs']]
    for n in data['npcs']:
        if len(n['name']) >= 4 and names.count(n['name']) == 1:
            return n
    raise Failure('the world has no NPC with a name of its own')


def start_browser(scratch):
    exe = find_chromium()
    if not exe:
        raise Skip('no chromium on PATH (apt-get install chromium, or set TARVELIN_CHROMIUM)')
    profile = os.path.join(scratch, 'profile')
    os.mkdir(profile)
    browser = Browser(exe, profile)
    try:
        browser.send('Browser.getVersion', session=False, timeout=60)
    except (Skip, Failure) as e:
        browser.close()
        raise Skip('chromium cannot start: %s' % e)
    browser.open_page()
    return browser


def test(tarvelin, mkworld, scratch):
    world, site = os.path.join(scratch, 'world'), os.path.join(scratch, 'site')
    run([mkworld, world, '--size', 'small'], scratch, 'the world generator')
    browser = start_browser(scratch)
    try:
        run([tarvelin, '--game', world, '--atlas', site], scratch, 'the atlas')
        data = atlas_data(site)
        npc = chosen_npc(data)
        x, y = npc['x'], npc['y']
        url = 'file://' + os.path.join(site, 'index.html')
        failures = []

        # The highest zoom over the NPC's place, the markers off: the game view's picture.
        browser.go('%s#%d/%03X/%03X' % (url, TOP_ZOOM, x, y))
        browser.evaluate('document.querySelectorAll(".leaflet-control-layers-overlays input")'
                         '.forEach(function (b) { if (b.checked) b.click(); })')
        browser.pump(0.3)
        view = game_view_shot(tarvelin, world, scratch, x, y, data['lift'])
        # The map's centre is the centre of the NPC's tile; the game view's top-left tile is 13 up
        # and left of it.
        left = VIEW_W // 2 - TILE // 2 - GAME_VIEW_SHIFT * TILE
        top = VIEW_H // 2 - TILE // 2 - GAME_VIEW_SHIFT * TILE
        atlas = read_png(browser.screenshot(left, top, WORK_AREA, WORK_AREA))
        skip = data['reach']['margin'] * TILE
        differing = [(px, py) for py in range(skip, WORK_AREA) for px in range(skip, WORK_AREA)
                     if atlas[py][px] != view[py][px]]
        if differing:
            failures.append('%d pixels of the atlas differ from the game view at tile %03X %03X, the first at %s'
                            % (len(differing), x, y, differing[0]))
            with open(os.path.join(scratch, 'atlas-shot.png'), 'wb') as f:
                f.write(browser.screenshot(left, top, WORK_AREA, WORK_AREA))

        # The pointer over a tile two right and three down of the NPC's.
        tx, ty = x + 2, y + 3
        browser.mouse('mouseMoved', VIEW_W // 2 + 2 * TILE, VIEW_H // 2 + 3 * TILE)
        browser.pump(0.2)
        region, cx, cy, template = template_at(world, tx, ty)
        expected = 'X=%03X Y=%03X  region %02X  chunk %X,%X  template %03X' % (tx, ty, region, cx, cy, template)
        shown = browser.evaluate('document.getElementById("atlas-pointer").textContent')
        if shown != expected:
            failures.append('under the pointer: %r, expected %r' % (shown, expected))

        # A search for the NPC's name from elsewhere: a click on the result flies to its tile.
        browser.go('%s#%d/%03X/%03X' % (url, 3, (x + 700) % 3072, (y + 500) % 3072))
        browser.evaluate('document.getElementById("atlas-search").focus()')
        browser.send('Input.insertText', {'text': npc['name']})
        browser.pump(0.2)
        r = browser.evaluate('(function () { var li = document.querySelector("#atlas-results li");'
                             ' if (!li) return null; var b = li.getBoundingClientRect();'
                             ' return [b.left + 5, b.top + b.height / 2, li.textContent]; })()')
        if not r or not r[2].startswith('NPC %d ' % npc['n']):
            failures.append('the search for %r listed %r' % (npc['name'], r))
        else:
            browser.click(r[0], r[1])
            want = '#%d/%03X/%03X' % (TOP_ZOOM, x, y)
            try:
                browser.wait_for('window.location.hash === %s' % json.dumps(want), 'the flight to ' + want, 20)
            except Failure as e:
                failures.append('%s (the address says %s)' % (e, browser.evaluate('window.location.hash')))

        browser.pump(0.3)
        errors = browser.errors()
        if errors:
            failures.append('the console shows errors: ' + '; '.join(errors))
        if failures:
            raise Failure('\n'.join(failures))
    finally:
        browser.close()


def picture(tarvelin, mkworld, scratch, out):
    """The README's picture: the demo world's town at half the game's scale, with its markers."""
    world, site = os.path.join(scratch, 'world'), os.path.join(scratch, 'site')
    run([mkworld, world], scratch, 'the world generator')
    run([tarvelin, '--game', world, '--atlas', site], scratch, 'the atlas')
    data = atlas_data(site)
    browser = start_browser(scratch)
    try:
        avatar = data['npcs'][0]
        browser.go('file://%s#6/%03X/%03X' % (os.path.join(site, 'index.html'), avatar['x'], avatar['y']))
        browser.evaluate('document.getElementById("atlas-search").focus()')
        browser.send('Input.insertText', {'text': 'chest'})
        browser.mouse('mouseMoved', VIEW_W // 2 + 40, VIEW_H // 2 + 30)
        browser.pump(0.5)
        with open(out, 'wb') as f:
            f.write(browser.screenshot(0, 0, VIEW_W, VIEW_H))
    finally:
        browser.close()


def main():
    if len(sys.argv) not in (3, 5) or (len(sys.argv) == 5 and sys.argv[3] != '--picture'):
        print(__doc__)
        return 2
    tarvelin, mkworld = (os.path.abspath(a) for a in sys.argv[1:3])
    scratch = tempfile.mkdtemp(prefix='atlas-browser-')
    try:
        if len(sys.argv) == 5:
            picture(tarvelin, mkworld, scratch, os.path.abspath(sys.argv[4]))
            return 0
        test(tarvelin, mkworld, scratch)
        print('Atlas in the browser: 1 passed, 0 failed')
        return 0
    except Skip as e:
        print('skipped: %s' % e)
        return SKIPPED
    except Failure as e:
        print('FAILED: %s\n(the scratch directory %s is kept)' % (e, scratch))
        scratch = None
        return 1
    finally:
        if scratch:
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
