// The page's frame rate and cost in headless Chromium (software WebGL), next to an empty WebGL
// page under the same flags and the native renderer at the scene resolution the page chose.
// A measurement, not a test: it prints figures and fails only when something cannot run.
//
//   node bench/web_frames.js PAGE_DIR [NATIVE_BUILD_DIR] [--seconds=10]
//
// PAGE_DIR: a debug page packed by scripts/web-pack.py (scripts/web-bench.sh makes one).
// NATIVE_BUILD_DIR: the desktop build holding bench_render_frame (optional).
// The phone is 390x844 CSS pixels at a device pixel ratio of 3, with touch. Both pages run
// for the same time; the game's page is tapped in its field twice a second, as a player fires.
// CPU is that of every Chromium process (browser, renderer, GPU), from /proc.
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
const seconds = Number((process.argv.find(a => a.startsWith('--seconds=')) || '--seconds=10').slice(10));
const W = 390, H = 844, DPR = 3;
const sleep = ms => new Promise(r => setTimeout(r, ms));

// Clear and present, nothing else: what any frame of this size costs the browser.
const EMPTY = `<!doctype html><meta name="viewport" content="width=device-width, initial-scale=1">
<style>html,body{margin:0;height:100%;overflow:hidden;background:#000}canvas{display:block}</style>
<canvas id="c"></canvas><script>
const c = document.getElementById('c');
c.style.width = innerWidth + 'px'; c.style.height = innerHeight + 'px';
c.width = Math.round(innerWidth * devicePixelRatio); c.height = Math.round(innerHeight * devicePixelRatio);
const gl = c.getContext('webgl2', {antialias: false, alpha: false});
let n = 0;
(function f() { gl.clearColor((n++ % 60) / 60, 0.5, 0.8, 1); gl.clear(gl.COLOR_BUFFER_BIT); requestAnimationFrame(f); })();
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

// The browser's process and all below it.
function chromiumPids(top) {
  const out = [top];
  for (let i = 0; i < out.length; i++) {
    try {
      const kids = fs.readFileSync(`/proc/${out[i]}/task/${out[i]}/children`, 'utf8').trim();
      if (kids) out.push(...kids.split(/\s+/).map(Number));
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
  const viewport = {width: W, height: H, deviceScaleFactor: DPR, isMobile: true, hasTouch: true};
  // One browser's run: the empty page, then the game played.
  async function run(extraArgs) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'salvo-bench-chromium-'));
    const args = ['--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
                  `--window-size=${W},${H}`, ...extraArgs];
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    const browser = await puppeteer.launch({executablePath: process.env.SALVO_CHROMIUM || '/usr/bin/chromium',
                                            headless: true, args, userDataDir: profile, protocolTimeout: 180000});
    try {
      const e = await browser.newPage();
      await e.setViewport(viewport);
      await e.goto(`http://127.0.0.1:${empty.address().port}/`, {waitUntil: 'load'});
      await sleep(1000);
      const emptyRun = await countFrames(e, seconds * 1000);
      await e.close();

      const page = await browser.newPage();
      await page.setViewport(viewport);
      await page.goto(`http://127.0.0.1:${port}/`, {waitUntil: 'load', timeout: 120000});
      // Polled by hand: evaluating before the runtime is up throws.
      for (let t = Date.now(); ; await sleep(250)) {
        const up = await page.evaluate(() => !!(window.Module && Module.calledRun && Module._salvo_web_state &&
                                                Module.salvoState().frame > 30)).catch(() => false);
        if (up) break;
        if (Date.now() - t > 120000) throw new Error('the page did not start');
      }
      // Auto quality settles in the first seconds; the measured play starts after it.
      const tap = () => page.touchscreen.tap(W / 2, Math.round(H * 0.7));
      await tap();
      await sleep(6000);
      const gameRun = await countFrames(page, seconds * 1000, tap);
      const report = await page.evaluate(() => Module.salvoFrameReport ? Module.salvoFrameReport() : null);
      await page.close();
      return {emptyRun, gameRun, report};
    } finally {
      await browser.close();
      fs.rmSync(profile, {recursive: true, force: true});
    }
  }
  try {
    const paced = await run([]);
    // The same without the display's pacing: frames as fast as the page can make them, so a
    // frame's cost shows as its time.
    const free = await run(['--disable-gpu-vsync', '--disable-frame-rate-limit']);
    const f = (v, d = 1) => v.toFixed(d);
    const ms = r => 1000 / Math.max(r.fps, 0.001);
    console.log(`web frames, ${seconds} s each, headless Chromium + SwiftShader, ${W}x${H} at DPR ${DPR} (${W * DPR}x${H * DPR} pixels):`);
    console.log(`  ${''.padEnd(18)} ${'fps (60 Hz)'.padStart(12)} ${'cores'.padStart(6)} ${'unpaced fps'.padStart(12)} ${'ms a frame'.padStart(11)}`);
    for (const [name, a, b] of [['empty WebGL page', paced.emptyRun, free.emptyRun], ['the game (play)', paced.gameRun, free.gameRun]])
      console.log(`  ${name.padEnd(18)} ${f(a.fps).padStart(12)} ${f(a.cores, 2).padStart(6)} ${f(b.fps).padStart(12)} ${f(ms(b), 2).padStart(11)}`);
    const report = paced.report;
    if (report) {
      console.log(`  the page's report: quality step ${report.step}, scene ${report.sceneWidth}x${report.sceneHeight}, ` +
                  `canvas ${report.width}x${report.height}, ${f(report.msPerFrame, 2)} ms per frame in the game's callback, ` +
                  `input to screen median ${f(report.latencyMedian, 1)} ms, p95 ${f(report.latencyP95, 1)} ms (${report.latencyCount} presses)`);
    }
    const benchBin = nativeDir && path.join(nativeDir, 'bench_render_frame');
    if (report && benchBin && fs.existsSync(benchBin)) {
      const size = `${report.sceneWidth}x${report.sceneHeight}`;
      const quality = report.step >= 2 ? 'low' : 'high';
      const out = childProcess.execFileSync(benchBin, [`--size=${size}`, `--quality=${quality}`, '--table-only'],
                                            {env: {...process.env, LP_NUM_THREADS: '2'}, cwd: nativeDir}).toString();
      console.log(`native bench_render_frame at the page's scene resolution (${size}, quality ${quality}, LP_NUM_THREADS=2):`);
      console.log(out.trim().split('\n').map(l => '  ' + l).join('\n'));
      const row = out.split('\n').find(l => l.trim().startsWith(size));
      if (row) {
        const native = Number(row.trim().split(/\s+/)[1]);
        console.log(`  the page's unpaced frame / the native frame: ${f(ms(free.gameRun), 2)} / ${f(native, 2)} ms = ` +
                    `${f(ms(free.gameRun) / native, 2)} (the page's includes the canvas at ${W * DPR}x${H * DPR} and the browser's compositing)`);
      }
    }
  } finally {
    empty.close();
    web.kill('SIGTERM');
  }
}

main().catch(e => {
  console.error(e);
  process.exit(1);
});
