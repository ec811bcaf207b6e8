// The site's service worker: it keeps one release of the whole site in a
// cache of its own and serves it from there, so that a page loaded once
// opens again without a network. The assembly (packaging/web/stamp_release.py)
// writes the release's cache name and its list of files in place of the
// two markers below; every URL is relative to this script, so the site
// works under any sub-path.
//
// A new release is a new script (its cache name differs), which the
// browser finds when it checks this script at a page's load: it installs
// beside the old one, takes over at once, and the next load is served
// wholly from the new cache. The old release's cache goes as the new one
// takes over, so one load never mixes two releases' files.
'use strict';

const CACHE = '@CACHE_NAME@';
const FILES = JSON.parse('@PRECACHE@');
const CACHE_PREFIX = 'noise-demos-';

// The files come from the server itself, not from the browser's HTTP
// cache, which may still hold the old release's pages under their names.
self.addEventListener('install', function (event) {
  event.waitUntil(caches.open(CACHE).then(function (cache) {
    return cache.addAll(FILES.map(function (file) { return new Request(file, { cache: 'reload' }); }));
  }).then(function () {
    return self.skipWaiting();
  }));
});

self.addEventListener('activate', function (event) {
  event.waitUntil(caches.keys().then(function (names) {
    return Promise.all(names.filter(function (name) {
      return name !== CACHE && name.indexOf(CACHE_PREFIX) === 0;
    }).map(function (name) { return caches.delete(name); }));
  }).then(function () {
    return self.clients.claim();
  }));
});

// The release's files from the cache; anything else from the network. A
// page's own query (?time=...) does not name another file.
self.addEventListener('fetch', function (event) {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(caches.open(CACHE).then(function (cache) {
    return cache.match(request, { ignoreSearch: request.mode === 'navigate' });
  }).then(function (cached) {
    return cached || fetch(request);
  }));
});
