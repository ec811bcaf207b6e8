// The page's dialog: the program's message boxes and its close question,
// shown in the window's frame (#dialog), one at a time, modal.
//
// A part of the page's glue, run on the page's main thread: it registers
// kitPageParts.dialog, which kit-web.js calls once with the page's shared
// state. The close question's answer goes to the program as a closeAnswer
// event; Enter presses the focused button and Escape answers Cancel (OK
// for a box with OK alone), as a Windows message box does.
(function () {
  'use strict';

  // Returns { show(box), isOpen(), answer(ok), raiseCloseQuestion() }: show
  // queues a box { kind, caption, text } (kitKinds.dialog) and opens it when
  // none is open; isOpen gives the open box or null; answer closes the open
  // box as with OK or Cancel; raiseCloseQuestion draws the eye to an open
  // close question.
  (self.kitPageParts = self.kitPageParts || {}).dialog = function (page) {
    const DIALOG = page.kinds.dialog;
    const EVENT = page.kinds.event;
    const canvas = page.canvas;
    const byId = function (id) { return document.getElementById(id); };
    const dialog = byId('dialog');
    const dialogCaption = byId('dialog-caption');
    const dialogText = byId('dialog-text');
    const dialogOk = byId('dialog-ok');
    const dialogCancel = byId('dialog-cancel');

    // The dialog shows one box at a time; later ones wait their turn.
    const dialogQueue = [];
    let dialogOpen = null;

    function openNextDialog() {
      const box = dialogQueue.shift();
      if (!box) return;
      dialogOpen = box;
      dialogCaption.textContent = box.caption;
      dialogText.textContent = box.text;
      dialogCancel.hidden = box.kind !== DIALOG.closeQuestion;
      dialog.hidden = false;
      dialogOk.focus();
    }

    function answerDialog(ok) {
      const box = dialogOpen;
      if (!box) return;
      dialogOpen = null;
      dialog.hidden = true;
      if (box.kind === DIALOG.closeQuestion) page.send([EVENT.closeAnswer, ok ? 1 : 0]);
      if (dialogQueue.length > 0) {
        openNextDialog();
      } else {
        canvas.focus({ preventScroll: true });
      }
    }

    dialogOk.addEventListener('click', function () { answerDialog(true); });
    dialogCancel.addEventListener('click', function () { answerDialog(false); });
    document.addEventListener('keydown', function (e) {
      if (!dialogOpen) return;
      if (e.key === 'Enter') {
        // Enter presses the focused button, as in a Windows message box.
        e.preventDefault();
        answerDialog(document.activeElement !== dialogCancel || dialogCancel.hidden);
      } else if (e.key === 'Escape') {
        e.preventDefault();
        // A box with OK alone closes with Escape as with OK.
        answerDialog(dialogOpen.kind !== DIALOG.closeQuestion);
      } else if (e.key === 'Tab') {
        // The focus stays on the dialog's buttons.
        e.preventDefault();
        const next = document.activeElement === dialogOk && !dialogCancel.hidden ? dialogCancel : dialogOk;
        next.focus();
      }
    }, true);
    // Clicks beside the box keep the focus on it: the dialog is modal.
    dialog.addEventListener('mousedown', function (e) {
      if (e.target === dialog) {
        e.preventDefault();
        dialogOk.focus();
      }
    });

    function show(box) {
      dialogQueue.push(box);
      if (!dialogOpen) openNextDialog();
    }

    function raiseCloseQuestion() {
      if (dialogOpen && dialogOpen.kind === DIALOG.closeQuestion) {
        dialogOk.focus();
        const box = dialog.firstElementChild;
        box.classList.remove('kit-attention');
        void box.offsetWidth;  // restarts the animation
        box.classList.add('kit-attention');
      }
    }

    return {
      show: show,
      isOpen: function () { return dialogOpen; },
      answer: answerDialog,
      raiseCloseQuestion: raiseCloseQuestion,
    };
  };
})();
