// Band workers for a program in the browser, in the program's worker: one
// per further processor (at most three), made once, each computing a band
// of rows of every frame with a module of its own (cloudsky-bands.js,
// wavefield-bands.js; their shared start is band-worker.js). The program
// sends each frame to every band worker and awaits their bands; messages
// carry ArrayBuffers that move without a copy and come back, so no
// cross-origin isolation is needed and nothing is allocated per frame once
// each buffer has been made.
//
// Runs in the program's worker, on its one thread; the program's code
// (EM_JS in cloudsky/skyframes.cpp and wavefield/upscale.cpp) calls it.
//
//   const pool = kitBands.start(script, rows)   // null where there are none
//   pool.count                 the band workers (1 ... 3)
//   pool.bands[i]              { rowBegin, rowEnd, ... }: band i's rows and
//                              whatever buffers the program keeps with it
//   pool.ready()               every band worker runs and none failed
//   pool.send(make)            make(band) -> { message, transfer }, posted to
//                              each band worker with kind, index and rows added
//   await pool.receive()       the frame's replies in band order, or null
//                              once any band worker failed
//   kitBands.reuse(buffer, n)  buffer when it holds n bytes, else a new one
//
// A band worker answers { kind: 'ready' } once it runs, and { kind:
// 'band', index, rowBegin, rowEnd, ... } for each frame. A worker that
// cannot be made or fails (an error event: its script or wasm missing, an
// exception) marks the pool failed for good; the program then computes
// every frame itself.
self.kitBands = (function () {
  'use strict';

  const MOST = 3;  // more band workers only add wake-ups and copies

  function reuse(buffer, size) {
    return buffer && buffer.byteLength === size ? buffer : new ArrayBuffer(size);
  }

  function start(script, rows) {
    if (typeof Worker !== 'function') return null;
    const count = Math.min(MOST, Math.max(0, (navigator.hardwareConcurrency || 1) - 1));
    if (count === 0) return null;
    const pool = { count: count, bands: [], workers: [], made: 0, running: 0, failed: false,
                   pending: 0, replies: [], wake: null };
    for (let i = 0; i < count; i++) {
      pool.bands.push({ rowBegin: Math.floor(i * rows / count), rowEnd: Math.floor((i + 1) * rows / count) });
    }
    function wake() {
      if (!pool.wake) return;
      const done = pool.wake;
      pool.wake = null;
      done();
    }
    function fail(why) {
      if (!pool.failed) console.error(script + ': a band worker failed; the program computes its frames itself from now on', why);
      pool.failed = true;
      wake();
    }
    // The workers are made in a task of their own, once the program has given
    // the worker its turn: Firefox may run other tasks of this worker while
    // it makes one, and none may run while the program's stack is live.
    setTimeout(function () {
      // With the release's mark, where the kit's worker has one.
      const url = typeof kitOfRelease === 'function' ? kitOfRelease(script) : script;
      for (let i = 0; i < count; i++) {
        let worker;
        try {
          worker = new Worker(url);
        } catch (error) {
          fail(error);
          return;
        }
        worker.onmessage = function (e) {
          const m = e.data;
          if (m.kind === 'ready') {
            pool.running++;
          } else if (m.kind === 'band') {
            pool.replies[m.index] = m;
            if (--pool.pending === 0) wake();
          }
        };
        worker.onerror = function (e) {
          e.preventDefault();
          fail(e.message);
        };
        pool.workers.push(worker);
        pool.made++;
      }
    }, 0);

    pool.ready = function () {
      return !pool.failed && pool.made === count && pool.running === count;
    };
    pool.send = function (make) {
      pool.pending = count;
      for (let i = 0; i < count; i++) {
        const band = pool.bands[i];
        const part = make(band);
        const message = part.message;
        message.kind = 'frame';
        message.index = i;
        message.rowBegin = band.rowBegin;
        message.rowEnd = band.rowEnd;
        pool.workers[i].postMessage(message, part.transfer);
      }
    };
    pool.receive = function () {
      return new Promise(function (done) {
        if (pool.failed || pool.pending === 0) {
          done();
        } else {
          pool.wake = done;
        }
      }).then(function () {
        if (pool.failed) return null;
        const replies = pool.replies;
        pool.replies = [];
        return replies;
      });
    };
    return pool;
  }

  return { start: start, reuse: reuse };
})();
