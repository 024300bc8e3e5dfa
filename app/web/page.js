// The page's side of the game (see platform/web/page.h): stored data, canvas layout, input and
// visibility. Runs before the module starts.
(function () {
  var canvas = document.getElementById('canvas');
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

  // A phone in portrait gets the whole screen; a wider screen a phone-shaped frame.
  function layout() {
    var vw = window.innerWidth, vh = window.innerHeight;
    var w = vw, h = vh;
    if (vw > vh * 0.75) w = Math.round(vh * 9 / 16);
    canvas.style.width = w + 'px';
    canvas.style.height = h + 'px';
    var dpr = Math.min(window.devicePixelRatio || 1, 3);
    canvas.width = Math.max(1, Math.round(w * dpr));
    canvas.height = Math.max(1, Math.round(h * dpr));
  }
  layout();
  window.addEventListener('resize', layout);
  window.addEventListener('orientationchange', layout);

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
        var r = canvas.getBoundingClientRect();
        if (kind === 0) {
          resumeAudio();
          canvas.focus();
          if (canvas.setPointerCapture) {
            try { canvas.setPointerCapture(e.pointerId); } catch (ignored) {}
          }
        }
        if (kind !== 1 || e.isPrimary)
          Module._salvo_web_pointer(kind, e.pointerId, e.isPrimary ? 1 : 0, e.clientX - r.left,
                                    e.clientY - r.top);
        e.preventDefault();
      };
    }
    canvas.addEventListener('pointerdown', pointer(0));
    canvas.addEventListener('pointermove', pointer(1));
    canvas.addEventListener('pointerup', pointer(2));
    canvas.addEventListener('pointercancel', pointer(2));
    function key(down) {
      return function (e) {
        if (e.code !== 'Space' && e.key !== ' ') return;
        e.preventDefault();  // no page scroll
        if (down) resumeAudio();
        if (!e.repeat) Module._salvo_web_space(down ? 1 : 0);
      };
    }
    window.addEventListener('keydown', key(true));
    window.addEventListener('keyup', key(false));
    window.addEventListener('blur', function () { Module._salvo_web_space(0); });
    document.addEventListener('visibilitychange', function () {
      Module._salvo_web_hidden(document.hidden ? 1 : 0);
    });
    // Leaving the page: write out what is still only in memory.
    window.addEventListener('pagehide', function () { Module.salvoSync(); });
    if (document.hidden) Module._salvo_web_hidden(1);
  };

  // Debug pages: the game's state, and where a UI object is on screen, for tests (null
  // elsewhere).
  Module.salvoState = function () {
    if (!Module._salvo_web_state) return null;
    return JSON.parse(UTF8ToString(Module._salvo_web_state()));
  };
  Module.salvoUi = function (path) {
    if (!Module._salvo_web_ui) return null;
    return JSON.parse(ccall('salvo_web_ui', 'string', ['string'], [path]));
  };
})();
