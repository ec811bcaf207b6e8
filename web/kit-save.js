// The page's Save picture: the button, or F12 where the browser lets the
// page have it, downloads what the display canvas shows at the press as
// <program>-<n>.png, n counting the pictures saved in the page's life
// (kitPage.saved).
//
// A part of the page's glue, run on the page's main thread: it registers
// kitPageParts.save, which kit-web.js calls once with the page's shared
// state. The canvas's own PNG encoder keeps its pixels bit for bit: the
// canvas is opaque, so nothing is premultiplied or blended.
(function () {
  'use strict';

  // Returns { savePicture() }, which starts the download of the picture
  // shown now; nothing before the window has opened.
  (self.kitPageParts = self.kitPageParts || {}).save = function (page) {
    const canvas = page.canvas;
    const kitPage = page.kitPage;

    function savePicture() {
      if (!page.display.isOpen()) return;
      kitPage.saved++;
      const name = page.program + '-' + kitPage.saved + '.png';
      canvas.toBlob(function (blob) {
        if (!blob) {
          page.setStatus('The picture could not be saved: the browser gave no PNG of it.');
          return;
        }
        const url = URL.createObjectURL(blob);
        const link = document.createElement('a');
        link.href = url;
        link.download = name;
        link.hidden = true;
        document.body.appendChild(link);
        link.click();
        link.remove();
        // The download has its own copy by the time a minute is up.
        setTimeout(function () { URL.revokeObjectURL(url); }, 60000);
        if (!page.ended()) page.setStatus('Saved ' + name + '.');
      }, 'image/png');
    }
    page.saveButton.addEventListener('click', savePicture);
    document.addEventListener('keydown', function (e) {
      if (e.key !== 'F12' || e.repeat || page.dialog.isOpen()) return;
      e.preventDefault();
      savePicture();
    });

    return { savePicture: savePicture };
  };
})();
