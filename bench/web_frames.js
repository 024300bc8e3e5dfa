// The page's frame rate and cost in headless Chromium (software WebGL), next to an empty WebGL
// page under the same flags and the native renderer at the scene resolution the page chose;
// then input to screen, as the browser measures it and as the game does, on both pages.
// A measurement, not a test: it prints figures and fails only when something cannot run.
//
//   node bench/web_frames.js PAGE_DIR [NATIVE_BUILD_DIR] [--seconds=10] [--taps=24] [--x11]
//
// --x11: Chromium with a window on the X display (run it under xvfb-run), tapped with the mouse
// through xdotool, so the taps take the path a real input event takes. Without it the taps are
// the DevTools protocol's emulated touches, which the browser holds back before the page has
// them (the handler delay below).
//
// PAGE_DIR: a debug page packed by scripts/web-pack.py (scripts/web-bench.sh makes one).
// NATIVE_BUILD_DIR: the desktop build holding bench_render_frame (optional).
// The phone is 390x844 CSS pixels at a device pixel ratio of 3, with touch. Both pages run
// for the same time; the game's page is tapped in its field twice a second, as a player fires.
// CPU is that of every Chromium process (browser, renderer, GPU), from /proc.
//
// Input to screen (in the browser paced at 60 Hz): the empty page answers each tap in its next
// animation frame, and the game is tapped at moments its cannon is armed until --taps of them
// fired a ball (a tap every 700-900 ms, jittered so taps do not lock to the frame's phase).
// For each tap: the browser's Event Timing duration (the event's time stamp to the
// presentation of the next frame after its handlers, rounded by the browser to 8 ms), and the
// handler delay (a capture-phase pointerdown listener's performance.now() minus the event's
// timeStamp); for the game also its own figures (every "latency..." field of its frame report).
'use strict';
const childProcess = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const root = path.resolve(__dirname, '..');
const positional = process.argv.slice(2).filter(a => !a.startsWith('--'));
const pageDir = positional[0] ? path.resolve(positional[0]) : '';
const nativeDir = positional[1] ? path.resolve(positional[1]) : '';
const option = (name, fallback) => {
  const a = process.argv.find(a => a.startsWith(`--${name}=`));
  return a ? Number(a.slice(name.length + 3)) : fallback;
};
const seconds = option('seconds', 10);
const wantedTaps = option('taps', 24);
const x11 = process.argv.includes('--x11');
const W = 390, H = 844, DPR = 3;
const sleep = ms => new Promise(r => setTimeout(r, ms));

// Where a page's CSS pixels sit on the X screen, from two mouse moves the page saw.
async function calibrate(page) {
  await page.evaluate(() => {
    window.benchMoves = [];
    addEventListener('pointermove', e => benchMoves.push([e.clientX, e.clientY]), {capture: true});
  });
  const at = [[120, 300], [260, 600]], seen = [];
  for (const [x, y] of at) {
    childProcess.execFileSync('xdotool', ['mousemove', String(x), String(y)]);
    await sleep(300);
    const moves = await page.evaluate(() => benchMoves);
    if (!moves.length) throw new Error('--x11: the page saw no mouse move (is its window on this display?)');
    seen.push(moves[moves.length - 1]);
  }
  const sx = (at[1][0] - at[0][0]) / (seen[1][0] - seen[0][0]);
  const sy = (at[1][1] - at[0][1]) / (seen[1][1] - seen[0][1]);
  return {sx, sy, dx: at[0][0] - seen[0][0] * sx, dy: at[0][1] - seen[0][1] * sy};
}

// A tap at CSS pixels (x, y): an emulated touch, or with --x11 a mouse click on the X display.
async function tapAt(page, x, y) {
  if (!x11) return page.touchscreen.tap(x, y);
  if (!page.benchScreen) page.benchScreen = await calibrate(page);
  const o = page.benchScreen;
  childProcess.execFileSync('xdotool', ['mousemove', String(Math.round(x * o.sx + o.dx)),
                                        String(Math.round(y * o.sy + o.dy)), 'click', '1']);
}

// Clear and present, nothing else: what any frame of this size costs the browser.
const EMPTY = `<!doctype html><meta name="viewport" content="width=device-width, initial-scale=1">
<style>html,body{margin:0;height:100%;overflow:hidden;background:#000}canvas{display:block}</style>
<canvas id="c"></canvas><script>
const c = document.getElementById('c');
c.style.width = innerWidth + 'px'; c.style.height = innerHeight + 'px';
c.width = Math.round(innerWidth * devicePixelRatio); c.height = Math.round(innerHeight * devicePixelRatio);
const gl = c.getContext('webgl2', {antialias: false, alpha: false});
let n = 0, tapped = false;
addEventListener('pointerdown', () => { tapped = true; });
// A tap is answered in the next animation frame: white for one frame.
(function f() {
  if (tapped) gl.clearColor(1, 1, 1, 1); else gl.clearColor((n % 60) / 60, 0.5, 0.8, 1);
  n++; tapped = false;
  gl.clear(gl.COLOR_BUFFER_BIT); requestAnimationFrame(f);
})();
</script>`;

function cpuSeconds(pids) {
  let ticks = 0;
  for (const pid of pids) {
    try {
      const f = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const parts = f.slice(f.lastIndexOf(')') + 2).split(' ');
      ticks += Number(parts[11]) + Number(parts[12]);  // utime, stime
    } catch (e) { /* gone */ }
  }
  return ticks / 100;  // USER_HZ
}

// The browser's process and all below it. A process started by another thread than the main
// one (the browser's network and storage services) is listed under that thread.
function chromiumPids(top) {
  const out = [top];
  for (let i = 0; i < out.length; i++) {
    try {
      for (const tid of fs.readdirSync(`/proc/${out[i]}/task`)) {
        const kids = fs.readFileSync(`/proc/${out[i]}/task/${tid}/children`, 'utf8').trim();
        if (kids) for (const k of kids.split(/\s+/).map(Number)) if (!out.includes(k)) out.push(k);
      }
    } catch (e) { /* gone */ }
  }
  return out;
}

async function countFrames(page, ms, whilePlaying) {
  await page.evaluate(() => {
    window.benchFrames = 0;
    (function f() { window.benchFrames++; requestAnimationFrame(f); })();
  });
  const browserPid = page.browser().process().pid;
  const c0 = cpuSeconds(chromiumPids(browserPid));
  const t0 = Date.now();
  const f0 = await page.evaluate(() => window.benchFrames);
  while (Date.now() - t0 < ms) {
    if (whilePlaying) await whilePlaying();
    await sleep(500);
  }
  const frames = await page.evaluate(() => window.benchFrames) - f0;
  const wall = (Date.now() - t0) / 1000;
  const cpu = cpuSeconds(chromiumPids(browserPid)) - c0;
  return {fps: frames / wall, cpuMsPerFrame: cpu * 1000 / Math.max(1, frames), cores: cpu / wall};
}

function serveEmpty() {
  const server = http.createServer((req, res) => {
    res.writeHead(200, {'Content-Type': 'text/html'});
    res.end(EMPTY);
  });
  return new Promise(ok => server.listen(0, '127.0.0.1', () => ok(server)));
}

// Before any of a page's scripts: each pointerdown's time stamp and when its first listener
// ran (capture phase on the window comes before the page's own), and the browser's Event
// Timing entries of pointerdowns (16 ms is the least threshold the browser accepts).
function instrument() {
  window.benchTaps = [];
  addEventListener('pointerdown', e => benchTaps.push({stamp: e.timeStamp, handled: performance.now()}),
                   {capture: true});
  window.benchEvents = [];
  try {
    new PerformanceObserver(list => {
      for (const en of list.getEntries())
        if (en.name === 'pointerdown') benchEvents.push({start: en.startTime, duration: en.duration});
    }).observe({type: 'event', durationThreshold: 16, buffered: true});
  } catch (e) {
    window.benchEventsMissing = String(e);
  }
}

const jitter = () => 700 + Math.random() * 200;
const tapPoint = [W / 2, Math.round(H * 0.7)];

// The same rank as the game's own figures (platform/render/input_latency.cpp).
function quantile(v, q) {
  if (!v.length) return NaN;
  const s = [...v].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
}
const figures = v => ({median: quantile(v, 0.5), p95: quantile(v, 0.95), count: v.length});

// The taps of `indexes` (all when null): their handler delays and Event Timing durations.
async function tapFigures(page, indexes) {
  await sleep(1000);  // entries are reported after the frame is presented
  const got = await page.evaluate(() => ({taps: benchTaps, events: benchEvents,
                                          missing: window.benchEventsMissing || ''}));
  const taps = indexes ? indexes.map(i => got.taps[i]).filter(Boolean) : got.taps;
  const durations = [];
  for (const t of taps) {
    const e = got.events.find(e => Math.abs(e.start - t.stamp) < 0.5);
    if (e) durations.push(e.duration);
  }
  return {delay: figures(taps.map(t => t.handled - t.stamp)), timing: figures(durations),
          taps: taps.length, missing: got.missing};
}

async function tapEmptyPage(page, n) {
  for (let i = 0; i < n; i++) {
    await sleep(jitter());
    await tapAt(page, ...tapPoint);
  }
  return tapFigures(page, null);
}

// Armed: the fire latch is set and no ball flies (a press while one flies clears that ball's
// breaks, and the ball comes back).
const gameState = page => page.evaluate(() => Module.salvoState());
const armed = s => s.flags['CannonScript.check5'] === true && s.balls === 0;

// Taps the game's field at armed moments until `wanted` taps fired a ball, or the time is up.
// The state is polled between taps, never every frame: it costs the page.
async function tapGame(page, wanted, limitMs) {
  const firedAt = [];
  let taps = 0;
  const t0 = Date.now();
  let s = await gameState(page);
  let next = Date.now();
  while (firedAt.length < wanted && Date.now() - t0 < limitMs) {
    for (let since = Date.now(); !armed(s); s = await gameState(page)) {
      if (Date.now() - t0 > limitMs) break;
      // A cleared level waits for its next-level button; a failed one restarts by itself.
      if (Date.now() - since > 3000) {
        const b = await page.evaluate(() => Module.salvoUi('Canvas/NextLevelButton'));
        if (b && b.found && b.active) await tapAt(page, Math.round(b.x + b.w / 2), Math.round(b.y + b.h / 2));
        since = Date.now();
      }
      await sleep(200);
    }
    if (!armed(s)) break;
    // Not at once after a poll: the page gets a frame or so to itself before the tap.
    await sleep(Math.max(next - Date.now(), 100 + Math.random() * 200));
    const index = await page.evaluate(() => benchTaps.length);
    const balls = s.balls;
    await tapAt(page, ...tapPoint);
    taps++;
    next = Date.now() + jitter();
    await sleep(250);
    s = await gameState(page);
    if (s.balls > balls) firedAt.push(index);
  }
  const f = await tapFigures(page, firedAt);
  f.taps = taps;
  f.fired = firedAt.length;
  return f;
}

// The game's own figures: every field of its report named "latency...", grouped by what
// precedes Median / P95 / Count ("latencyMedian" is the stem "").
function ownFigures(report) {
  const rows = new Map(), other = [];
  for (const [k, v] of Object.entries(report || {})) {
    if (!k.startsWith('latency')) continue;
    const m = /^latency(.*?)(Median|P95|Count)$/.exec(k);
    if (!m) {
      other.push([k, v]);
      continue;
    }
    if (!rows.has(m[1])) rows.set(m[1], {});
    rows.get(m[1])[m[2].toLowerCase()] = v;
  }
  return {rows, other};
}

// Input to screen as one table, ready for the README.
function printLatency({emptyTaps, gameTaps, tapsReport}) {
  const n = v => (Number.isFinite(v) ? (Number.isInteger(v) ? String(v) : v.toFixed(1)) : '-');
  const rows = [];
  const row = (what, fig, count) => rows.push(`| ${what} | ${n(fig.median)} | ${n(fig.p95)} | ${count} |`);
  const timed = t => t.timing.count === t.taps ? `${t.timing.count}` : `${t.timing.count} (of ${t.taps})`;
  row('empty WebGL page: Event Timing, the browser\'s floor', emptyTaps.timing, timed(emptyTaps));
  row('empty WebGL page: handler delay', emptyTaps.delay, emptyTaps.delay.count);
  row('the game: Event Timing of the taps that fired', gameTaps.timing,
      `${gameTaps.timing.count} (${gameTaps.fired} fired of ${gameTaps.taps} taps)`);
  row('the game: handler delay of the taps that fired', gameTaps.delay, gameTaps.delay.count);
  const own = ownFigures(tapsReport);
  for (const [stem, v] of own.rows) {
    const name = `latency${stem}`;
    const counted = v.count === undefined ? '' :
        `${v.count}${stem === '' && tapsReport.countBefore ? ` (${tapsReport.countBefore} before the taps)` : ''}`;
    row(`the game's own (${name}Median / P95 / Count)`, v, counted);
  }
  // What the game adds to a page that does nothing, by either measure.
  const floor = emptyTaps.timing.median, mine = own.rows.has('') ? own.rows.get('').median : NaN;
  if (Number.isFinite(floor) && Number.isFinite(gameTaps.timing.median))
    row('the game\'s Event Timing less the browser\'s floor (medians)', {median: gameTaps.timing.median - floor, p95: NaN}, '');
  if (Number.isFinite(floor) && Number.isFinite(mine))
    row('the game\'s own less the browser\'s floor (medians)', {median: mine - floor, p95: NaN}, '');
  console.log(`input to screen at 60 Hz (the paced browser above), milliseconds; taps every 700-900 ms:`);
  console.log('| | median | p95 | taps |');
  console.log('|---|---|---|---|');
  for (const r of rows) console.log(r);
  for (const [k, v] of own.other) console.log(`  the game's report: ${k} = ${JSON.stringify(v)}`);
  for (const t of [emptyTaps, gameTaps])
    if (t.missing) console.log(`  no Event Timing in this browser: ${t.missing}`);
  if (gameTaps.fired < wantedTaps)
    console.log(`  only ${gameTaps.fired} of the ${wantedTaps} fired taps wanted in the time allowed`);
}

async function main() {
  if (!pageDir || !fs.existsSync(path.join(pageDir, 'index.html'))) {
    console.error('usage: node bench/web_frames.js PAGE_DIR [NATIVE_BUILD_DIR] [--seconds=10]');
    process.exit(2);
  }
  const web = childProcess.spawn('python3', [path.join(root, 'scripts', 'web-serve.py'), pageDir,
                                             '--port', '0', '--port-file', path.join(os.tmpdir(), `salvo-bench-${process.pid}`), '--quiet'],
                                 {stdio: 'ignore'});
  const portFile = path.join(os.tmpdir(), `salvo-bench-${process.pid}`);
  for (let i = 0; i < 100 && !fs.existsSync(portFile); i++) await sleep(100);
  const port = Number(fs.readFileSync(portFile, 'utf8'));
  fs.rmSync(portFile);
  const empty = await serveEmpty();
  if (x11 && !process.env.DISPLAY) {
    console.error('web_frames.js: --x11 needs an X display: run it under xvfb-run');
    process.exit(2);
  }
  // The mouse of --x11 is a mouse: no touch emulation then.
  const viewport = {width: W, height: H, deviceScaleFactor: DPR, isMobile: true, hasTouch: !x11};
  // One browser's run: the empty page, then the game played; with `latency`, each page is then
  // tapped for input to screen (the game after a reload, so its own figures are of those taps).
  async function run(extraArgs, latency) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'salvo-bench-chromium-'));
    const args = ['--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
                  // A window's tabs and address bar take room above the page.
                  `--window-size=${W},${x11 ? H + 160 : H}`, '--window-position=0,0', ...extraArgs];
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    const browser = await puppeteer.launch({executablePath: process.env.SALVO_CHROMIUM || '/usr/bin/chromium',
                                            headless: !x11, args, userDataDir: profile, protocolTimeout: 180000});
    try {
      const e = await browser.newPage();
      await e.setViewport(viewport);
      if (latency) await e.evaluateOnNewDocument(instrument);
      await e.goto(`http://127.0.0.1:${empty.address().port}/`, {waitUntil: 'load'});
      await sleep(1000);
      const emptyRun = await countFrames(e, seconds * 1000);
      const emptyTaps = latency ? await tapEmptyPage(e, wantedTaps) : null;
      await e.close();

      const page = await browser.newPage();
      await page.setViewport(viewport);
      await page.goto(`http://127.0.0.1:${port}/`, {waitUntil: 'load', timeout: 120000});
      // Polled by hand: evaluating before the runtime is up throws.
      const started = async () => {
        for (let t = Date.now(); ; await sleep(250)) {
          const up = await page.evaluate(() => !!(window.Module && Module.calledRun && Module._salvo_web_state &&
                                                  Module.salvoState().frame > 30)).catch(() => false);
          if (up) return;
          if (Date.now() - t > 120000) throw new Error('the page did not start');
        }
      };
      await started();
      // Auto quality settles in the first seconds; the measured play starts after it.
      const tap = () => tapAt(page, W / 2, Math.round(H * 0.7));
      await tap();
      await sleep(6000);
      const gameRun = await countFrames(page, seconds * 1000, tap);
      const report = await page.evaluate(() => Module.salvoFrameReport ? Module.salvoFrameReport() : null);
      let gameTaps = null, tapsReport = null;
      if (latency) {
        await page.evaluateOnNewDocument(instrument);
        await page.reload({waitUntil: 'load', timeout: 120000});
        await started();
        // The level's first tap opens it (and may fire); the settled game is measured after it.
        await tap();
        await sleep(6000);
        const before = await page.evaluate(() => Module.salvoFrameReport());
        gameTaps = await tapGame(page, wantedTaps, Math.max(120, wantedTaps * 8) * 1000);
        tapsReport = await page.evaluate(() => Module.salvoFrameReport());
        tapsReport.countBefore = before.latencyCount;
      }
      await page.close();
      return {emptyRun, gameRun, report, emptyTaps, gameTaps, tapsReport};
    } finally {
      await browser.close();
      fs.rmSync(profile, {recursive: true, force: true});
    }
  }
  try {
    // The machine's load before and after each browser's run (this run's own included): the
    // figures move with it.
    const load = () => os.loadavg().map(l => l.toFixed(2)).join(' ');
    const loads = [load()];
    const paced = await run([], true);
    loads.push(load());
    // The same without the display's pacing: frames as fast as the page can make them, so a
    // frame's cost shows as its time.
    const free = await run(['--disable-gpu-vsync', '--disable-frame-rate-limit']);
    loads.push(load());
    const f = (v, d = 1) => v.toFixed(d);
    const ms = r => 1000 / Math.max(r.fps, 0.001);
    console.log(`load average (1, 5, 15 min) on ${os.cpus().length} cores: before ${loads[0]}, after the paced run ${loads[1]}, ` +
                `after the unpaced run ${loads[2]}`);
    const chromium = x11 ? 'Chromium in a window on X (taps: the mouse, through xdotool)' :
        'headless Chromium (taps: DevTools touches)';
    console.log(`web frames, ${seconds} s each, ${chromium} + SwiftShader, ${W}x${H} at DPR ${DPR} (${W * DPR}x${H * DPR} pixels):`);
    // CPU a frame beside the time: the browser's software GL spreads a frame over as many
    // threads as it likes, the native figure below is on two.
    console.log(`  ${''.padEnd(18)} ${'fps (60 Hz)'.padStart(12)} ${'cores'.padStart(6)} ${'unpaced fps'.padStart(12)} ${'ms a frame'.padStart(11)} ${'cpu ms'.padStart(7)} ${'cores'.padStart(6)}`);
    for (const [name, a, b] of [['empty WebGL page', paced.emptyRun, free.emptyRun], ['the game (play)', paced.gameRun, free.gameRun]])
      console.log(`  ${name.padEnd(18)} ${f(a.fps).padStart(12)} ${f(a.cores, 2).padStart(6)} ${f(b.fps).padStart(12)} ${f(ms(b), 2).padStart(11)} ` +
                  `${f(b.cpuMsPerFrame, 2).padStart(7)} ${f(b.cores, 2).padStart(6)}`);
    const report = paced.report;
    if (report) {
      console.log(`  the page's report: quality step ${report.step}, scene ${report.sceneWidth}x${report.sceneHeight}, ` +
                  `canvas ${report.width}x${report.height}, ${f(report.msPerFrame, 2)} ms per frame in the game's callback, ` +
                  `input to screen median ${f(report.latencyMedian, 1)} ms, p95 ${f(report.latencyP95, 1)} ms (${report.latencyCount} presses)`);
    }
    const benchBin = nativeDir && path.join(nativeDir, 'bench_render_frame');
    if (report && benchBin && fs.existsSync(benchBin)) {
      const size = `${report.sceneWidth}x${report.sceneHeight}`;
      // The page's own step: step 1's hard shadows cost less than "high"'s soft ones.
      const out = childProcess.execFileSync(benchBin, [`--size=${size}`, `--step=${report.step}`, '--table-only'],
                                            {env: {...process.env, LP_NUM_THREADS: '2'}, cwd: nativeDir}).toString();
      console.log(`native bench_render_frame at the page's scene resolution (${size}, quality step ${report.step}, LP_NUM_THREADS=2):`);
      console.log(out.trim().split('\n').map(l => '  ' + l).join('\n'));
      const row = out.split('\n').find(l => l.trim().startsWith(size));
      if (row) {
        const cells = row.trim().split(/\s+/);
        const native = Number(cells[1]), nativeCpu = Number(cells[2]);
        console.log(`  the page's unpaced frame / the native frame: ${f(ms(free.gameRun), 2)} / ${f(native, 2)} ms = ` +
                    `${f(ms(free.gameRun) / native, 2)} (the page's includes the canvas at ${W * DPR}x${H * DPR} and the browser's compositing)`);
        console.log(`  in CPU: ${f(free.gameRun.cpuMsPerFrame, 2)} / ${f(nativeCpu, 2)} ms = ${f(free.gameRun.cpuMsPerFrame / nativeCpu, 2)} ` +
                    `(every Chromium process against the native process)`);
      }
    }
    printLatency(paced);
  } finally {
    empty.close();
    web.kill('SIGTERM');
  }
}

main().catch(e => {
  console.error(e);
  process.exit(1);
});
