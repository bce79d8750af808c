// The start-up page's behaviour: the stage line, the long-work box and the retry button.
// The shell drives it through window.bvStage and window.bvWork; both do nothing when their elements are missing.
'use strict';
(function () {
  var REPAINT_EVERY_MS = 200;
  var REVEAL_AFTER_MS = 400;
  var CREEP_SHARE = 0.9;
  var CREEP_TIME_MS = 8000;

  var state = {
    done: -1, // finished steps last reported
    total: 0, // number of steps
    since: 0, // wall-clock ms when `done` last changed
    shown: false, // the work box has been revealed
    quitting: '', // the quitting note, kept over later progress records
    timer: 0, // repaint timer, 0 when none runs
    reveal: 0, // reveal timer, 0 until the first progress record
    label: '' // the step label shown after the percentage
  };

  function byId(id) {
    return document.getElementById(id);
  }

  function setText(id, text) {
    var el = byId(id);
    if (el) el.textContent = text;
  }

  function textOrEmpty(value) {
    return value === undefined || value === null ? '' : String(value);
  }

  // Between two reports the bar creeps toward the end of the current step, slowing down and never
  // passing 90 % of it; the true end of a step comes with the next report.
  function repaint() {
    if (!state.total) return;
    var creep = 0;
    if (state.done < state.total) {
      creep = CREEP_SHARE * (1 - Math.exp(-(Date.now() - state.since) / CREEP_TIME_MS));
    }
    var percent = Math.min(100, Math.round(((state.done + creep) / state.total) * 100));
    var fill = byId('work-fill');
    if (fill) fill.style.width = percent + '%';
    var bar = document.querySelector('#work .bar');
    if (bar) bar.setAttribute('aria-valuenow', String(percent));
    setText('work-label', percent + '% · ' + state.label);
  }

  function reveal() {
    state.shown = true;
    var work = byId('work');
    if (work) work.hidden = false;
    var stage = byId('stage');
    if (stage) stage.hidden = true;
  }

  function endWork() {
    if (state.timer) {
      clearInterval(state.timer);
      state.timer = 0;
    }
    // The handle stays set so that this page load never schedules a reveal again.
    if (state.reveal) clearTimeout(state.reveal);
    var work = byId('work');
    if (work) work.hidden = true;
  }

  window.bvStage = function (text, kind, retry) {
    var stage = byId('stage');
    var stageText = byId('stage-text');
    if (!stage || !stageText) return;
    endWork();
    stage.hidden = false;
    stageText.textContent = String(text);
    stage.classList.toggle('error', kind === 'error');
    var button = byId('retry');
    if (!button) return;
    if (typeof retry === 'string' && retry !== '') {
      button.textContent = retry;
      button.hidden = false;
    } else {
      button.hidden = true;
    }
  };

  window.bvWork = function (o) {
    if (!byId('work') || o === undefined || o === null) return;
    if (o.quitting) {
      state.quitting = String(o.quitting);
      setText('work-note', state.quitting);
      return;
    }
    if (o.done !== state.done) {
      state.done = o.done;
      state.since = Date.now();
    }
    state.total = o.total;
    state.label = textOrEmpty(o.label);
    setText('work-title', textOrEmpty(o.title));
    setText('work-note', state.quitting || textOrEmpty(o.note));
    repaint();
    if (!state.timer) state.timer = setInterval(repaint, REPAINT_EVERY_MS);
    if (!state.shown && !state.reveal) state.reveal = setTimeout(reveal, REVEAL_AFTER_MS);
  };

  // A stage the shell sent before this script ran, kept by the shell's stand-in for window.bvStage.
  var sent = window.bvStageSent;
  if (sent) {
    delete window.bvStageSent;
    window.bvStage.apply(null, sent);
  }

  // The shell refuses the navigation to "retry" and restarts the core's page server.
  document.addEventListener('DOMContentLoaded', function () {
    var button = byId('retry');
    if (!button) return;
    button.addEventListener('click', function () {
      button.hidden = true;
      window.location.href = 'retry';
    });
  });
})();
