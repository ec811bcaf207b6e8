// Registers the site's service worker (service-worker.js), which keeps the
// release this page came from for use without a network. Only an
// assembled release has one: its pages load this script with the
// release's mark (?v=...), and a page opened from a file has none.
//
// The worker is registered a few seconds after the page has loaded: its
// first install fetches the whole release (the three programs), which
// would otherwise compete with this page's own start for the network and
// the processor.
(function () {
  'use strict';
  const script = document.currentScript;
  const release = script ? new URL(script.src, document.baseURI).searchParams.get('v') : null;
  if (!release || !('serviceWorker' in navigator) || !/^https?:$/.test(window.location.protocol)) return;
  const AFTER_LOAD_MS = 3000;
  window.addEventListener('load', function () {
    setTimeout(function () {
      navigator.serviceWorker.register('service-worker.js').catch(function (error) {
        console.warn('The site cannot be kept for use offline: ' + error);
      });
    }, AFTER_LOAD_MS);
  });
})();
