// The start of every band worker's script (linked first with --pre-js into
// cloudsky-bands.js and wavefield-bands.js, so it sets up the module before
// the module loads): it answers { kind: 'ready' } once the module runs,
// and each { kind: 'frame', index, rowBegin, rowEnd, ... } from the
// program's worker (web/kit-bands.js) with { kind: 'band', index,
// rowBegin, rowEnd, ... } and the buffers it moves back.
//
// The program's own script, linked after this one, sets
//   kitBand.warmUp()     optional: run once before 'ready' (tables, say)
//   kitBand.frame(m)     -> { message, transfer }: the band of frame m
// and may use kitBand.reuse(buffer, size), the buffer when it holds size
// bytes, else a new one. One thread, the band worker's.
self.kitBand = (function () {
  'use strict';

  const band = {
    warmUp: null,
    frame: null,
    reuse: function (buffer, size) {
      return buffer && buffer.byteLength === size ? buffer : new ArrayBuffer(size);
    },
  };

  self.onmessage = function (e) {
    const m = e.data;
    if (m.kind !== 'frame') return;
    const part = band.frame(m);
    const reply = part.message;
    reply.kind = 'band';
    reply.index = m.index;
    reply.rowBegin = m.rowBegin;
    reply.rowEnd = m.rowEnd;
    postMessage(reply, part.transfer);
  };

  Module['onRuntimeInitialized'] = function () {
    if (band.warmUp) band.warmUp();
    postMessage({ kind: 'ready' });
  };
  // The release's mark (?v=...) on this script's URL goes on the wasm's.
  const release = new URLSearchParams(self.location.search).get('v');
  Module['locateFile'] = function (path) { return release ? path + '?v=' + encodeURIComponent(release) : path; };

  return band;
})();
