// The worker's pictures for the page: at each refresh the drawing
// surface's picture goes to the page's display buffer, as a transferred
// buffer (no copy on the way), and the page sends each buffer back once it
// has shown or dropped it.
//
// A part of the worker's glue, run on the program's worker thread: it
// registers kitWorkerParts.pictures, which kit-worker.js calls once with
// the worker's shared state and the surface.
(function () {
  'use strict';

  // Returns { copyToDisplay(), keepSpare(buffer) }: copyToDisplay sends the
  // surface's picture now; keepSpare takes a buffer the page sent back.
  (self.kitWorkerParts = self.kitWorkerParts || {}).pictures = function (worker, surface) {
    const MESSAGE = worker.kinds.message;

    // Buffers of a picture's size that the page has sent back. Fresh memory
    // costs a page fault per 4 KiB when it is first written, far more than
    // the copy itself, so the pictures' buffers go round and are used again.
    const spares = [];
    const SPARES_KEPT = 4;
    function takeSpare(size) {
      while (spares.length > 0) {
        const spare = spares.pop();
        if (spare.byteLength === size) return new Uint8ClampedArray(spare);
      }
      return new Uint8ClampedArray(size);
    }
    function keepSpare(buffer) {
      if (spares.length < SPARES_KEPT) spares.push(buffer);
    }

    // The surface's picture goes to the display buffer, which is the
    // page's: the bytes move to it without a copy, it shows the newest
    // picture at its next display frame, and sends the bytes back.
    function copyToDisplay() {
      const bytes = surface.bytes();
      const picture = takeSpare(bytes.length);
      picture.set(bytes);
      worker.counters.refreshes++;
      worker.countersPosted();
      postMessage({ kind: MESSAGE.picture, pixels: picture.buffer, counters: worker.counters }, [picture.buffer]);
    }

    return { copyToDisplay: copyToDisplay, keepSpare: keepSpare };
  };
})();
