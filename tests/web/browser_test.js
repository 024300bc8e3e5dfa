// Plays the web page (a debug build, with its test hook) in headless Chromium as a phone
// (390x844 CSS pixels, device pixel ratio 3, touch), served by scripts/web-serve.py from a
// folder packed by scripts/web-pack.py, with tools/collector.py taking its analytics:
// delivery (precompressed files, their headers, the data without what the game never reads),
// the start screen, taps on a switch and in the field, a reload keeping the setting and the
// events, vibration and the wake lock, web analytics into the collector (and an offline
// page's events on the next visit), the manifest's installability, the service worker
// (offline reload, a new build picked up), the turn screen of a phone held sideways.
//   node browser_test.js PAGE_DIR [SCREENSHOT_DIR]
'use strict';
const childProcess = require('child_process');
const fs = require('fs');
const http = require('http');
const net = require('net');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const puppeteer = require('puppeteer-core');

const root = path.resolve(__dirname, '..', '..');
const givenDir = process.argv[2] ? path.resolve(process.argv[2]) : '';
let pageDir = '';  // a copy: the test publishes a new build into it
const shotDir = process.argv[3] || process.env.SALVO_WRITE_SCREENSHOTS || '';
const W = 390, H = 844, DPR = 3;
const phone = {width: W, height: H, deviceScaleFactor: DPR, isMobile: true, hasTouch: true};

let failures = 0;
function check(ok, what) {
  console.log((ok ? 'ok   ' : 'FAIL ') + what);
  if (!ok) failures++;
}
const sleep = ms => new Promise(r => setTimeout(r, ms));

function freePort() {
  return new Promise((ok, fail) => {
    const s = net.createServer();
    s.on('error', fail);
    s.listen(0, '127.0.0.1', () => {
      const p = s.address().port;
      s.close(() => ok(p));
    });
  });
}

async function waitFor(what, test, ms = 30000, every = 200) {
  const deadline = Date.now() + ms;
  for (;;) {
    const v = await test();
    if (v) return v;
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
    await sleep(every);
  }
}

// A child process that serves on a fixed port: the page's origin must stay the same across a
// restart (its stored data and service worker belong to the origin).
class Server {
  constructor(args, env) {
    this.args = args;
    this.env = env;
  }
  async start(port) {
    this.port = port;
    this.proc = childProcess.spawn('python3', [...this.args, '--port', String(port)],
                                   {env: {...process.env, ...this.env}, stdio: ['ignore', 'ignore', 'pipe']});
    this.err = '';
    this.proc.stderr.on('data', d => { this.err += d; });
    await waitFor(`${this.args[0]} on port ${port}`, () => new Promise(ok => {
      const c = net.connect(port, '127.0.0.1', () => { c.destroy(); ok(true); });
      c.on('error', () => ok(false));
    }), 15000, 100);
  }
  stop() {
    if (!this.proc) return Promise.resolve();
    const p = this.proc;
    this.proc = null;
    return new Promise(ok => {
      p.on('exit', ok);
      p.kill('SIGTERM');
    });
  }
}

function get(url, headers = {}) {
  return new Promise((ok, fail) => {
    // The path as written: no dot segments resolved on the way.
    const u = new URL(url);
    const raw = url.slice(url.indexOf('/', url.indexOf('//') + 2));
    http.get({host: u.hostname, port: u.port, path: raw, headers}, res => {
      const parts = [];
      res.on('data', d => parts.push(d));
      res.on('end', () => ok({status: res.statusCode, headers: res.headers, body: Buffer.concat(parts)}));
    }).on('error', fail);
  });
}

function pngSize(buf) {
  return buf.length > 24 && buf.readUInt32BE(0) === 0x89504e47 ?
      [buf.readUInt32BE(16), buf.readUInt32BE(20)] : null;
}

// The collector's stored events, read with Python's sqlite3 (node has none).
function collected(db) {
  const out = childProcess.execFileSync('python3', ['-c', `
import json, sqlite3, sys
rows = sqlite3.connect(sys.argv[1]).execute(
    "SELECT session, seq, name, properties FROM events ORDER BY session, seq").fetchall()
print(json.dumps([{"session": s, "seq": q, "name": n, "properties": json.loads(p)} for s, q, n, p in rows]))
`, db]);
  return JSON.parse(out.toString());
}

// Pixel statistics of a PNG, computed by the browser's own decoder in a blank page.
async function pixelStats(browser, png, rect) {
  const p = await browser.newPage();
  try {
    return await p.evaluate(async (b64, rect) => {
      const img = new Image();
      img.src = 'data:image/png;base64,' + b64;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.width;
      c.height = img.height;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      const d = g.getImageData(0, 0, c.width, c.height).data;
      const counts = new Map();
      for (let i = 0; i < d.length; i += 4) {
        const k = (d[i] << 16) | (d[i + 1] << 8) | d[i + 2];
        counts.set(k, (counts.get(k) || 0) + 1);
      }
      let top = 0;
      for (const v of counts.values()) top = Math.max(top, v);
      // Text ink: pixels of the label's rectangle far from the rectangle's mean colour.
      let ink = 0;
      if (rect) {
        const x0 = Math.max(0, Math.floor(rect.x)), y0 = Math.max(0, Math.floor(rect.y));
        const x1 = Math.min(c.width, Math.ceil(rect.x + rect.w));
        const y1 = Math.min(c.height, Math.ceil(rect.y + rect.h));
        let sum = [0, 0, 0], n = 0;
        for (let y = y0; y < y1; y++)
          for (let x = x0; x < x1; x++) {
            const i = (y * c.width + x) * 4;
            sum[0] += d[i]; sum[1] += d[i + 1]; sum[2] += d[i + 2]; n++;
          }
        const mean = sum.map(s => s / Math.max(1, n));
        for (let y = y0; y < y1; y++)
          for (let x = x0; x < x1; x++) {
            const i = (y * c.width + x) * 4;
            const dist = Math.abs(d[i] - mean[0]) + Math.abs(d[i + 1] - mean[1]) +
                         Math.abs(d[i + 2] - mean[2]);
            if (dist > 150) ink++;
          }
      }
      return {w: c.width, h: c.height, colours: counts.size, top, ink};
    }, Buffer.from(png).toString('base64'), rect || null);
  } finally {
    await p.close();
  }
}

// Polled by hand: a wait set up while a reload replaces the page can miss the new one.
async function started(page) {
  const deadline = Date.now() + 120000;
  let why = 'no answer';
  while (Date.now() < deadline) {
    try {
      const r = await page.evaluate(() => {
        const m = window.Module;
        if (!m || !m._salvo_web_state) return {frame: -1, status: (document.getElementById('status') || {}).textContent};
        return {frame: m.salvoState().frame};
      });
      if (r.frame > 30) return;
      why = JSON.stringify(r);
    } catch (e) {
      why = String(e);  // the page is being replaced
    }
    await sleep(250);
  }
  throw new Error('the page did not start: ' + why);
}

const state = page => page.evaluate(() => Module.salvoState());
const ui = (page, p) => page.evaluate(p => Module.salvoUi(p), p);
// The bot plays the open level to its next-level button; the player's tap on it finishes the
// level.
async function clearLevel(page, level) {
  const at = (await state(page)).scene.index;
  if (at !== level) return {ok: false, why: `level index ${at} is open, not ${level}`};
  const r = await page.evaluate(() => JSON.parse(ccall('salvo_web_autoplay', 'string', [], [])));
  if (!r.ok) return r;
  // A slow machine may draw a frame or two before the button takes taps: tap until it opens.
  const deadline = Date.now() + 90000;
  for (;;) {
    if (!(await tapObject(page, 'Canvas/NextLevelButton')) && (await state(page)).scene.index === level) {
      r.ok = false;
      r.why = 'no next-level button to tap';
    }
    const opened = await waitFor('the next level', async () => (await state(page)).scene.index === level + 1,
                                 8000).then(() => true, () => false);
    if (opened) {
      r.ok = true;
      return r;
    }
    if (Date.now() > deadline) break;
  }
  r.ok = false;
  r.why = r.why || 'the next level did not open';
  return r;
}
const storageIdle = page => page.waitForFunction(
    () => !Module.salvoStorage.busy && !Module.salvoStorage.again && Module.salvoStorage.syncs > 0,
    {timeout: 30000, polling: 100});
const setHidden = (page, hidden) => page.evaluate(h => {
  Object.defineProperty(document, 'hidden', {configurable: true, get: () => h});
  document.dispatchEvent(new Event('visibilitychange'));
}, hidden);

async function tapObject(page, p) {
  const r = await ui(page, p);
  if (!r.found || !r.active) return false;
  await page.touchscreen.tap(Math.round(r.x + r.w / 2), Math.round(r.y + r.h / 2));
  return true;
}

// Before any of the page's scripts: the collector's url as the game's setting, and the
// browser's vibration and wake lock recorded (headless Chromium has neither a motor nor a
// screen to keep on).
function prepare(collectorUrl) {
  return (url) => {
    window.salvoEnv = {SALVO_SETTING_ANALYTICS_URL: url};
    window.salvoVibrations = [];
    navigator.vibrate = ms => {
      window.salvoVibrations.push(ms);
      return true;
    };
    window.salvoLocks = {requests: 0, held: 0};
    Object.defineProperty(navigator, 'wakeLock', {configurable: true, value: {
      request: type => {
        window.salvoLocks.requests++;
        window.salvoLocks.held++;
        const lock = new EventTarget();
        lock.type = type;
        lock.released = false;
        lock.release = () => {
          if (!lock.released) {
            lock.released = true;
            window.salvoLocks.held--;
            lock.dispatchEvent(new Event('release'));
          }
          return Promise.resolve();
        };
        return Promise.resolve(lock);
      },
    }});
  };
}

const eventLines = [];
async function openPage(browser, url, collectorUrl, errors) {
  const page = await browser.newPage();
  page.on('pageerror', e => errors.push(String(e.stack || e).split('\n').slice(0, 4).join(' ')));
  page.on('console', m => {
    if (m.text().startsWith('event: ')) eventLines.push(m.text());
    if (process.env.SALVO_WEB_VERBOSE) console.log('  console: ' + m.text());
    // The collector's refusals while it is down on purpose are the browser's own lines.
    const from = (m.location() && m.location().url) || '';
    if (from.startsWith(collectorUrl) && /net::ERR_/.test(m.text())) return;
    // WebGL reports refused draws as warnings: they count as errors here.
    if (m.type() === 'error' || /GL_INVALID|WebGL: /.test(m.text())) errors.push(m.text());
  });
  await page.evaluateOnNewDocument(prepare(), collectorUrl);
  await page.setViewport(phone);
  await page.goto(url, {waitUntil: 'load', timeout: 120000});
  await started(page);
  return page;
}

async function checkDelivery(url) {
  const wasm = fs.readFileSync(path.join(pageDir, 'index.wasm'));
  const br = await get(url + 'index.wasm', {'Accept-Encoding': 'gzip, deflate, br'});
  const hasBr = fs.existsSync(path.join(pageDir, 'index.wasm.br'));
  check(br.status === 200 && br.headers['content-type'] === 'application/wasm' &&
        br.headers['content-encoding'] === (hasBr ? 'br' : 'gzip') &&
        br.headers.vary === 'Accept-Encoding' && br.headers['cache-control'] === 'no-cache',
        `index.wasm sent ${br.headers['content-encoding']}, ${br.headers['content-type']}, ` +
        `${br.headers['cache-control']}`);
  if (hasBr) check(zlib.brotliDecompressSync(br.body).equals(wasm), 'the brotli copy is the wasm');
  const gz = await get(url + 'index.wasm', {'Accept-Encoding': 'gzip'});
  check(gz.headers['content-encoding'] === 'gzip' && zlib.gunzipSync(gz.body).equals(wasm),
        'a gzip-only browser gets the gzip copy of the wasm');
  const plain = await get(url + 'index.wasm', {'Accept-Encoding': 'gzip;q=0, identity'});
  check(!plain.headers['content-encoding'] && plain.body.equals(wasm),
        'a browser refusing gzip gets the file as it is');
  const again = await get(url + 'index.wasm', {'Accept-Encoding': 'br, gzip', 'If-None-Match': br.headers.etag});
  check(again.status === 304 && again.body.length === 0, `revalidation answered ${again.status}`);
  const bad = await Promise.all(['index.wasm.gz', '..%2findex.html', 'sw.js.br', '../../etc/passwd']
                                    .map(n => get(url + n)));
  check(bad.every(r => r.status === 404), 'compressed copies and paths outside are not served by name');

  // What a first visit transfers, compressed as served.
  const files = ['index.html', 'index.js', 'index.wasm', 'index.data', 'sw.js', 'manifest.webmanifest',
                 'icon-192.png'];
  let raw = 0, sent = 0, gzSent = 0;
  for (const f of files) {
    const full = path.join(pageDir, f);
    raw += fs.statSync(full).size;
    const pick = ext => fs.existsSync(full + ext) ? fs.statSync(full + ext).size : fs.statSync(full).size;
    sent += pick(hasBr ? '.br' : '.gz');
    gzSent += pick('.gz');
  }
  const mb = n => (n / 1e6).toFixed(2) + ' MB';
  console.log(`transfer: ${mb(raw)} uncompressed, ${mb(gzSent)} with gzip` +
              (hasBr ? `, ${mb(sent)} with brotli` : '') + ` (${files.join(', ')})`);
}

async function main() {
  if (!givenDir || !fs.existsSync(path.join(givenDir, 'sw.js'))) {
    console.error('usage: node browser_test.js PAGE_DIR [SCREENSHOT_DIR] (a folder packed by scripts/web-pack.py)');
    process.exit(2);
  }
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'salvo-web-test-'));
  pageDir = path.join(tmp, 'page');
  fs.cpSync(givenDir, pageDir, {recursive: true});
  const settings = JSON.parse(fs.readFileSync(path.join(root, 'content', 'settings.json'), 'utf8'));
  const webPort = await freePort(), collectorPort = await freePort();
  const url = `http://127.0.0.1:${webPort}/`;
  const collectorUrl = `http://127.0.0.1:${collectorPort}/events`;
  const db = path.join(tmp, 'events.db');
  const web = new Server([path.join(root, 'scripts', 'web-serve.py'), pageDir, '--quiet']);
  const collector = new Server([path.join(root, 'tools', 'collector.py'), '--db', db, '--quiet',
                                '--allow-origin', url.slice(0, -1)],
                               {SALVO_COLLECTOR_KEY: settings.analytics_key});
  await web.start(webPort);
  await collector.start(collectorPort);

  const profile = path.join(tmp, 'profile');
  const args = ['--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
                '--autoplay-policy=user-gesture-required', `--window-size=${W},${H}`];
  // Chromium refuses to start as root with its sandbox on.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: process.env.SALVO_CHROMIUM || '/usr/bin/chromium',
    headless: true, args, userDataDir: profile, protocolTimeout: 180000,
  });
  const errors = [];
  try {
    await checkDelivery(url);

    let page = await openPage(browser, url, collectorUrl, errors);
    // The stage fills the phone; the UI canvas has the device's pixels across it.
    const layout = await page.evaluate(() => {
      const s = document.getElementById('stage'), c = document.getElementById('canvas');
      return {w: c.width, cssW: s.clientWidth, cssH: s.clientHeight,
              levels: FS.analyzePath('/content/levels').exists,
              scenes: FS.analyzePath('/content/scenes').exists,
              viewport: document.querySelector('meta[name=viewport]').content};
    });
    check(layout.w === W * DPR && layout.cssW === W && layout.cssH === H,
          `stage ${layout.cssW}x${layout.cssH} CSS pixels, the UI canvas ${layout.w} device pixels wide`);
    check(layout.scenes && !layout.levels, 'the page\'s data has the scenes and not content/levels/');
    check(!/user-scalable\s*=\s*(no|0)|maximum-scale/.test(layout.viewport),
          `the viewport lets the player pinch zoom (${layout.viewport})`);

    // The start screen: level 1 waiting for the first tap.
    let s = await state(page);
    check(s.scene && s.scene.index >= 0 && s.balls === 0, `start screen up (scene ${JSON.stringify(s.scene)})`);
    const startText = await ui(page, 'Canvas/StartText');
    check(startText.found && startText.active, 'start text shown');
    const png = await page.screenshot({type: 'png'});
    if (shotDir) {
      fs.mkdirSync(shotDir, {recursive: true});
      fs.writeFileSync(path.join(shotDir, 'web-start.png'), png);
    }
    const px = r => r && {x: r.x * DPR, y: r.y * DPR, w: r.w * DPR, h: r.h * DPR};
    const st = await pixelStats(browser, png, startText.found ? px(startText) : null);
    check(st.w === W * DPR && st.h === H * DPR, `screenshot is ${st.w}x${st.h}`);
    check(st.colours > 2000, `a rendered scene, not a flat frame (${st.colours} colours)`);
    check(st.top < st.w * st.h / 3, `no colour covers a third of the frame (${st.top} pixels)`);
    check(st.ink >= 30 * DPR * DPR, `start text drawn (${st.ink} ink pixels)`);

    // The fonts' licence travels with them.
    const fontsDir = await page.evaluate(() => {
      try {
        return {notice: FS.readFile('/fonts/OFL.txt', {encoding: 'utf8'}), files: FS.readdir('/fonts')};
      } catch (e) { return {notice: '', files: []}; }
    });
    check(/SIL OPEN FONT LICENSE Version 1\.1/.test(fontsDir.notice) &&
          /Noto Sans Display/.test(fontsDir.notice) && /Bebas Neue/.test(fontsDir.notice),
          'the page carries the fonts\' notice (/fonts/OFL.txt)');
    check(['NotoSansDisplay-Bold.ttf', 'BebasNeue-Bold.otf'].every(f => fontsDir.files.includes(f)),
          `the fonts beside their notice (${fontsDir.files.join(', ')})`);

    // A setting changed by a tap is stored, and a reload keeps it.
    const muteBefore = s.prefs.Mute || 0;
    const toTap = muteBefore === 1 ? 'Mute' : 'Unmute';
    check(await tapObject(page, 'Canvas/Menu/SettingsMenu/' + toTap), `sound switch ${toTap} on screen`);
    const wanted = muteBefore === 1 ? 0 : 1;
    await page.waitForFunction(w => Module.salvoState().prefs.Mute === w, {timeout: 20000}, wanted)
        .catch(() => {});
    s = await state(page);
    check(s.prefs.Mute === wanted, `tap on ${toTap} stored Mute=${wanted} (got ${s.prefs.Mute})`);
    check(s.balls === 0, 'a tap on a button fires no ball');

    // A tap in the play field fires a ball; the screen is kept awake from the first touch.
    await page.touchscreen.tap(W / 2, Math.round(H * 0.7));
    await page.waitForFunction(() => Module.salvoState().balls > 0, {timeout: 20000}).catch(() => {});
    s = await state(page);
    check(s.balls > 0, `a tap fired a ball (${s.balls} in flight)`);
    // The debug hook's frame report: the canvas at the device's pixels, the scene below them,
    // and the tap timed to the first frame that showed its ball.
    const rep = await page.evaluate(() => Module.salvoFrameReport());
    check(rep.width === W * DPR && rep.height === H * DPR && rep.sceneWidth < rep.width &&
          rep.sceneHeight < rep.height && rep.latencyCount >= 1 && rep.latencyMedian > 0 &&
          rep.latencyP95 >= rep.latencyMedian,
          `frame report: canvas ${rep.width}x${rep.height}, scene ${rep.sceneWidth}x${rep.sceneHeight} ` +
          `(step ${rep.step}), input to screen ${rep.latencyMedian} / ${rep.latencyP95} ms (${rep.latencyCount})`);
    // In play the UI canvas covers the HUD's rows, not the phone's (the start screen needed
    // all of them), and the HUD is still on screen.
    await sleep(500);
    const band = (await page.evaluate(() => Module.salvoFrameReport())).uiBand;
    const hud = await ui(page, 'Canvas/CurrentLevel');
    check(band && band[1] < rep.height / 2 && hud.found && hud.active &&
          band[0] <= hud.y * DPR && band[0] + band[1] >= (hud.y + hud.h) * DPR,
          `in play the UI canvas covers rows ${band[0]}-${band[0] + band[1]} of ${rep.height}, the HUD's ` +
          `${JSON.stringify(px(hud))} among them`);
    // Auto quality changing its step in play: the scene's shadows are dropped and made again
    // in the scene's own WebGL context (deleting them from the UI's is an error).
    const errorsBefore = errors.length;
    for (const step of [2, 0, 1]) {
      await page.evaluate(s => Module._salvo_web_quality_step(s), step);
      await sleep(300);
    }
    check(errors.length === errorsBefore, `quality steps changed in play without WebGL errors${
          errors.length > errorsBefore ? ': ' + errors.slice(errorsBefore).join(' | ') : ''}`);
    const afterTap = await ui(page, 'Canvas/StartText');
    check(!afterTap.active, 'the shot hid the start text');
    if (shotDir) fs.writeFileSync(path.join(shotDir, 'web-shot.png'), await page.screenshot());
    // Holding fires on; the debug page shows the analytics events in the console.
    await page.touchscreen.touchStart(W / 2, Math.round(H * 0.7));
    await sleep(1500);
    await page.touchscreen.touchEnd();
    await waitFor('events in the console', () => eventLines.length > 0, 20000).catch(() => {});
    check(eventLines.length > 0, `events shown in the console (${eventLines[0] || 'none'})`);
    let locks = await page.evaluate(() => window.salvoLocks);
    check(locks.requests >= 1 && locks.held === 1, `a level played keeps the screen on (${JSON.stringify(locks)})`);

    // A hidden page pauses the game and lets the screen go; coming back resumes both.
    const frameOf = async () => (await state(page)).frame;
    await setHidden(page, true);
    const hiddenAt = await frameOf();
    await sleep(1000);
    check(await frameOf() === hiddenAt, 'no game ticks while the page is hidden');
    locks = await page.evaluate(() => window.salvoLocks);
    check(locks.held === 0, 'the wake lock is let go while hidden');
    await setHidden(page, false);
    await sleep(1000);
    check(await frameOf() > hiddenAt, 'ticks again once the page is back');
    locks = await page.evaluate(() => window.salvoLocks);
    check(locks.held === 1, 'the wake lock is taken again on return');

    // A reload keeps the setting and the events.
    await storageIdle(page);
    const eventsBefore = await page.evaluate(() => FS.readFile('/data/events.jsonl', {encoding: 'utf8'}));
    await page.reload({waitUntil: 'load', timeout: 120000});
    await started(page);
    s = await state(page);
    check(s.prefs.Mute === wanted, `after a reload Mute is still ${wanted} (got ${s.prefs.Mute})`);
    const shown = await ui(page, 'Canvas/Menu/SettingsMenu/' + (wanted === 1 ? 'Mute' : 'Unmute'));
    check(shown.found && shown.active, 'after a reload the switch shows the stored setting');
    const eventsAfter = await page.evaluate(() => FS.readFile('/data/events.jsonl', {encoding: 'utf8'}));
    check(eventsBefore.length > 0 && eventsAfter.startsWith(eventsBefore),
          `after a reload the events file still holds its ${eventsBefore.split('\n').length - 1} events`);

    // The bot plays on a freshly started game, as it does on the desktop.
    const restart = async () => {
      await storageIdle(page);
      await page.reload({waitUntil: 'load', timeout: 120000});
      await started(page);
    };
    // A cleared level: its events reach the collector once, and the browser vibrated exactly
    // as the game's vibration layer was asked.
    const cleared = await clearLevel(page, 0);
    check(cleared.ok, `the bot cleared level 1 in the page (${JSON.stringify(cleared)})`);
    const session = (await page.evaluate(() => FS.readFile('/data/events.jsonl', {encoding: 'utf8'})))
        .trim().split('\n').map(l => JSON.parse(l)).pop().session;
    const levelEvents = (sess, level) => collected(db).filter(
        e => e.session === sess && e.properties.level_number === level &&
             (e.name === 'STARTLEVEL' || e.name === 'LEVELFINISHED'));
    await waitFor('level 1 events in the collector', () => levelEvents(session, 1).length >= 2 &&
                  page.evaluate(() => Module.salvoOutbox.pending === 0), 30000, 500).catch(() => {});
    let got = levelEvents(session, 1).map(e => e.name);
    check(got.filter(n => n === 'STARTLEVEL').length === 1 && got.filter(n => n === 'LEVELFINISHED').length === 1,
          `level 1's STARTLEVEL and LEVELFINISHED stored once by the collector (${got.join(', ') || 'none'})`);
    const everything = collected(db).filter(e => e.session === session);
    const sent = (await page.evaluate(() => FS.readFile('/data/events.jsonl', {encoding: 'utf8'})))
        .trim().split('\n').map(l => JSON.parse(l)).filter(e => e.session === session);
    check(everything.length === sent.length && sent.every((e, i) => everything[i].seq === e.seq &&
          everything[i].name === e.name), `every event of the page stored once (${everything.length} of ${sent.length})`);
    s = await state(page);
    const asked = s.vibrations.filter(v => v.kind === 'vibrate').map(v => v.ms);
    let buzzed = await page.evaluate(() => window.salvoVibrations);
    check(asked.length > 0 && JSON.stringify(buzzed) === JSON.stringify(asked),
          `navigator.vibrate as the vibrator was asked (${buzzed.length} calls: ${buzzed.slice(0, 6)})`);

    await restart();
    // Vibration switched off on the start screen: the next level's breaks vibrate nothing.
    check(await tapObject(page, 'Canvas/Menu/SettingsMenu/VibrOn'), 'vibration switch on screen');
    await page.waitForFunction(() => Module.salvoState().prefs.Vibr === 1, {timeout: 20000}).catch(() => {});
    const second = await clearLevel(page, 1);
    buzzed = await page.evaluate(() => window.salvoVibrations);
    s = await state(page);
    check(second.ok && s.prefs.Vibr === 1 && buzzed.length === 0 && s.vibrations.length === 0,
          `vibration off: level 2 cleared with no vibration (${JSON.stringify(second)}, Vibr=${s.prefs.Vibr}, ` +
          `${buzzed.length} calls, ${s.vibrations.length} asked)`);

    await restart();
    // Offline: the collector gone and the network cut, a level cleared, the page closed. The
    // next visit delivers its events.
    await waitFor('an empty outbox', () => page.evaluate(() => Module.salvoOutbox.pending === 0), 30000)
        .catch(() => {});
    await collector.stop();
    await page.setOfflineMode(true);
    const offline = await clearLevel(page, 2);
    const offSession = (await page.evaluate(() => FS.readFile('/data/events.jsonl', {encoding: 'utf8'})))
        .trim().split('\n').map(l => JSON.parse(l)).pop().session;
    await sleep(3000);  // past the sender's wait for a fuller batch: it tries, and fails
    const waiting = await page.evaluate(() => ({pending: Module.salvoOutbox.pending, failures: Module.salvoOutbox.failures}));
    check(offline.ok && waiting.pending >= 2 && levelEvents(offSession, 3).length === 0,
          `offline, level 3's events wait in the outbox (${JSON.stringify(waiting)})`);
    await page.close();
    await collector.start(collectorPort);
    page = await openPage(browser, url, collectorUrl, errors);
    await waitFor('level 3 events in the collector', () => levelEvents(offSession, 3).length >= 2, 30000, 500)
        .catch(() => {});
    got = levelEvents(offSession, 3).map(e => e.name);
    check(got.filter(n => n === 'STARTLEVEL').length === 1 && got.filter(n => n === 'LEVELFINISHED').length === 1,
          `the closed page's STARTLEVEL and LEVELFINISHED arrive on the next visit, once (${got.join(', ') || 'none'})`);

    // Installable: Chromium's own check of the manifest and the worker, and the fields.
    await page.evaluate(() => navigator.serviceWorker.ready);
    const cdp = await page.createCDPSession();
    const inst = await cdp.send('Page.getInstallabilityErrors');
    check(inst.installabilityErrors.length === 0,
          `Chromium finds the page installable (${JSON.stringify(inst.installabilityErrors)})`);
    const manifest = JSON.parse((await get(url + 'manifest.webmanifest')).body);
    const icons = {};
    for (const icon of manifest.icons || []) {
      const size = pngSize((await get(url + icon.src)).body);
      if (size && size[0] === size[1] && icon.sizes === `${size[0]}x${size[1]}`) icons[size[0]] = true;
    }
    check(manifest.name && manifest.short_name && manifest.start_url &&
          ['fullscreen', 'standalone'].includes(manifest.display) && manifest.orientation === 'portrait' &&
          /^#[0-9a-f]{6}$/i.test(manifest.theme_color) && icons[192] && icons[512],
          `manifest: ${manifest.name} / ${manifest.short_name}, ${manifest.display}, ${manifest.orientation}, ` +
          `icons ${Object.keys(icons).join(' and ')}`);

    // Offline after one visit: the network cut and the server gone, a reload starts the game
    // from the worker's copy and a tap fires.
    check(await page.evaluate(() => !!navigator.serviceWorker.controller), 'the service worker controls the page');
    await web.stop();
    await page.setOfflineMode(true);
    await page.reload({waitUntil: 'load', timeout: 120000});
    await started(page);
    await page.touchscreen.tap(W / 2, Math.round(H * 0.7));
    await page.waitForFunction(() => Module.salvoState().balls > 0, {timeout: 20000}).catch(() => {});
    s = await state(page);
    check(s.balls > 0, `offline, the reloaded game plays: a tap fired (${s.balls} in flight)`);
    await page.setOfflineMode(false);

    // A new build on the server: the start that finds it keeps running the old one whole, the
    // next start runs the new one.
    const build = fs.readFileSync(path.join(pageDir, 'index.html'), 'utf8');
    fs.writeFileSync(path.join(pageDir, 'index.html'),
                     build.replace('<title>', '<meta name="salvo-test-build" content="2">\n<title>'));
    childProcess.execFileSync('python3', [path.join(root, 'scripts', 'web-pack.py'), pageDir]);
    const newVersion = /const VERSION = '([0-9a-f]+)'/.exec(fs.readFileSync(path.join(pageDir, 'sw.js'), 'utf8'))[1];
    await web.start(webPort);
    const isNew = () => page.evaluate(() => !!document.querySelector('meta[name=salvo-test-build]'));
    await page.reload({waitUntil: 'load', timeout: 120000});
    await started(page);
    const firstIsOld = !(await isNew());
    await waitFor('the new worker', () => page.evaluate(v => caches.keys().then(k => k.length === 1 && k[0] === 'salvo-' + v),
                                                      newVersion), 60000, 500).catch(() => {});
    await page.reload({waitUntil: 'load', timeout: 120000});
    await started(page);
    check(firstIsOld && await isNew(), `the new build ${newVersion} runs from the next start on (first start old: ${firstIsOld})`);

    // A phone held sideways: the turn screen, the game waiting; upright again, it plays on.
    // Turned with the cannon armed, so that a touch kept from the turn screen would fire.
    const armed = s => s.flags['CannonScript.check5'] === true && s.balls === 0;
    const wasArmed = await waitFor('the cannon armed', async () => armed(await state(page)), 30000)
        .then(() => true, () => false);
    const shotsBefore = (await page.evaluate(() => Module.salvoFrameReport())).latencyCount;
    await page.setViewport({width: H, height: W, deviceScaleFactor: DPR, isMobile: true, hasTouch: true});
    await waitFor('the turn screen', () => page.evaluate(
        () => getComputedStyle(document.getElementById('turn')).display !== 'none'), 30000, 100).catch(() => {});
    await sleep(300);
    const turned = await page.evaluate(() => ({
      turn: getComputedStyle(document.getElementById('turn')).display,
      canvas: getComputedStyle(document.getElementById('canvas')).visibility,
      text: document.getElementById('turn').innerText}));
    const turnedAt = await frameOf();
    await sleep(800);
    check(turned.turn === 'flex' && turned.canvas === 'hidden' && /turn your phone/i.test(turned.text) &&
          await frameOf() === turnedAt, `landscape phone: the turn screen, the game paused (${JSON.stringify(turned)})`);
    if (shotDir) fs.writeFileSync(path.join(shotDir, 'web-turn.png'), await page.screenshot());
    await page.touchscreen.tap(H / 2, W / 2);
    await page.setViewport(phone);
    const laidOut = (w, h) => waitFor(`a ${w}x${h} window`, () => page.evaluate(
        (w, h) => window.innerWidth === w && window.innerHeight === h, w, h), 30000, 100).catch(() => {});
    await laidOut(W, H);
    const upright = await waitFor('the game going on', async () =>
        await frameOf() > turnedAt + 5 &&
        await page.evaluate(() => getComputedStyle(document.getElementById('turn')).display === 'none'), 30000)
        .then(() => true, () => false);
    check(upright, `upright again: the turn screen goes and the game goes on (${await page.evaluate(() =>
          JSON.stringify({w: innerWidth, h: innerHeight, turn: getComputedStyle(document.getElementById('turn')).display}))})`);
    await sleep(500);
    const afterTurn = await state(page);
    const shotsAfter = (await page.evaluate(() => Module.salvoFrameReport())).latencyCount;
    check(wasArmed && afterTurn.balls === 0 && shotsAfter === shotsBefore,
          `a touch on the turn screen fires nothing when the game goes on (armed ${wasArmed}, ` +
          `${afterTurn.balls} balls, ${shotsAfter - shotsBefore} new shots)`);

    // A landscape window tall enough gets a phone-shaped frame in its middle.
    await page.setViewport({width: 1280, height: 720, deviceScaleFactor: 1, isMobile: true, hasTouch: true});
    await laidOut(1280, 720);
    await waitFor('the letterbox', () => page.evaluate(
        () => document.getElementById('stage').getBoundingClientRect().width === 405), 30000, 100).catch(() => {});
    const box = await page.evaluate(() => {
      const r = document.getElementById('stage').getBoundingClientRect();
      return {x: r.x, y: r.y, w: r.width, h: r.height};
    });
    check(box.h === 720 && box.w === 405 && Math.abs(box.x - (1280 - 405) / 2) <= 1,
          `letterboxed to ${box.w}x${box.h} at x=${box.x}`);

    check(errors.length === 0, `no page errors${errors.length ? ': ' + errors.join(' | ') : ''}`);
  } finally {
    await browser.close();
    await web.stop();
    await collector.stop();
    fs.rmSync(tmp, {recursive: true, force: true});
  }
  if (failures) {
    console.log(`${failures} check(s) failed`);
    process.exit(1);
  }
  console.log('all browser checks passed');
}

main().catch(e => {
  console.error(e);
  process.exit(1);
});
