// The page's analytics outbox and sender (platform/web/web_uploader.cpp hands it the events).
// The same contract as the desktop's: events are kept (IndexedDB here) until a 2xx answer
// took them, so delivery is at least once and the collector drops repeats by (session, seq);
// past the cap the oldest are dropped and counted; batches of gzip NDJSON with the key in its
// header; timeouts, network errors, 408, 429 and 5xx retry with exponential backoff and
// jitter (honouring Retry-After), other 4xx drop the batch with one line. A hidden page posts
// at once, with keepalive, so a closing page's last events still go out; what no answer
// confirmed is sent again on the next visit.
(function () {
  var ob = { active: false, pending: 0, dropped: 0, delivered: 0, refused: 0, requests: 0,
             failures: 0, stored: false };
  Module.salvoOutbox = ob;
  var cfg = null, key = '', store = null, early = [];
  var timer = null, sending = false, retryAt = 0, lingerUntil = 0, urgent = false;
  var kKeepaliveBytes = 60000;  // the browser's budget for requests that outlive the page

  function note(text) {
    console.log('analytics: ' + text);
  }
  function where() {
    try {
      var u = new URL(cfg.url);
      return u.protocol + '//' + u.host + u.pathname;
    } catch (e) {
      return '?';
    }
  }

  // The outbox: IndexedDB, or memory when the browser has none (a private window).
  function idbStore(db) {
    function tx(mode) { return db.transaction(['outbox', 'counters'], mode); }
    return {
      put: function (lines, done) {
        var t = tx('readwrite'), box = t.objectStore('outbox'), counters = t.objectStore('counters');
        var dropped = 0;
        lines.forEach(function (l) { box.add({ event: l }); });
        box.count().onsuccess = function (e) {
          var over = e.target.result - cfg.outboxLimit;
          if (over <= 0) return;
          dropped = over;
          box.openCursor().onsuccess = function (c) {
            var cur = c.target.result;
            if (!cur || over <= 0) return;
            cur.delete();
            over--;
            cur.continue();
          };
          counters.get('dropped').onsuccess = function (g) {
            counters.put((g.target.result || 0) + dropped, 'dropped');
          };
        };
        t.oncomplete = function () { done(null, dropped); };
        t.onerror = t.onabort = function () { done(String(t.error || 'aborted'), 0); };
      },
      peek: function (limit, done) {
        var out = [];
        var t = tx('readonly');
        t.objectStore('outbox').openCursor().onsuccess = function (e) {
          var cur = e.target.result;
          if (cur && out.length < limit) {
            out.push({ id: cur.value.id, event: cur.value.event });
            cur.continue();
          }
        };
        t.oncomplete = function () { done(out); };
        t.onerror = t.onabort = function () { done([]); };
      },
      remove: function (first, last, done) {
        var t = tx('readwrite');
        t.objectStore('outbox').delete(IDBKeyRange.bound(first, last));
        t.oncomplete = t.onerror = t.onabort = function () { done(); };
      },
      counts: function (done) {
        var t = tx('readonly'), n = 0, d = 0;
        t.objectStore('outbox').count().onsuccess = function (e) { n = e.target.result; };
        t.objectStore('counters').get('dropped').onsuccess = function (e) { d = e.target.result || 0; };
        t.oncomplete = function () { done(n, d); };
        t.onerror = t.onabort = function () { done(0, 0); };
      },
    };
  }
  function memoryStore() {
    var rows = [], next = 1, dropped = 0;
    return {
      put: function (lines, done) {
        lines.forEach(function (l) { rows.push({ id: next++, event: l }); });
        var over = Math.max(0, rows.length - cfg.outboxLimit);
        rows.splice(0, over);
        dropped += over;
        done(null, over);
      },
      peek: function (limit, done) { done(rows.slice(0, limit)); },
      remove: function (first, last, done) {
        rows = rows.filter(function (r) { return r.id < first || r.id > last; });
        done();
      },
      counts: function (done) { done(rows.length, dropped); },
    };
  }

  function refresh(then) {
    store.counts(function (n, d) {
      ob.pending = n;
      ob.dropped = d;
      if (then) then();
    });
  }

  function opened(s) {
    store = s;
    var lines = early;
    early = [];
    if (lines.length) write(lines);
    refresh(function () { schedule(0); });
  }

  ob.open = function (c) {
    cfg = c;
    ob.active = true;
    var req;
    try {
      req = indexedDB.open('salvo-analytics', 1);
    } catch (e) {
      req = null;
    }
    if (!req) {
      note('no IndexedDB; events wait in memory only');
      return opened(memoryStore());
    }
    req.onupgradeneeded = function () {
      var db = req.result;
      db.createObjectStore('outbox', { keyPath: 'id', autoIncrement: true });
      db.createObjectStore('counters');
    };
    req.onsuccess = function () { ob.stored = true; opened(idbStore(req.result)); };
    req.onerror = req.onblocked = function () {
      note('the outbox cannot be opened (' + req.error + '); events wait in memory only');
      opened(memoryStore());
    };
  };

  ob.setKey = function (k) {
    key = k;
    schedule(0);
  };

  var fullNoted = false;
  function write(lines) {
    store.put(lines, function (err, dropped) {
      if (err) note('cannot write the outbox (' + err + '); these events are not uploaded');
      if (dropped && !fullNoted) note('outbox full (' + cfg.outboxLimit + ' events); dropping the oldest');
      fullNoted = fullNoted || dropped > 0;
      refresh(function () { schedule(0); });
    });
  }

  ob.add = function (text) {
    var lines = text.split('\n').filter(function (l) { return l.length > 0; });
    if (!lines.length) return;
    if (!store) {
      Array.prototype.push.apply(early, lines);
      return;
    }
    write(lines);
  };

  function schedule(ms) {
    if (!cfg) return;
    if (timer) clearTimeout(timer);
    timer = setTimeout(pump, Math.max(0, ms));
  }

  // Half the doubled delay fixed, half random: many pages that failed together do not come
  // back together.
  function backoff(failures) {
    var cap = cfg.firstRetry;
    for (var i = 1; i < failures && cap < cfg.maxRetry; ++i) cap *= 2;
    cap = Math.min(cap, cfg.maxRetry);
    return cap / 2 + Math.random() * cap / 2;
  }

  function retryAfterSeconds(res) {
    var h = res.headers.get('Retry-After');
    if (!h) return 0;
    var s = /^\s*\d+\s*$/.test(h) ? parseInt(h, 10) : (Date.parse(h) - Date.now()) / 1000;
    return s > 0 ? Math.min(s, 3600) : 0;
  }

  function gzip(text) {
    var bytes = new TextEncoder().encode(text);
    var inPtr = Module._malloc(Math.max(1, bytes.length)), sizePtr = Module._malloc(4);
    HEAPU8.set(bytes, inPtr);
    var outPtr = Module._salvo_web_gzip(inPtr, bytes.length, sizePtr);
    var n = HEAP32[sizePtr >> 2];
    var out = n > 0 ? HEAPU8.slice(outPtr, outPtr + n) : null;
    Module._free(inPtr);
    Module._free(sizePtr);
    if (outPtr) Module._free(outPtr);
    return out;
  }

  function pump() {
    timer = null;
    if (!cfg || !store || !key || sending) return;
    var now = Date.now();
    if (now < retryAt) return schedule(retryAt - now);
    sending = true;
    store.peek(cfg.batchLimit, function (batch) {
      sending = false;
      if (!batch.length) {
        lingerUntil = 0;
        urgent = false;
        return;
      }
      // A short wait for more events makes fewer, fuller requests; they are safe meanwhile.
      if (batch.length < cfg.batchLimit && !urgent && cfg.linger > 0) {
        if (!lingerUntil) lingerUntil = now + cfg.linger * 1000;
        if (now < lingerUntil) return schedule(lingerUntil - now);
      }
      lingerUntil = 0;
      post(batch);
    });
  }

  function post(batch) {
    var body = gzip(batch.map(function (b) { return b.event; }).join('\n') + '\n');
    var n = batch.length, first = batch[0].id, last = batch[batch.length - 1].id;
    if (!body) return settle('retry', 'cannot compress', 0, n);
    sending = true;
    ob.requests++;
    var abort = typeof AbortController === 'function' ? new AbortController() : null;
    var timeout = setTimeout(function () { if (abort) abort.abort(); }, cfg.requestTimeout * 1000);
    var headers = { 'Content-Type': 'application/x-ndjson', 'Content-Encoding': 'gzip' };
    headers['X-Analytics-Key'] = key;
    fetch(cfg.url, {
      method: 'POST', headers: headers, body: body, mode: 'cors', credentials: 'omit',
      cache: 'no-store', keepalive: body.length <= kKeepaliveBytes,
      signal: abort ? abort.signal : undefined,
    }).then(function (res) {
      clearTimeout(timeout);
      var s = res.status;
      if (s >= 200 && s < 300) {
        store.remove(first, last, function () { settle('delivered', '', 0, n); });
      } else if (s === 408 || s === 429 || s >= 500 || s < 400) {
        settle('retry', 'HTTP ' + s, retryAfterSeconds(res), n);
      } else {
        store.remove(first, last, function () { settle('refused', 'HTTP ' + s, 0, n); });
      }
    }, function (e) {
      clearTimeout(timeout);
      settle('retry', e && e.name === 'AbortError' ? 'timed out' : String(e && e.message || e), 0, n);
    });
  }

  function settle(outcome, why, after, n) {
    sending = false;
    if (outcome === 'delivered') {
      ob.delivered += n;
      if (ob.failures > 0) note('uploads to ' + where() + ' work again');
      ob.failures = 0;
    } else if (outcome === 'refused') {
      ob.refused += n;
      note(where() + ' refused ' + n + ' events (' + why + '); they are dropped');
    } else {
      if (ob.failures === 0) note('uploads to ' + where() + ' failing (' + why + '); retrying');
      ob.failures++;
      retryAt = Date.now() + 1000 * (after > 0 ? after : backoff(ob.failures));
    }
    refresh(function () { schedule(0); });
  }

  // Leaving or hiding the page: what waits goes now (no lingering), while it still can.
  function flushNow() {
    if (!cfg) return;
    urgent = true;
    schedule(0);
  }
  document.addEventListener('visibilitychange', function () { if (document.hidden) flushNow(); });
  window.addEventListener('pagehide', flushNow);
  // Back on the network: no need to sit out the rest of a backoff.
  window.addEventListener('online', function () {
    retryAt = 0;
    schedule(0);
  });
})();
