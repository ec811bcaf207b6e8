// The page's input: the mouse, touch and pen on the canvas, the keyboard,
// the on-screen keys and the close button, as the kit's input events for
// the program.
//
// A part of the page's glue, run on the page's main thread: it registers
// kitPageParts.input, which kit-web.js calls once with the page's shared
// state. Input events (kitKinds.event) go to the program's worker as they
// come, in order (page.send). A press or a release of a button is a
// change: the worker keeps it in its own place in its queue, where moves
// that follow one another merge into the newest. While a dialog is open
// the program gets no keys.
(function () {
  'use strict';

  // Windows virtual-key code of a key event, or -1 for keys the kit ignores.
  function virtualKey(e) {
    if (e.key === ' ' || e.code === 'Space') return 0x20;
    if (e.key === 'Enter') return 0x0D;
    if (e.key === 'Escape') return 0x1B;
    let m = /^Key([A-Z])$/.exec(e.code);
    if (m) return m[1].charCodeAt(0);
    m = /^Digit([0-9])$/.exec(e.code);
    if (m) return m[1].charCodeAt(0);
    if (e.key && e.key.length === 1) {
      const c = e.key.toUpperCase();
      if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c.charCodeAt(0);
    }
    return -1;
  }

  // The program pixel along one axis under a client position: the shown
  // canvas's box (from `start`, `shown` CSS pixels long) mapped back onto
  // its `size` program pixels, rounded toward minus infinity, and clamped
  // to the edge pixels as the desktop kit does, so a pointer past the
  // canvas's edge (a touch, which stays the canvas's while it lasts, or the
  // mouse as it leaves) stands on the edge pixel.
  function canvasPixel(client, start, shown, size) {
    if (!(shown > 0) || !(size > 0)) return 0;
    const at = Math.floor((client - start) * size / shown);
    return at < 0 ? 0 : at >= size ? size - 1 : at;
  }

  // Returns { releaseEverything() }: every key and button held down goes
  // up (the page was hidden).
  (self.kitPageParts = self.kitPageParts || {}).input = function (page) {
    const canvas = page.canvas;
    const EVENT = page.kinds.event;
    const send = page.send;
    const dialogOpen = function () { return page.dialog.isOpen(); };

    // The pointer in canvas pixels, whatever size the canvas is shown at.
    let pointerX = 0;
    let pointerY = 0;
    let buttonsDown = 0;
    function pushMouse(x, y, buttons) {
      const change = buttons !== buttonsDown;
      pointerX = x;
      pointerY = y;
      buttonsDown = buttons;
      page.kitPage.pointer = [x, y, buttons];
      send([EVENT.mouse, x, y, buttons], change);
    }
    function queueMouse(e) {
      const rect = canvas.getBoundingClientRect();
      const x = canvasPixel(e.clientX, rect.left, rect.width, canvas.width);
      const y = canvasPixel(e.clientY, rect.top, rect.height, canvas.height);
      let buttons;
      if (e.pointerType === 'mouse' || !e.pointerType) {
        buttons = e.buttons & 7;  // bit 0 left, 1 right, 2 middle, as the kit counts them
      } else {
        // A touch or a pen in contact is the left button.
        if (!e.isPrimary) return;
        buttons = e.type === 'pointerup' || e.type === 'pointercancel' || !e.buttons ? 0 : 1;
      }
      pushMouse(x, y, buttons);
    }
    // Releases the buttons the kit holds down, where the pointer last was.
    function releaseButtons() {
      if (buttonsDown !== 0) pushMouse(pointerX, pointerY, 0);
    }

    const keysDown = new Set();
    const pageKeyCodes = new Set(page.keys.map(page.keyCode).concat([0x20]));

    function pressKey(vk, down) {
      if (down) keysDown.add(vk); else keysDown.delete(vk);
      send([EVENT.key, vk, down ? 1 : 0]);
    }

    // Whether the focus is on something that takes keys itself: a text
    // field, a button, a link.
    function focusTakesKeys() {
      const active = document.activeElement;
      if (!active || active === document.body || active === canvas) return false;
      return active.isContentEditable || /^(INPUT|TEXTAREA|SELECT|BUTTON|A)$/.test(active.tagName);
    }

    // Keys go to the program while the canvas has the focus (every key the
    // kit knows), and while nothing that takes keys has it (the space bar
    // and the page's declared keys). Those keys do not scroll the page.
    function onKey(e, down) {
      if (dialogOpen()) return;
      const vk = virtualKey(e);
      if (vk < 0) return;
      if (document.activeElement !== canvas && (focusTakesKeys() || !pageKeyCodes.has(vk))) {
        if (!down && keysDown.has(vk)) pressKey(vk, false);  // pressed while the canvas had the focus
        return;
      }
      if (vk === 0x20 || pageKeyCodes.has(vk)) e.preventDefault();
      pressKey(vk, down);
    }

    // The on-screen keys: pressing and holding one is holding its key; the
    // key goes up when the pointer lets go, is cancelled or leaves the page.
    Array.prototype.forEach.call(document.querySelectorAll('.kit-key'), function (button) {
      const vk = page.keyCode(button.dataset.key);
      let pointer = null;
      const up = function () {
        if (pointer === null) return;
        pointer = null;
        button.classList.remove('kit-key-down');
        if (keysDown.has(vk)) pressKey(vk, false);
      };
      button.addEventListener('pointerdown', function (e) {
        if (dialogOpen() || pointer !== null) return;
        e.preventDefault();  // no focus change, no text selection
        pointer = e.pointerId;
        try { button.setPointerCapture(e.pointerId); } catch (error) { /* already gone */ }
        button.classList.add('kit-key-down');
        pressKey(vk, true);
      });
      button.addEventListener('pointerup', up);
      button.addEventListener('pointercancel', up);
      button.addEventListener('lostpointercapture', up);
      // Keyboard activation (Enter or Space on the focused key) is a tap.
      button.addEventListener('click', function (e) {
        if (e.detail !== 0 || dialogOpen()) return;  // a pointer's click: handled above
        pressKey(vk, true);
        pressKey(vk, false);
      });
      button.addEventListener('contextmenu', function (e) { e.preventDefault(); });
    });

    canvas.addEventListener('pointermove', queueMouse);
    canvas.addEventListener('pointerdown', function (e) {
      canvas.focus({ preventScroll: true });
      queueMouse(e);
    });
    canvas.addEventListener('pointerup', queueMouse);
    // The mouse is not captured: as on the desktop, the canvas sees it
    // leave (at its edge pixel, the last position it gets), and a button
    // released outside goes unseen until the mouse is back over it.
    canvas.addEventListener('pointerleave', function (e) {
      if (e.pointerType === 'mouse' || !e.pointerType) queueMouse(e);
    });
    // The browser took the pointer over (a pan, a system gesture) or lost it:
    // no button stays down.
    canvas.addEventListener('pointercancel', releaseButtons);
    canvas.addEventListener('lostpointercapture', function (e) {
      if (e.pointerType !== 'mouse') releaseButtons();
    });
    canvas.addEventListener('contextmenu', function (e) { e.preventDefault(); });
    document.addEventListener('keydown', function (e) { onKey(e, true); });
    document.addEventListener('keyup', function (e) { onKey(e, false); });

    // Keys released while the canvas has no focus are never seen: release
    // them when it loses the focus, as a desktop window does.
    function releaseKeys() {
      keysDown.forEach(function (vk) { send([EVENT.key, vk, 0]); });
      keysDown.clear();
    }
    // Everything held down goes up: the window lost the focus, or the page
    // was hidden.
    function releaseEverything() {
      releaseKeys();
      releaseButtons();
    }
    canvas.addEventListener('blur', releaseKeys);
    window.addEventListener('blur', releaseEverything);

    page.closeButton.addEventListener('click', function () {
      send([EVENT.closeRequest]);
    });

    return { releaseEverything: releaseEverything };
  };
})();
