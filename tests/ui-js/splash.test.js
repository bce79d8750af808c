// The start-up page's script in a DOM: stage line, long-work box, creep of the bar, retry button.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { JSDOM, VirtualConsole } = require('jsdom');

const UI_DIR = path.join(__dirname, '..', '..', 'ui');
const PAGE = fs.readFileSync(path.join(UI_DIR, 'index.html'), 'utf8');
const SCRIPT = fs.readFileSync(path.join(UI_DIR, 'splash.js'), 'utf8');
// The shell's own stage keeper (ui::stage_keeper_script()), which the main window runs before the page's
// script: the build writes its text into the file ctest names here.
const KEEPER_FILE = process.env.BREVANTO_STAGE_KEEPER;
if (!KEEPER_FILE) {
  throw new Error('BREVANTO_STAGE_KEEPER names no file: run these tests through ctest, whose build writes the shell\'s stage keeper');
}
const KEEPER = fs.readFileSync(KEEPER_FILE, 'utf8');
const PAGE_URL = 'app://localhost/index.html';

// A manual clock standing in for the page's timers and wall clock: time moves only through advance().
class FakeClock {
  constructor(start) {
    this.now = start;
    this.timers = new Map();
    this.nextId = 1;
  }
  add(fn, delay, every) {
    const id = this.nextId++;
    this.timers.set(id, { fn, due: this.now + Math.max(0, delay), every });
    return id;
  }
  install(window) {
    const clock = this;
    window.setTimeout = (fn, delay) => clock.add(fn, delay, 0);
    window.setInterval = (fn, delay) => clock.add(fn, delay, Math.max(1, delay));
    window.clearTimeout = window.clearInterval = (id) => clock.timers.delete(id);
    window.Date = class extends window.Date {
      static now() {
        return clock.now;
      }
    };
  }
  advance(ms) {
    const end = this.now + ms;
    for (;;) {
      let next = null;
      for (const [id, t] of this.timers) if (t.due <= end && (!next || t.due < next[1].due)) next = [id, t];
      if (!next) break;
      const [id, t] = next;
      this.now = t.due;
      if (t.every) t.due += t.every;
      else this.timers.delete(id);
      t.fn();
    }
    this.now = end;
  }
}

// `before` runs in the page before its script, as the shell's page scripts do.
async function loadPage(html = PAGE, before = '') {
  const errors = [];
  const virtualConsole = new VirtualConsole();
  virtualConsole.on('jsdomError', (e) => errors.push(e.message));
  const dom = new JSDOM(html, { runScripts: 'outside-only', url: PAGE_URL, virtualConsole });
  const window = dom.window;
  const clock = new FakeClock(1_700_000_000_000);
  clock.install(window);
  const loaded = new Promise((resolve) => window.document.addEventListener('DOMContentLoaded', resolve));
  if (before) window.eval(before);
  window.eval(SCRIPT);
  await loaded;
  const $ = (id) => window.document.getElementById(id);
  return { window, clock, errors, $ };
}

const progress = (done, total, extra = {}) => ({ title: 'Обновляю базу', note: 'Не закрывайте', done, total, label: 'шаг', ...extra });

test('the page starts with the stage line and hides the button and the work box', async () => {
  const { window, $ } = await loadPage();
  assert.equal($('stage-text').textContent, 'Запускаю…');
  assert.equal($('stage').hidden, false);
  assert.equal($('retry').hidden, true);
  assert.equal($('work').hidden, true);
  assert.equal(typeof window.bvStage, 'function');
  assert.equal(typeof window.bvWork, 'function');
});

test('the work box appears 400 ms after the first progress record and replaces the stage line', async () => {
  const { window, clock, $ } = await loadPage();
  window.bvWork(progress(0, 10));
  clock.advance(399);
  assert.equal($('work').hidden, true);
  clock.advance(1);
  assert.equal($('work').hidden, false);
  assert.equal($('stage').hidden, true);
  assert.equal($('work-title').textContent, 'Обновляю базу');
});

test('a stage call within 400 ms of the first progress record keeps the box hidden for good', async () => {
  const { window, clock, $ } = await loadPage();
  window.bvWork(progress(1, 4));
  clock.advance(300);
  window.bvStage('Запускаю…', 'work');
  window.bvWork(progress(2, 4, { title: 'Другое' }));
  clock.advance(5000);
  assert.equal($('work').hidden, true);
  assert.equal($('stage').hidden, false);
  assert.equal($('work-title').textContent, 'Другое');
});

test('the bar shows done plus the creep of the current step', async (t) => {
  const cases = [
    { name: '2 of 5 reported 8 s earlier', records: [[0, progress(2, 5)]], after: 8000, percent: 51 },
    { name: 'no creep once every step is done', records: [[0, progress(5, 5)]], after: 60000, percent: 100 },
    { name: 'no creep past 90 % of a step', records: [[0, progress(0, 1)]], after: 3600000, percent: 90 },
    {
      name: 'a repeated done keeps creeping from when it changed',
      records: [[0, progress(2, 5)], [6000, progress(2, 5)]],
      after: 2000,
      percent: 51
    },
    {
      name: 'a new done restarts the creep',
      records: [[0, progress(1, 5)], [8000, progress(2, 5)]],
      after: 0,
      percent: 40
    }
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { window, clock, $ } = await loadPage();
      for (const [at, record] of c.records) {
        clock.advance(at);
        window.bvWork(record);
      }
      clock.advance(c.after);
      assert.equal($('work-fill').style.width, `${c.percent}%`);
      assert.equal(window.document.querySelector('#work .bar').getAttribute('aria-valuenow'), String(c.percent));
      assert.equal($('work-label').textContent, `${c.percent}% · шаг`);
    });
  }
});

test('a total of 0 leaves the bar and the label as they were', async () => {
  const { window, clock, $ } = await loadPage();
  window.bvWork(progress(1, 2));
  window.bvWork(progress(3, 0, { label: 'другой' }));
  clock.advance(1000);
  assert.equal($('work-fill').style.width, '50%');
  assert.equal($('work-label').textContent, '50% · шаг');
});

test('a quitting note survives later progress records', async () => {
  const { window, clock, $ } = await loadPage();
  window.bvWork({ quitting: 'Закончу обновление и сразу закроюсь.' });
  assert.equal($('work').hidden, true, 'a quitting record alone changes nothing on screen');
  assert.equal($('stage').hidden, false);
  window.bvWork(progress(1, 3, { note: 'своя заметка' }));
  clock.advance(1000);
  assert.equal($('work-note').textContent, 'Закончу обновление и сразу закроюсь.');
});

test('a stage call sets the text, the error look and the retry button', async (t) => {
  const cases = [
    { args: ['Сервер не отвечает', 'error', 'Попробовать снова'], error: true, button: 'Попробовать снова' },
    { args: ['Сервер не отвечает', 'error', ''], error: true, button: null },
    { args: ['Сервер не отвечает', 'error'], error: true, button: null },
    { args: ['Открываю…', 'work', 'Ещё'], error: false, button: 'Ещё' },
    { args: ['Открываю…', 'work', 42], error: false, button: null },
    { args: [7, 'work'], error: false, button: null, text: '7' }
  ];
  for (const c of cases) {
    await t.test(JSON.stringify(c.args), async () => {
      const { window, $ } = await loadPage();
      window.bvStage('Было', 'error', 'Старая');
      window.bvStage(...c.args);
      assert.equal($('stage-text').textContent, c.text ?? c.args[0]);
      assert.equal($('stage').classList.contains('error'), c.error);
      assert.equal($('retry').hidden, c.button === null);
      if (c.button !== null) assert.equal($('retry').textContent, c.button);
    });
  }
});

test('the shell\'s stage keeper stands in for the hook on the embedded page only', async (t) => {
  const cases = [
    { url: PAGE_URL, standsIn: true },
    { url: 'app://localhost/', standsIn: true },
    { url: 'app://localhost.example/index.html', standsIn: false },
    { url: 'http://127.0.0.1:8080/', standsIn: false }
  ];
  for (const c of cases) {
    await t.test(c.url, () => {
      const { window } = new JSDOM('<!DOCTYPE html>', { runScripts: 'outside-only', url: c.url });
      window.eval(KEEPER);
      assert.equal(typeof window.bvStage, c.standsIn ? 'function' : 'undefined');
      if (!c.standsIn) return;
      const hook = () => {};
      window.bvStage = hook;
      window.eval(KEEPER);
      assert.equal(window.bvStage, hook, 'the keeper leaves a hook the page has set');
    });
  }
});

test('a stage sent before the script ran shows once it runs, with its look and button', async (t) => {
  // The shell's keeper holds the last call's arguments until the page's own hook takes over.
  const keep = (...calls) => KEEPER + calls.map((args) => `window.bvStage(...${JSON.stringify(args)});`).join('');
  const cases = [
    { calls: [['Страница не отвечает', 'error', 'Попробовать снова']], error: true, button: 'Попробовать снова' },
    { calls: [['Страница не отвечает', 'error', 'Попробовать снова'], ['Запускаю…', 'work']], error: false, button: null },
    { calls: [['Открываю…', 'work']], error: false, button: null }
  ];
  for (const c of cases) {
    await t.test(JSON.stringify(c.calls), async () => {
      const { window, $ } = await loadPage(PAGE, keep(...c.calls));
      const last = c.calls[c.calls.length - 1];
      assert.equal($('stage-text').textContent, last[0]);
      assert.equal($('stage').classList.contains('error'), c.error);
      assert.equal($('retry').hidden, c.button === null);
      if (c.button !== null) assert.equal($('retry').textContent, c.button);
      assert.equal(window.bvStageSent, undefined);
      window.bvStage('Открываю…', 'work');
      assert.equal($('stage-text').textContent, 'Открываю…', 'the page\'s own hook replaced the stand-in');
    });
  }
});

test('the retry button hides itself and navigates to retry', async () => {
  const { window, errors, $ } = await loadPage();
  window.bvStage('Сервер не отвечает', 'error', 'Попробовать снова');
  $('retry').click();
  assert.equal($('retry').hidden, true);
  // jsdom cannot leave the page; it reports the attempt instead.
  assert.ok(errors.some((m) => m.includes('navigation')), errors.join('\n'));
});

test('calls without an argument or without their elements do nothing', async () => {
  const bare = await loadPage('<!DOCTYPE html><main class="splash"></main>');
  assert.doesNotThrow(() => {
    bare.window.bvStage('Открываю…', 'work', 'Ещё');
    bare.window.bvWork(progress(1, 2));
  });
  const { window, clock, $ } = await loadPage();
  window.bvWork();
  window.bvWork(null);
  clock.advance(1000);
  assert.equal($('work').hidden, true);
  assert.equal($('work-label').textContent, '');
});
