// The page's side of the game (see platform/web/page.h): stored data, canvas layout, input and
// visibility. Runs before the module starts.
(function () {
  var canvas = document.getElementById('canvas');
  var scene = document.getElementById('scene');
  var stage = document.getElementById('stage');
  var status = document.getElementById('status');
  Module.canvas = canvas;

  function setStatus(text) {
    if (status) status.textContent = text;
  }
  Module.setStatus = function (text) {
    // "Downloading data... (n/m)" while the content arrives.
    if (text) setStatus(text.replace(/\(.*\)/, '').trim() || 'Loading…');
  };
  Module.salvoFailed = function (text) {
    setStatus('Salvo cannot start: ' + text);
  };

  // The data folder (preferences, events) lives in IndexedDB: read in before the game starts,
  // written out after every save. Without IndexedDB (a private window) the game runs and
  // forgets.
  var storage = { busy: false, again: false, syncs: 0, failed: '' };
  Module.salvoStorage = storage;
  Module.preRun = Module.preRun || [];
  Module.preRun.push(function () {
    FS.mkdir('/data');
    FS.mount(IDBFS, {}, '/data');
    addRunDependency('salvo-storage');
    FS.syncfs(true, function (err) {
      if (err) {
        storage.failed = String(err);
        console.warn('salvo: stored data not read: ' + err);
      }
      removeRunDependency('salvo-storage');
    });
  });
  Module.salvoSync = function () {
    if (storage.busy) {
      storage.again = true;
      return;
    }
    storage.busy = true;
    FS.syncfs(false, function (err) {
      storage.busy = false;
      storage.syncs++;
      if (err) {
        storage.failed = String(err);
        console.warn('salvo: data not stored: ' + err);
      }
      if (storage.again) {
        storage.again = false;
        Module.salvoSync();
      }
    });
  };

  // A phone in portrait gets the whole screen; a wider screen a phone-shaped frame. A frame
  // narrower than this (a phone held sideways) would make the text unreadable: the page asks
  // for the phone to be turned instead, and the game waits.
  var kNarrowest = 320;
  var turn = document.getElementById('turn');
  var turned = false;
  function layout() {
    var vw = window.innerWidth, vh = window.innerHeight;
    var w = vw, h = vh;
    if (vw > vh * 0.75) w = Math.round(vh * 9 / 16);
    turned = vw > vh && w < kNarrowest;
    if (turn) turn.className = turned ? 'shown' : '';
    // Hidden, the stage takes no touches either: none is kept for when the game goes on.
    stage.style.visibility = turned ? 'hidden' : '';
    // The game sizes both canvases' pixels (the scene's by its quality step, the UI's to the
    // rows its items cover, at the device's pixel ratio up to 3) and the UI canvas's height.
    [stage, scene].forEach(function (e) {
      e.style.width = w + 'px';
      e.style.height = h + 'px';
    });
    canvas.style.width = w + 'px';
    if (Module.salvoAway) Module.salvoAway();
  }
  layout();
  window.addEventListener('resize', layout);
  window.addEventListener('orientationchange', layout);

  // Environment of the game (settings overrides, SALVO_SETTING_*), from a script of this page
  // run before it: the same overrides the desktop takes from its environment.
  Module.preRun.push(function () {
    var env = window.salvoEnv;
    if (env && typeof env === 'object')
      for (var k in env)
        if (Object.prototype.hasOwnProperty.call(env, k)) ENV[k] = String(env[k]);
  });

  // Installed or offline: the service worker keeps this build's files (sw.js, written with
  // the build). Pages opened from a file or an insecure origin simply go without.
  if ('serviceWorker' in navigator && window.isSecureContext) {
    window.addEventListener('load', function () {
      navigator.serviceWorker.register('sw.js').catch(function (e) {
        console.warn('salvo: no offline copy: ' + e);
      });
    });
  }

  // The screen stays on while a level is played and the player is there; the browser drops
  // the lock by itself when the page is hidden, so it is asked for again on return.
  var kAwakeFor = 120000;  // ms after the last touch
  var wake = { lock: null, asking: false, requests: 0, releases: 0, lastTouch: 0 };
  Module.salvoWake = wake;
  function wantAwake() {
    return Module.salvoPlaying && !document.hidden && !turned &&
           Date.now() - wake.lastTouch < kAwakeFor;
  }
  function updateWake() {
    var want = wantAwake();
    if (want && !wake.lock && !wake.asking && navigator.wakeLock) {
      wake.asking = true;
      wake.requests++;
      navigator.wakeLock.request('screen').then(function (lock) {
        wake.asking = false;
        wake.lock = lock;
        lock.addEventListener('release', function () {
          if (wake.lock === lock) wake.lock = null;
        });
        if (!wantAwake()) updateWake();
      }, function () {
        wake.asking = false;  // refused (no user gesture yet, battery saver): asked again later
      });
    } else if (!want && wake.lock) {
      var lock = wake.lock;
      wake.lock = null;
      wake.releases++;
      lock.release().catch(function () {});
    }
  }
  Module.salvoPlaying = false;
  // Called by the game when a level opens or closes.
  Module.salvoSetPlaying = function (on) {
    Module.salvoPlaying = !!on;
    updateWake();
  };
  setInterval(updateWake, 5000);

  // The vibrator's motor time, as the game's vibration layer asks it (0 stops).
  Module.salvoVibrate = function (ms) {
    if (typeof navigator.vibrate === 'function') {
      try { navigator.vibrate(ms); } catch (ignored) {}
    }
  };

  // Browsers hold audio until the player touches the page.
  function resumeAudio() {
    var sdl = Module.SDL2;
    var ac = sdl && sdl.audioContext;
    if (ac && ac.state === 'suspended') ac.resume();
  }

  Module.salvoStarted = function () {
    setStatus('');
    function pointer(kind) {
      return function (e) {
        var r = stage.getBoundingClientRect();
        if (kind === 0) {
          wake.lastTouch = Date.now();
          updateWake();
          resumeAudio();
          canvas.focus();
          if (stage.setPointerCapture) {
            try { stage.setPointerCapture(e.pointerId); } catch (ignored) {}
          }
        }
        if (kind !== 1 || e.isPrimary)
          Module._salvo_web_pointer(kind, e.pointerId, e.isPrimary ? 1 : 0, e.clientX - r.left,
                                    e.clientY - r.top, e.timeStamp, performance.now());
        e.preventDefault();
      };
    }
    // On the stage: the UI canvas covers only the rows the UI draws on.
    stage.addEventListener('pointerdown', pointer(0));
    stage.addEventListener('pointermove', pointer(1));
    stage.addEventListener('pointerup', pointer(2));
    stage.addEventListener('pointercancel', pointer(2));
    function key(down) {
      return function (e) {
        if (e.code !== 'Space' && e.key !== ' ') return;
        e.preventDefault();  // no page scroll
        if (down) {
          wake.lastTouch = Date.now();
          updateWake();
          resumeAudio();
        }
        if (!e.repeat) Module._salvo_web_space(down ? 1 : 0, e.timeStamp, performance.now());
      };
    }
    // When the browser says a press's next frame reached the screen (Event Timing), the game's
    // input-to-screen figures get the browser's word beside their own.
    if (typeof PerformanceObserver === 'function') {
      try {
        new PerformanceObserver(function (list) {
          list.getEntries().forEach(function (e) {
            if (e.name === 'pointerdown' || e.name === 'keydown')
              Module._salvo_web_press_shown(e.startTime, e.duration);
          });
        }).observe({type: 'event', durationThreshold: 16});
      } catch (ignored) {}  // no Event Timing in this browser
    }
    window.addEventListener('keydown', key(true));
    window.addEventListener('keyup', key(false));
    window.addEventListener('blur', function () {
      var now = performance.now();
      Module._salvo_web_space(0, now, now);
    });
    // Hidden, or held sideways: the game pauses either way.
    Module.salvoAway = function () {
      Module._salvo_web_hidden(document.hidden || turned ? 1 : 0);
      updateWake();
    };
    document.addEventListener('visibilitychange', Module.salvoAway);
    // Leaving the page: write out what is still only in memory.
    window.addEventListener('pagehide', function () { Module.salvoSync(); });
    Module.salvoAway();
  };

  // Debug pages: the game's state, and where a UI object is on screen, for tests (null
  // elsewhere).
  Module.salvoState = function () {
    if (!Module._salvo_web_state) return null;
    return JSON.parse(UTF8ToString(Module._salvo_web_state()));
  };
  Module.salvoFrameReport = function () {
    if (!Module._salvo_web_frame_report) return null;
    return JSON.parse(UTF8ToString(Module._salvo_web_frame_report()));
  };
  Module.salvoUi = function (path) {
    if (!Module._salvo_web_ui) return null;
    return JSON.parse(ccall('salvo_web_ui', 'string', ['string'], [path]));
  };
})();
