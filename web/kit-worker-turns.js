// The worker's turns: the program's input queue, and the ends of the turns
// the program gives the worker (kit/web/backend_web.cpp decides when it
// takes them, in the list at its top). A timer turn ends after its time, a
// plain turn as soon as the worker has handled what waits; while the page
// is hidden no turn ends.
//
// A part of the worker's glue, run on the program's worker thread: it
// registers kitWorkerParts.turns, which kit-worker.js calls once with the
// worker's shared state.
(function () {
  'use strict';

  // A plain turn is a MessageChannel message while those come back
  // promptly, as in Chromium and Firefox. In WebKit a worker's port
  // messages pass through the page's thread and wait behind its paint
  // (about 2 ms a turn there); then plain turns are zero timers, with a
  // message every fourth turn: a timer set from five nested timers is
  // clamped to 4 ms, and a message's task starts the count afresh.
  const SLOW_MESSAGE_MS = 0.5;  // a message turn's average wait beyond which timers take over
  const TIMERS_IN_A_ROW = 3;    // nested timers before the next message turn

  // Returns { turn(kind, ms), queueInput(event, change), nextEvent(),
  // setHidden(hidden) }: turn gives a promise that ends the turn (kind:
  // kitKinds.turn); queueInput takes an input event from the page and
  // nextEvent gives the program the oldest; setHidden holds or frees the
  // turns as the page is hidden or shown.
  (self.kitWorkerParts = self.kitWorkerParts || {}).turns = function (worker) {
    const MESSAGE = worker.kinds.message;
    const EVENT = worker.kinds.event;
    const TURN = worker.kinds.turn;

    // Input events for the program (kitKinds.event), taken in order at its
    // next turn. A move replaces a move queued just before it; a press or a
    // release (change) keeps its own place and position.
    const events = [];
    let lastMove = null;
    function queueInput(event, change) {
      const last = events[events.length - 1];
      if (event[0] === EVENT.mouse && !change && last && last === lastMove) {
        last[1] = event[1];
        last[2] = event[2];
        return;
      }
      events.push(event);
      lastMove = event[0] === EVENT.mouse && !change ? event : null;
    }
    function nextEvent() {
      const event = events.shift();
      if (event === lastMove) lastMove = null;
      return event;
    }

    const channel = new MessageChannel();
    const macrotaskWaiters = [];
    channel.port1.onmessage = function () {
      const resume = macrotaskWaiters.shift();
      if (resume) resume();
    };
    let messageWait = 0;     // the recent message turns' average wait, in ms
    let timersInARow = 0;
    function plainTurn(resume) {
      if (messageWait > SLOW_MESSAGE_MS && timersInARow < TIMERS_IN_A_ROW) {
        timersInARow++;
        setTimeout(resume, 0);
        return;
      }
      timersInARow = 0;
      const sent = performance.now();
      macrotaskWaiters.push(function () {
        messageWait += (performance.now() - sent - messageWait) * 0.2;
        resume();
      });
      channel.port2.postMessage(0);
    }

    let hidden = false;
    let heldTurns = [];
    function whenVisible(resolve) {
      if (!hidden) {
        resolve();
      } else {
        if (heldTurns.length === 0) postMessage({ kind: MESSAGE.paused, paused: true });
        heldTurns.push(resolve);
      }
    }
    function setHidden(now) {
      hidden = now;
      if (hidden) return;
      const held = heldTurns;
      heldTurns = [];
      if (held.length > 0) postMessage({ kind: MESSAGE.paused, paused: false });
      held.forEach(function (resolve) { resolve(); });
    }

    function turn(kind, milliseconds) {
      worker.counters.turns++;
      worker.postCountersWhenDue();
      return new Promise(function (resolve) {
        const resume = function () { whenVisible(resolve); };
        if (kind === TURN.timer) {
          timersInARow++;
          setTimeout(resume, milliseconds);
        } else {
          plainTurn(resume);
        }
      });
    }

    return { turn: turn, queueInput: queueInput, nextEvent: nextEvent, setHidden: setHidden };
  };
})();
