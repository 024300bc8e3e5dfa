// The page's service worker: keeps one build's files so the game starts with no network. The
// build's version (a hash of its files, written in by scripts/web-pack.py) names the cache: a
// new build is a new worker, which fetches all of its files before it takes over and then
// drops the old cache, so a start never mixes the files of two builds. The start that finds a
// new build still runs the old one; the next start runs the new one.
'use strict';
const VERSION = '@VERSION@';
const CACHE = 'salvo-' + VERSION;
const FILES = ['./', 'index.html', 'index.js', 'index.wasm', 'index.data', 'manifest.webmanifest',
               'icon-192.png', 'icon-512.png'];

self.addEventListener('install', event => {
  event.waitUntil(caches.open(CACHE)
                      .then(c => c.addAll(FILES.map(f => new Request(f, {cache: 'no-cache'}))))
                      .then(() => self.skipWaiting()));
});

self.addEventListener('activate', event => {
  event.waitUntil(caches.keys()
                      .then(keys => Promise.all(keys.filter(k => k.startsWith('salvo-') && k !== CACHE)
                                                    .map(k => caches.delete(k))))
                      .then(() => self.clients.claim()));
});

// This build's files from its cache; anything else (the analytics collector) from the network.
self.addEventListener('fetch', event => {
  const req = event.request;
  if (req.method !== 'GET' || new URL(req.url).origin !== self.location.origin) return;
  event.respondWith(caches.open(CACHE).then(c => c.match(req, {ignoreSearch: true}))
                        .then(hit => hit || fetch(req)));
});

self.addEventListener('message', event => {
  if (event.data === 'version' && event.source) event.source.postMessage({version: VERSION});
});
