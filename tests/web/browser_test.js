// Plays the web page (a debug build, with its test hook) in headless Chromium, served from a
// loopback server: the start screen is drawn, a tap on a switch stores a setting, a tap in the
// field fires a ball, the analytics events show in the console, and a reload keeps the setting
// and the events.
//   node browser_test.js PAGE_DIR [SCREENSHOT_DIR]
'use strict';
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const pageDir = process.argv[2];
const shotDir = process.argv[3] || process.env.SALVO_WRITE_SCREENSHOTS || '';
const W = 540, H = 960;
const types = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
               '.data': 'application/octet-stream'};

let failures = 0;
function check(ok, what) {
  console.log((ok ? 'ok   ' : 'FAIL ') + what);
  if (!ok) failures++;
}

function serve(dir) {
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    const file = path.join(dir, name === '/' ? 'index.html' : path.normalize(name));
    if (!file.startsWith(path.resolve(dir)) || !fs.existsSync(file)) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, {'Content-Type': types[path.extname(file)] || 'application/octet-stream',
                        'Cache-Control': 'no-store'});
    fs.createReadStream(file).pipe(res);
  });
  return new Promise(ok => server.listen(0, '127.0.0.1', () => ok(server)));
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
    await new Promise(r => setTimeout(r, 250));
  }
  throw new Error('the page did not start: ' + why);
}

const state = page => page.evaluate(() => Module.salvoState());
const ui = (page, p) => page.evaluate(p => Module.salvoUi(p), p);
const storageIdle = page => page.waitForFunction(
    () => !Module.salvoStorage.busy && !Module.salvoStorage.again && Module.salvoStorage.syncs > 0,
    {timeout: 30000, polling: 100});

async function tapObject(page, p) {
  const r = await ui(page, p);
  if (!r.found || !r.active) return false;
  await page.touchscreen.tap(Math.round(r.x + r.w / 2), Math.round(r.y + r.h / 2));
  return true;
}

async function main() {
  if (!pageDir || !fs.existsSync(path.join(pageDir, 'index.html'))) {
    console.error('usage: node browser_test.js PAGE_DIR [SCREENSHOT_DIR]');
    process.exit(2);
  }
  const server = await serve(path.resolve(pageDir));
  const url = `http://127.0.0.1:${server.address().port}/`;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'salvo-chromium-'));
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
    const page = await browser.newPage();
    page.on('pageerror', e => errors.push(String(e)));
    const eventLines = [];
    page.on('console', m => {
      if (m.text().startsWith('event: ')) eventLines.push(m.text());
      if (process.env.SALVO_WEB_VERBOSE) console.log('  console: ' + m.text());
      // WebGL reports refused draws as warnings: they count as errors here.
      if (m.type() === 'error' || /GL_INVALID|WebGL: /.test(m.text())) errors.push(m.text());
    });
    await page.setViewport({width: W, height: H, deviceScaleFactor: 1, isMobile: true,
                            hasTouch: true});
    await page.goto(url, {waitUntil: 'load', timeout: 120000});
    await started(page);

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
    const st = await pixelStats(browser, png, startText.found ? startText : null);
    check(st.w === W && st.h === H, `screenshot is ${st.w}x${st.h}`);
    check(st.colours > 2000, `a rendered scene, not a flat frame (${st.colours} colours)`);
    check(st.top < st.w * st.h / 3, `no colour covers a third of the frame (${st.top} pixels)`);
    check(st.ink >= 30, `start text drawn (${st.ink} ink pixels)`);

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

    // A tap in the play field fires a ball.
    await page.touchscreen.tap(W / 2, Math.round(H * 0.7));
    await page.waitForFunction(() => Module.salvoState().balls > 0, {timeout: 20000}).catch(() => {});
    s = await state(page);
    check(s.balls > 0, `a tap fired a ball (${s.balls} in flight)`);
    const afterTap = await ui(page, 'Canvas/StartText');
    check(!afterTap.active, 'the shot hid the start text');
    if (shotDir) fs.writeFileSync(path.join(shotDir, 'web-shot.png'), await page.screenshot());

    // Holding fires on; the debug page shows the analytics events in the console.
    await page.touchscreen.touchStart(W / 2, Math.round(H * 0.7));
    await new Promise(r => setTimeout(r, 1500));
    await page.touchscreen.touchEnd();
    const deadline = Date.now() + 20000;
    while (!eventLines.length && Date.now() < deadline) await new Promise(r => setTimeout(r, 200));
    check(eventLines.length > 0, `events shown in the console (${eventLines[0] || 'none'})`);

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

    // A hidden page pauses the game; coming back resumes it.
    const frameOf = async () => (await state(page)).frame;
    await page.evaluate(() => {
      Object.defineProperty(document, 'hidden', {configurable: true, get: () => true});
      document.dispatchEvent(new Event('visibilitychange'));
    });
    const hiddenAt = await frameOf();
    await new Promise(r => setTimeout(r, 1000));
    check(await frameOf() === hiddenAt, 'no game ticks while the page is hidden');
    await page.evaluate(() => {
      Object.defineProperty(document, 'hidden', {configurable: true, get: () => false});
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await new Promise(r => setTimeout(r, 1000));
    check(await frameOf() > hiddenAt, 'ticks again once the page is back');

    // A landscape window gets a phone-shaped frame in its middle.
    // (the same mobile and touch flags: changing them would make puppeteer reload the page)
    await page.setViewport({width: 1280, height: 720, deviceScaleFactor: 1, isMobile: true,
                            hasTouch: true});
    await new Promise(r => setTimeout(r, 500));
    const box = await page.evaluate(() => {
      const r = document.getElementById('canvas').getBoundingClientRect();
      return {x: r.x, y: r.y, w: r.width, h: r.height};
    });
    check(box.h === 720 && box.w === 405 && Math.abs(box.x - (1280 - 405) / 2) <= 1,
          `letterboxed to ${box.w}x${box.h} at x=${box.x}`);

    check(errors.length === 0, `no page errors${errors.length ? ': ' + errors.join(' | ') : ''}`);
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(profile, {recursive: true, force: true});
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
