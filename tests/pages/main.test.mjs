// Main window page: start, reflecting settings, commands, panels, the shortcut recorder, toasts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, serve } from './browser.mjs';
import { openPage, closePage, calls, callsOf, commandNames } from './backend-stand-in.mjs';

let browser;
let server;
before(async () => {
  browser = await launch();
  server = await serve();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

const open = (options) => openPage(browser, server, 'index.html', options);

const toast = (page) =>
  page.$eval('#toast', (el) => ({
    text: el.textContent,
    error: el.classList.contains('error'),
    visible: el.classList.contains('visible'),
  }));

const chips = (page) =>
  page.$$eval('[data-shortcut]', (els) => Object.fromEntries(els.map((el) => [el.dataset.shortcut, el.textContent])));

const marked = (page, attribute) =>
  page.$$eval(`[${attribute}].active`, (els, name) => els.map((el) => el.getAttribute(name)), attribute);

async function settled(page) {
  await page.waitForFunction(() => document.querySelectorAll('#shortcut-list .shortcut-entry').length === 6);
}

async function openShortcuts(page) {
  await page.click('#settings-button');
  await page.click('#shortcuts-open');
}

const DEFAULT_CHIPS = {
  region: 'Ctrl+Shift+1',
  fixed_region: 'Ctrl+Shift+2',
  fullscreen: 'Ctrl+Shift+4',
  color: 'Ctrl+Shift+C',
  magnifier: 'Ctrl+Shift+M',
  ruler: 'Ctrl+Shift+R',
};

test('before get_settings answers: built-in texts, default chips, panels hidden; is_snap is not held back', async () => {
  const page = await open({ hold: ['get_settings'] });
  await callsOf(page, 'is_snap');
  assert.deepEqual(await commandNames(page), ['get_settings', 'is_snap']);
  assert.deepEqual(await chips(page), DEFAULT_CHIPS);
  assert.equal(await page.textContent('#capture-sound option:first-child'), 'Camera shutter');
  assert.equal(await page.getAttribute('html', 'lang'), 'nl');
  assert.equal(await page.isVisible('#settings-panel'), false);
  assert.equal(await page.isVisible('#shortcuts-panel'), false);
  assert.equal(await page.$eval('#autostart-switch', (el) => el.hidden), false);
  assert.equal(await page.$$eval('#shortcut-list > *', (els) => els.length), 0);
  await closePage(page);
});

test('reflects the answered settings in both languages', async (t) => {
  const cases = [
    {
      language: 'en',
      texts: { h1: 'Capture.With precision.', '[data-tool="variable"] strong': 'Region', footer: 'v2.0.29Ready in system tray' },
      shutter: 'DSLR shutter',
      rows: ['Region', 'Fixed region', 'Fullscreen', 'Color Picker', 'Magnifier', 'Pixel Ruler'],
    },
    {
      language: 'nl',
      texts: { h1: 'Vastleggen.Met precisie.', '[data-tool="variable"] strong': 'Regio', footer: 'v2.0.29Gereed in systeemvak' },
      shutter: 'Spiegelreflexsluiter',
      rows: ['Regio', 'Vaste regio', 'Volledig scherm', 'Kleurkiezer', 'Magnifier', 'Pixel Ruler'],
    },
  ];
  for (const c of cases) {
    await t.test(c.language, async () => {
      const shortcuts = { fullscreen: 'Alt+F4', magnifier: 'Super+Z' };
      const page = await open({
        settings: { language: c.language, format: 'webp', capture_sound: 'pop', autostart: false, shortcuts },
      });
      await settled(page);
      assert.equal(await page.getAttribute('html', 'lang'), c.language);
      // Every keyed element shows its key's text, and every key has a text of its own.
      const mismatches = await page.$$eval('[data-i18n]', (els) =>
        els
          .filter((el) => el.textContent !== window.I18N.t(el.dataset.i18n) || el.textContent === el.dataset.i18n)
          .map((el) => el.dataset.i18n),
      );
      assert.deepEqual(mismatches, []);
      assert.equal(await page.evaluate(() => window.I18N.language()), c.language);
      for (const [selector, text] of Object.entries(c.texts)) {
        assert.equal((await page.textContent(selector)).replace(/\s+/g, ''), text.replace(/\s+/g, ''));
      }
      assert.equal(await page.textContent('#capture-sound option[value="shutter"]'), c.shutter);
      assert.equal((await page.textContent('.wordmark')).trim(), '(TESS)VANE');
      assert.equal(await page.textContent('[data-tool="magnifier"] strong'), 'Magnifier');
      assert.equal(await page.textContent('#ruler strong'), 'Pixel Ruler');
      assert.deepEqual(await page.$$eval('[data-format]', (els) => els.map((el) => el.textContent)), ['WEBP', 'PNG', 'BMP']);
      assert.deepEqual(await page.$$eval('[data-language]', (els) => els.map((el) => el.textContent)), ['EN', 'NL']);
      assert.deepEqual(await marked(page, 'data-format'), ['webp']);
      assert.deepEqual(await marked(page, 'data-language'), [c.language]);
      assert.equal(await page.$eval('#capture-sound', (el) => el.value), 'pop');
      assert.equal(await page.$eval('#autostart', (el) => el.checked), false);
      assert.deepEqual(await chips(page), { ...DEFAULT_CHIPS, ...shortcuts });
      const rows = await page.$$eval('.shortcut-entry', (els) =>
        els.map((el) => [el.querySelector('span').textContent, el.querySelector('button').dataset.recordAction, el.querySelector('button').textContent]),
      );
      assert.deepEqual(
        rows,
        ['region', 'fixed_region', 'fullscreen', 'color', 'magnifier', 'ruler'].map((action, i) => [
          c.rows[i],
          action,
          { ...DEFAULT_CHIPS, ...shortcuts }[action],
        ]),
      );
      await closePage(page);
    });
  }
});

test('a language button switches every keyed text and answers are reflected', async () => {
  const page = await open();
  await settled(page);
  await page.click('#settings-button');
  await page.click('[data-language="nl"]');
  await page.waitForFunction(() => document.documentElement.lang === 'nl');
  assert.deepEqual((await callsOf(page, 'set_language'))[0], { language: 'nl' });
  assert.equal(await page.textContent('h2'), 'Instellingen');
  assert.deepEqual(await marked(page, 'data-language'), ['nl']);
  await closePage(page);
});

test('Snap: the switch gives way to the note, which opens the web page', async (t) => {
  for (const [snap, language, note] of [
    [true, 'en', 'Not available for Snap — get the .deb'],
    [true, 'nl', 'Niet beschikbaar bij Snap — haal de .deb'],
    [false, 'en', null],
  ]) {
    await t.test(`snap ${snap} ${language}`, async () => {
      const page = await open({ snap, settings: { language } });
      await settled(page);
      await callsOf(page, 'is_snap');
      await page.click('#settings-button');
      if (note) {
        await page.waitForSelector('#startup-unavailable', { state: 'visible' });
        assert.equal(await page.isVisible('#autostart-switch'), false);
        assert.equal((await page.textContent('#startup-unavailable')).trim(), note);
        await page.click('#startup-unavailable');
        await callsOf(page, 'open_tessvane_website');
      } else {
        assert.equal(await page.isVisible('#autostart-switch'), true);
        assert.equal(await page.isVisible('#startup-unavailable'), false);
      }
      await closePage(page);
    });
  }
});

test('cards and buttons send their commands', async () => {
  const page = await open();
  await settled(page);
  const cases = [
    ['[data-tool="variable"]', 'start_tool', { mode: 'variable' }],
    ['[data-tool="region"]', 'start_tool', { mode: 'region' }],
    ['[data-tool="full"]', 'start_tool', { mode: 'full' }],
    ['[data-tool="color"]', 'start_tool', { mode: 'color' }],
    ['[data-tool="magnifier"]', 'start_tool', { mode: 'magnifier' }],
    ['#ruler', 'show_ruler', undefined],
    ['#minimize', 'minimize_main', undefined],
    ['#close', 'close_window', { label: 'main' }],
  ];
  for (const [selector, command, args] of cases) {
    const before = (await calls(page)).length;
    await page.click(selector);
    await page.waitForFunction((n) => window.standIn.calls.length > n, before);
    const sent = (await calls(page)).slice(before);
    assert.deepEqual(sent, [args === undefined ? { command } : { command, args }], selector);
  }
  await page.click('#settings-button');
  await page.click('#open-folder');
  await callsOf(page, 'open_save_folder');
  await closePage(page);
});

test('panels: open, close, Escape hides both', async () => {
  const page = await open();
  await settled(page);
  await page.click('#settings-button');
  assert.equal(await page.isVisible('#settings-panel'), true);
  await page.click('#settings-close');
  assert.equal(await page.isVisible('#settings-panel'), false);
  await openShortcuts(page);
  assert.equal(await page.isVisible('#shortcuts-panel'), true);
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#shortcuts-panel'), false);
  assert.equal(await page.isVisible('#settings-panel'), false);
  await closePage(page);
});

// Each case presses keys while the "color" recorder listens. `keys` are Playwright chords
// pressed one after another; `hold` keys are held down around the last one.
const recorderCases = [
  { name: 'modifiers in any order give Ctrl, Alt, Shift, Super', hold: ['Meta', 'Shift', 'Alt', 'Control'], key: 'F12', want: 'Ctrl+Alt+Shift+Super+F12' },
  { name: 'Shift then Control then C', hold: ['Shift', 'Control'], key: 'KeyC', want: 'Ctrl+Shift+C' },
  { name: 'a lower-case letter is named in capitals', hold: ['Control'], key: 'KeyK', want: 'Ctrl+K' },
  { name: 'a digit with Alt', hold: ['Alt'], key: 'Digit7', want: 'Alt+7' },
  { name: 'Meta is Super', hold: ['Meta'], key: 'KeyW', want: 'Super+W' },
  { name: 'F1 with Alt', hold: ['Alt'], key: 'F1', want: 'Alt+F1' },
  { name: 'F10 with Control', hold: ['Control'], key: 'F10', want: 'Ctrl+F10' },
  { name: 'a key without modifier', hold: [], key: 'KeyA', refused: 'Add Ctrl, Alt, Shift or Super' },
  { name: 'F5 without modifier', hold: [], key: 'F5', refused: 'Add Ctrl, Alt, Shift or Super' },
  { name: 'Escape', hold: [], key: 'Escape', refused: 'Use A-Z, 0-9 or F1-F12' },
  // Playwright's keyboard has no F13: the press is dispatched as the browser would.
  { name: 'F13 with Control', synthetic: { key: 'F13', ctrlKey: true }, refused: 'Use A-Z, 0-9 or F1-F12' },
  { name: 'F0 with Control', synthetic: { key: 'F0', ctrlKey: true }, refused: 'Use A-Z, 0-9 or F1-F12' },
  { name: 'a letter outside A-Z with Control', synthetic: { key: 'é', ctrlKey: true }, refused: 'Use A-Z, 0-9 or F1-F12' },
  { name: 'Shift changes 1 into !', hold: ['Control', 'Shift'], key: 'Digit1', refused: 'Use A-Z, 0-9 or F1-F12' },
  { name: 'Enter with Control', hold: ['Control'], key: 'Enter', refused: 'Use A-Z, 0-9 or F1-F12' },
  { name: 'Space with Alt', hold: ['Alt'], key: 'Space', refused: 'Use A-Z, 0-9 or F1-F12' },
];

async function pressCase(page, c) {
  if (!c.synthetic) return pressChord(page, c.hold, c.key);
  await page.evaluate((init) => {
    document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { ...init, bubbles: true, cancelable: true }));
  }, c.synthetic);
}

async function pressChord(page, hold, key) {
  for (const modifier of hold) await page.keyboard.down(modifier);
  await page.keyboard.press(key);
  for (const modifier of [...hold].reverse()) await page.keyboard.up(modifier);
}

test('recorder key table', async (t) => {
  const page = await open();
  await settled(page);
  await openShortcuts(page);
  for (const c of recorderCases) {
    await t.test(c.name, async () => {
      await page.click('[data-record-action="color"]');
      assert.equal(await page.textContent('[data-record-action="color"]'), 'Press keys…');
      const sentBefore = (await callsOf(page, 'set_shortcut', 0)).length;
      const before = (await calls(page)).length;
      await pressCase(page, c);
      if (c.want) {
        const sent = await callsOf(page, 'set_shortcut', sentBefore + 1);
        assert.deepEqual(sent.slice(sentBefore), [{ action: 'color', shortcut: c.want }]);
        await page.waitForFunction((w) => document.querySelector('[data-shortcut="color"]').textContent === w, c.want);
        assert.deepEqual(await toast(page), { text: 'Shortcut updated', error: false, visible: true });
        assert.equal(await page.textContent('[data-record-action="color"]'), c.want);
        // Listening has stopped: a further press records nothing.
        await pressChord(page, ['Control'], 'KeyQ');
        assert.equal((await calls(page)).length, before + 1);
      } else {
        assert.deepEqual(await toast(page), { text: c.refused, error: true, visible: true });
        assert.equal((await calls(page)).length, before);
        // Listening goes on: the next valid press is recorded.
        await pressChord(page, ['Control', 'Alt'], 'KeyJ');
        const sent = await callsOf(page, 'set_shortcut', sentBefore + 1);
        assert.deepEqual(sent.slice(sentBefore), [{ action: 'color', shortcut: 'Ctrl+Alt+J' }]);
        await page.waitForFunction(() => document.querySelector('[data-shortcut="color"]').textContent === 'Ctrl+Alt+J');
      }
      // Back to a known state for the next case.
      await page.evaluate(() => (window.standIn.settings.shortcuts.color = 'Ctrl+Shift+C'));
    });
  }
  await closePage(page);
});

test('modifier keys alone change nothing while listening', async () => {
  const page = await open();
  await settled(page);
  await openShortcuts(page);
  await page.click('[data-record-action="region"]');
  for (const key of ['Control', 'Shift', 'Alt', 'Meta']) await page.keyboard.press(key);
  assert.equal((await toast(page)).visible, false);
  assert.deepEqual(await callsOf(page, 'set_shortcut', 0), []);
  await pressChord(page, ['Shift'], 'F3');
  assert.deepEqual(await callsOf(page, 'set_shortcut'), [{ action: 'region', shortcut: 'Shift+F3' }]);
  await closePage(page);
});

test('a press being recorded reaches no other handler; Escape does not close the panel then', async () => {
  const page = await open();
  await settled(page);
  await openShortcuts(page);
  await page.evaluate(() => {
    window.seen = [];
    document.addEventListener('keydown', (event) => window.seen.push(event.key));
  });
  await page.click('[data-record-action="region"]');
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#shortcuts-panel'), true);
  await pressChord(page, ['Control'], 'KeyB');
  assert.deepEqual(await page.evaluate(() => window.seen), []);
  await closePage(page);
});

test('a second recorder button takes over listening', async () => {
  const page = await open();
  await settled(page);
  await openShortcuts(page);
  await page.click('[data-record-action="region"]');
  await page.click('[data-record-action="fullscreen"]');
  assert.deepEqual(await page.$$eval('.recording', (els) => els.map((el) => el.dataset.recordAction)), ['fullscreen']);
  await pressChord(page, ['Control'], 'Digit9');
  assert.deepEqual(await callsOf(page, 'set_shortcut'), [{ action: 'fullscreen', shortcut: 'Ctrl+9' }]);
  await page.waitForFunction(() => document.querySelector('[data-shortcut="fullscreen"]').textContent === 'Ctrl+9');
  assert.equal(await page.textContent('[data-shortcut="region"]'), 'Ctrl+Shift+1');
  await closePage(page);
});

test('an answer that redraws the list keeps another button listening', async (t) => {
  // The first shortcut's answer comes late: the user has moved on to the next button by then.
  const cases = [
    { name: 'set_shortcut answer', language: 'en', listening: 'Press keys…' },
    { name: 'set_shortcut answer in Dutch', language: 'nl', listening: 'Druk toetsen…' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await open({ hold: ['set_shortcut'], settings: { language: c.language } });
      await settled(page);
      await openShortcuts(page);
      await page.click('[data-record-action="region"]');
      await pressChord(page, ['Control'], 'KeyK');
      await callsOf(page, 'set_shortcut');
      await page.click('[data-record-action="fullscreen"]');
      await page.evaluate(() => {
        window.standIn.settings.shortcuts.region = 'Ctrl+K';
        window.standIn.release('set_shortcut', { value: window.standIn.settings });
      });
      await page.waitForFunction(() => document.querySelector('[data-shortcut="region"]').textContent === 'Ctrl+K');
      assert.deepEqual(await page.$$eval('.recording', (els) => els.map((el) => el.dataset.recordAction)), ['fullscreen']);
      assert.equal(await page.textContent('[data-record-action="fullscreen"]'), c.listening);
      assert.equal(await page.textContent('[data-record-action="region"]'), 'Ctrl+K');
      // The next press still goes to the button that shows it is listening.
      await pressChord(page, ['Control'], 'Digit9');
      assert.deepEqual((await callsOf(page, 'set_shortcut', 2))[1], { action: 'fullscreen', shortcut: 'Ctrl+9' });
      await page.evaluate(() => {
        window.standIn.settings.shortcuts.fullscreen = 'Ctrl+9';
        window.standIn.release('set_shortcut', { value: window.standIn.settings });
      });
      await page.waitForFunction(() => document.querySelector('[data-record-action="fullscreen"]').textContent === 'Ctrl+9');
      assert.deepEqual(await page.$$eval('.recording', (els) => els.length), 0);
      await closePage(page);
    });
  }
});

test('closing the shortcuts panel stops listening', async () => {
  const page = await open();
  await settled(page);
  await openShortcuts(page);
  await page.click('[data-record-action="region"]');
  await page.click('#shortcuts-close');
  await pressChord(page, ['Control'], 'KeyL');
  assert.deepEqual(await callsOf(page, 'set_shortcut', 0), []);
  // Not listening any more, so Escape closes the settings panel again.
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#settings-panel'), false);
  await closePage(page);
});

test('a refused shortcut shows the backend text, stops listening and keeps the chips', async () => {
  const page = await open();
  await settled(page);
  await openShortcuts(page);
  await page.click('[data-record-action="region"]');
  await pressChord(page, ['Control', 'Shift'], 'KeyC');
  await callsOf(page, 'set_shortcut');
  await page.waitForFunction(() => document.querySelector('#toast').classList.contains('visible'));
  assert.deepEqual(await toast(page), { text: 'That shortcut is already assigned', error: true, visible: true });
  assert.deepEqual(await chips(page), DEFAULT_CHIPS);
  await pressChord(page, ['Control'], 'KeyD');
  assert.equal((await callsOf(page, 'set_shortcut', 1)).length, 1);
  await closePage(page);
});

test('the autostart switch: toasts in the applied language, rolled back on failure', async (t) => {
  const cases = [
    { name: 'turned off', language: 'en', start: true, text: 'Start at login disabled' },
    { name: 'turned on', language: 'en', start: false, text: 'Start at login enabled' },
    { name: 'turned on in Dutch', language: 'nl', start: false, text: 'Starten bij aanmelden is ingeschakeld' },
    { name: 'refused', language: 'en', start: true, fail: 'Autostart entry could not be written: Permission denied (os error 13)' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await open({
        settings: { language: c.language, autostart: c.start },
        fail: c.fail ? { set_autostart: c.fail } : {},
      });
      await settled(page);
      await page.click('#settings-button');
      await page.click('#autostart-switch');
      assert.deepEqual(await callsOf(page, 'set_autostart'), [{ enabled: !c.start }]);
      await page.waitForFunction(() => document.querySelector('#toast').classList.contains('visible'));
      if (c.fail) {
        assert.deepEqual(await toast(page), { text: c.fail, error: true, visible: true });
        assert.equal(await page.$eval('#autostart', (el) => el.checked), c.start);
      } else {
        assert.deepEqual(await toast(page), { text: c.text, error: false, visible: true });
        assert.equal(await page.$eval('#autostart', (el) => el.checked), !c.start);
      }
      await closePage(page);
    });
  }
});

test('a format change marks only the format; the next full reflect shows the rest', async () => {
  const page = await open();
  await settled(page);
  await page.click('#settings-button');
  // The backend's settings move on behind the page (another page changed them).
  await page.evaluate(() => Object.assign(window.standIn.settings, { language: 'nl', autostart: false, capture_sound: 'off' }));
  await page.click('[data-format="bmp"]');
  await callsOf(page, 'set_format');
  await page.waitForFunction(() => document.querySelector('[data-format="bmp"]').classList.contains('active'));
  assert.deepEqual(await marked(page, 'data-format'), ['bmp']);
  assert.deepEqual(await marked(page, 'data-language'), ['en']);
  assert.equal(await page.getAttribute('html', 'lang'), 'en');
  assert.equal(await page.$eval('#autostart', (el) => el.checked), true);
  assert.equal(await page.$eval('#capture-sound', (el) => el.value), 'shutter');

  await page.selectOption('#capture-sound', 'pop');
  assert.deepEqual(await callsOf(page, 'set_capture_sound'), [{ sound: 'pop' }]);
  await page.waitForFunction(() => document.documentElement.lang === 'nl');
  assert.deepEqual(await marked(page, 'data-language'), ['nl']);
  assert.equal(await page.$eval('#autostart', (el) => el.checked), false);
  await closePage(page);
});

test('a format chosen elsewhere shows once the main page marks the format from an answer', async () => {
  const page = await open({ settings: { format: 'png' } });
  await settled(page);
  await page.evaluate(() => (window.standIn.settings.format = 'webp'));
  await page.click('#settings-button');
  assert.deepEqual(await marked(page, 'data-format'), ['png']);
  await page.click('[data-language="en"]');
  await callsOf(page, 'set_language');
  await page.waitForFunction(() => document.querySelector('[data-format="webp"]').classList.contains('active'));
  assert.deepEqual(await marked(page, 'data-format'), ['webp']);
  await closePage(page);
});

test('failures: toast in the error style and the later steps do not run', async (t) => {
  await t.test('get_settings', async () => {
    const page = await open({ fail: { get_settings: 'Settings are locked' } });
    await callsOf(page, 'is_snap');
    await page.waitForFunction(() => document.querySelector('#toast').classList.contains('visible'));
    assert.deepEqual(await toast(page), { text: 'Settings are locked', error: true, visible: true });
    assert.deepEqual(await chips(page), DEFAULT_CHIPS);
    assert.equal(await page.textContent('h2'), 'Settings');
    assert.equal(await page.getAttribute('html', 'lang'), 'nl');
    assert.equal(await page.$$eval('#shortcut-list > *', (els) => els.length), 0);
    await closePage(page);
  });
  const setters = [
    { name: 'set_format', act: (p) => p.click('[data-format="webp"]') },
    { name: 'set_language', act: (p) => p.click('[data-language="nl"]') },
    { name: 'set_capture_sound', act: (p) => p.selectOption('#capture-sound', 'off'), select: 'off' },
    { name: 'start_tool', act: (p) => p.click('#settings-close').then(() => p.click('[data-tool="full"]')) },
  ];
  for (const s of setters) {
    await t.test(s.name, async () => {
      const text = 'Settings are temporarily locked';
      const page = await open({ settings: { format: 'png', language: 'en' }, fail: { [s.name]: text } });
      await settled(page);
      await page.click('#settings-button');
      await s.act(page);
      await callsOf(page, s.name);
      await page.waitForFunction(() => document.querySelector('#toast').classList.contains('visible'));
      assert.deepEqual(await toast(page), { text, error: true, visible: true });
      assert.deepEqual(await marked(page, 'data-format'), ['png']);
      assert.deepEqual(await marked(page, 'data-language'), ['en']);
      assert.equal(await page.getAttribute('html', 'lang'), 'en');
      assert.equal(await page.$eval('#capture-sound', (el) => el.value), s.select || 'shutter');
      await closePage(page);
    });
  }
});

test('toast timing: 2600 ms after the last message', async () => {
  const page = await open({ clock: Date.parse('2026-12-16T08:00:00Z'), settings: { autostart: true } });
  await settled(page);
  await page.click('#settings-button');
  await page.click('#autostart-switch');
  await page.waitForFunction(() => document.querySelector('#toast').classList.contains('visible'));
  await page.clock.runFor(2000);
  await page.click('#autostart-switch');
  await callsOf(page, 'set_autostart', 2);
  await page.waitForFunction(() => document.querySelector('#toast').textContent === 'Start at login enabled');
  await page.clock.runFor(2599);
  assert.equal((await toast(page)).visible, true);
  await page.clock.runFor(1);
  assert.equal((await toast(page)).visible, false);
  await closePage(page);
});

const box = (page, selector) =>
  page.$eval(selector, (el) => {
    const r = el.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  });

test('layout at 1x and 2x: title bar, cards and panel insets', async (t) => {
  for (const scale of [1, 2]) {
    await t.test(`scale ${scale}`, async () => {
      const page = await open({ scale });
      await settled(page);
      assert.deepEqual(await box(page, '.titlebar'), { x: 0, y: 0, width: 460, height: 52 });
      assert.equal((await box(page, '.window-button')).height, 34);
      const featured = await box(page, '.tool-card.featured');
      const cards = await Promise.all(['region', 'full'].map((tool) => box(page, `[data-tool="${tool}"]`)));
      // The featured card spans both columns of the 404-wide grid; the others share it with a 10 gap.
      assert.equal(featured.width, 404);
      assert.equal(cards[0].width, cards[1].width);
      assert.equal(cards[1].x - (cards[0].x + cards[0].width), 10);
      assert.ok(featured.height >= 114);
      const utilities = await page.$$eval('.utility-card', (els) => els.map((el) => el.getBoundingClientRect().width));
      assert.equal(utilities.length, 3);
      assert.ok(utilities.every((w) => Math.abs(w - (404 - 16) / 3) < 0.5), String(utilities));
      assert.equal(await page.evaluate(() => document.querySelector('.main-content').scrollWidth <= 404 + 56), true);
      await page.click('#settings-button');
      assert.deepEqual(await box(page, '#settings-panel'), { x: 12, y: 12, width: 436, height: 676 });
      await closePage(page);
    });
  }
});
