// Ruler settings card: what it marks, what each control sends, both languages, closing, and
// the failures it keeps to itself.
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

const open = (options = {}) =>
  openPage(browser, server, 'ruler-settings.html', { viewport: { width: 330, height: 436 }, ...options });

const marks = (page) =>
  page.evaluate(() => ({
    orientation: [...document.querySelectorAll('[data-orientation].active')].map((el) => el.dataset.orientation),
    units: [...document.querySelectorAll('[data-ruler-side].active')].map((el) => `${el.dataset.rulerSide}:${el.dataset.unit}`),
    ppi: document.querySelector('#ppi').value,
  }));

const texts = (page) =>
  page.evaluate(() => ({
    lang: document.documentElement.lang,
    header: document.querySelector('header span').textContent,
    orientation: [...document.querySelectorAll('[data-orientation]')].map((el) => el.textContent.trim()),
    labels: [...document.querySelectorAll('.menu-label')].map((el) => el.textContent),
    rows: [...document.querySelectorAll('.unit-row > span')].map((el) => el.textContent),
    units: [...document.querySelectorAll('[data-ruler-side="top"]')].map((el) => el.textContent),
    ppi: document.querySelector('.ppi-row > span').textContent,
    apply: document.querySelector('#apply-ppi').textContent,
    tip: document.querySelector('#menu p').textContent,
  }));

async function ready(page) {
  await page.waitForFunction(() => document.querySelector('#ppi').value !== '');
}

test('before the settings answer: built-in English, no marks, buttons do nothing', async () => {
  const page = await open({ hold: ['get_settings'], settings: { language: 'nl' } });
  await callsOf(page, 'get_settings');
  assert.equal(await page.title(), '(Tess)vane Pixel Ruler Settings');
  assert.deepEqual(await texts(page), {
    lang: 'en',
    header: 'PIXEL RULER SETTINGS',
    orientation: ['↔Horizontal', '↕Vertical'],
    labels: ['SCALE LABELS', 'DISPLAY CALIBRATION'],
    rows: ['TOP / LEFT', 'BOTTOM / RIGHT'],
    units: ['Pixels', 'Centimeters'],
    ppi: 'pixels per inch',
    apply: 'Apply',
    tip: 'Right-click the ruler for settings. Drag the center grip to move it.',
  });
  assert.deepEqual(await marks(page), { orientation: [], units: [], ppi: '' });
  for (const selector of ['[data-orientation="vertical"]', '[data-ruler-side="top"][data-unit="px"]', '#apply-ppi']) {
    await page.click(selector);
  }
  await page.waitForTimeout(50);
  assert.deepEqual(await commandNames(page), ['get_settings']);
  await closePage(page);
});

test('both languages once the settings answer', async (t) => {
  const cases = {
    en: {
      lang: 'en',
      header: 'PIXEL RULER SETTINGS',
      orientation: ['↔Horizontal', '↕Vertical'],
      labels: ['SCALE LABELS', 'DISPLAY CALIBRATION'],
      rows: ['TOP', 'BOTTOM'],
      units: ['Pixels', 'Centimeters'],
      ppi: 'pixels per inch',
      apply: 'Apply',
      tip: 'Tip: right-click the ruler to open this menu. Drag the center grip to move it.',
    },
    nl: {
      lang: 'nl',
      header: 'PIXEL RULER-INSTELLINGEN',
      orientation: ['↔Horizontaal', '↕Verticaal'],
      labels: ['SCHAALVERDELING', 'SCHERMCALIBRATIE'],
      rows: ['BOVEN', 'ONDER'],
      units: ['Pixels', 'Centimeters'],
      ppi: 'pixels per inch',
      apply: 'Toepassen',
      tip: 'Tip: rechtsklik op de lineaal voor dit menu. Sleep aan het midden om hem te verplaatsen.',
    },
  };
  for (const [language, want] of Object.entries(cases)) {
    await t.test(language, async () => {
      const page = await open({ settings: { language } });
      await ready(page);
      assert.deepEqual(await texts(page), want);
      await closePage(page);
    });
  }
});

test('marks the stored orientation, the unit of each edge and the rounded calibration', async (t) => {
  const cases = [
    { settings: { ruler_horizontal: true, ruler_top_unit: 'cm', ruler_bottom_unit: 'px', ruler_ppi: 96 }, want: { orientation: ['horizontal'], units: ['top:cm', 'bottom:px'], ppi: '96' } },
    { settings: { ruler_horizontal: false, ruler_top_unit: 'px', ruler_bottom_unit: 'px', ruler_ppi: 96.6 }, want: { orientation: ['vertical'], units: ['top:px', 'bottom:px'], ppi: '97' } },
    { settings: { ruler_horizontal: true, ruler_top_unit: 'cm', ruler_bottom_unit: 'cm', ruler_ppi: 140.4 }, want: { orientation: ['horizontal'], units: ['top:cm', 'bottom:cm'], ppi: '140' } },
  ];
  for (const c of cases) {
    await t.test(JSON.stringify(c.settings), async () => {
      const page = await open({ settings: c.settings });
      await ready(page);
      assert.deepEqual(await marks(page), c.want);
      await closePage(page);
    });
  }
});

const STORED = { ruler_horizontal: true, ruler_length: 900, ruler_thickness: 70, ruler_ppi: 110, ruler_top_unit: 'cm', ruler_bottom_unit: 'px' };
const SENT = { horizontal: true, length: 900, thickness: 70, ppi: 110, topUnit: 'cm', bottomUnit: 'px' };

test('each control sends all six values with its change; the answer is marked', async (t) => {
  const cases = [
    { name: 'vertical', act: (page) => page.click('[data-orientation="vertical"]'), sent: { horizontal: false }, marks: { orientation: ['vertical'] } },
    { name: 'horizontal again, already active', act: (page) => page.click('[data-orientation="horizontal"]'), sent: {}, marks: {} },
    { name: 'top in pixels', act: (page) => page.click('[data-ruler-side="top"][data-unit="px"]'), sent: { topUnit: 'px' }, marks: { units: ['top:px', 'bottom:px'] } },
    { name: 'bottom in centimetres beside a centimetre top', act: (page) => page.click('[data-ruler-side="bottom"][data-unit="cm"]'), sent: { bottomUnit: 'cm' }, marks: { units: ['top:cm', 'bottom:cm'] } },
    { name: 'ppi 150', ppi: '150', sent: { ppi: 150 }, marks: { ppi: '150' } },
    { name: 'ppi 96.6 is sent as typed, shown rounded', ppi: '96.6', sent: { ppi: 96.6 }, marks: { ppi: '97' } },
    { name: 'ppi 20 is kept at 40 by the backend', ppi: '20', sent: { ppi: 20 }, marks: { ppi: '40' } },
    { name: 'ppi 1000 is kept at 400', ppi: '1000', sent: { ppi: 1000 }, marks: { ppi: '400' } },
    { name: 'ppi 0 sends 96', ppi: '0', sent: { ppi: 96 }, marks: { ppi: '96' } },
    { name: 'an empty field sends 96', ppi: '', sent: { ppi: 96 }, marks: { ppi: '96' } },
    { name: 'a text that is no number sends 96', ppi: 'abc', sent: { ppi: 96 }, marks: { ppi: '96' } },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await open({ settings: STORED });
      await ready(page);
      const before = await marks(page);
      if (c.ppi !== undefined) {
        // A number field refuses other texts itself; this sets what the user would leave in it.
        await page.$eval('#ppi', (el, value) => (el.value = value), c.ppi);
        await page.click('#apply-ppi');
      } else {
        await c.act(page);
      }
      assert.deepEqual(await callsOf(page, 'resize_ruler'), [{ ...SENT, ...c.sent }]);
      await page.waitForFunction((want) => {
        const ppi = document.querySelector('#ppi').value;
        return want === undefined || ppi === want;
      }, c.marks.ppi);
      assert.deepEqual(await marks(page), { ...before, ...c.marks });
      await closePage(page);
    });
  }
});

test('Enter in the field does not apply it', async () => {
  const page = await open({ settings: STORED });
  await ready(page);
  await page.fill('#ppi', '123');
  await page.press('#ppi', 'Enter');
  await page.waitForTimeout(100);
  assert.deepEqual(await commandNames(page), ['get_settings']);
  await closePage(page);
});

test('clicks build on the last answer received, without waiting for the one in flight', async () => {
  const page = await open({ settings: STORED, hold: ['resize_ruler'] });
  await ready(page);
  await page.click('[data-orientation="vertical"]');
  await page.click('[data-ruler-side="top"][data-unit="px"]');
  assert.deepEqual(await callsOf(page, 'resize_ruler', 2), [
    { ...SENT, horizontal: false },
    { ...SENT, topUnit: 'px' },
  ]);
  // The first answer arrives and is marked; the next click builds on it.
  await page.evaluate((settings) => window.standIn.release('resize_ruler', { value: settings }), {
    ...(await page.evaluate(() => window.standIn.settings)),
    ...STORED,
    ruler_horizontal: false,
  });
  await page.waitForFunction(() => document.querySelector('[data-orientation="vertical"]').classList.contains('active'));
  await page.click('[data-ruler-side="bottom"][data-unit="cm"]');
  const sent = await callsOf(page, 'resize_ruler', 3);
  assert.deepEqual(sent[2], { ...SENT, horizontal: false, bottomUnit: 'cm' });
  await closePage(page);
});

test('failures change nothing and show nothing', async (t) => {
  await t.test('a refused resize_ruler keeps the marks', async () => {
    const page = await open({ settings: STORED, fail: { resize_ruler: 'Settings are temporarily locked' } });
    await ready(page);
    const before = await marks(page);
    const text = await page.evaluate(() => document.body.innerText);
    await page.fill('#ppi', '150');
    await page.click('#apply-ppi');
    await page.click('[data-orientation="vertical"]');
    await callsOf(page, 'resize_ruler', 2);
    await page.waitForTimeout(50);
    assert.deepEqual(await marks(page), { ...before, ppi: '150' });
    // The next change still starts from the stored settings, not from the refused one.
    await page.click('[data-ruler-side="top"][data-unit="px"]');
    const sent = await callsOf(page, 'resize_ruler', 3);
    assert.deepEqual(sent[2], { ...SENT, topUnit: 'px' });
    assert.equal(await page.evaluate(() => document.body.innerText), text.replace('96', '150'));
    await closePage(page);
  });
  await t.test('a failed get_settings leaves the card unmarked and its buttons idle', async () => {
    const page = await open({ fail: { get_settings: 'Settings are locked' } });
    await callsOf(page, 'get_settings');
    await page.click('[data-orientation="vertical"]');
    await page.click('#apply-ppi');
    await page.waitForTimeout(100);
    assert.deepEqual(await commandNames(page), ['get_settings']);
    assert.deepEqual(await marks(page), { orientation: [], units: [], ppi: '' });
    assert.equal((await texts(page)).rows[0], 'TOP / LEFT');
    await closePage(page);
  });
});

test('closing: the card alone by its button, the ruler too by Escape', async (t) => {
  await t.test('close button', async () => {
    const page = await open();
    await ready(page);
    await page.click('#menu-close');
    assert.deepEqual(await callsOf(page, 'close_window'), [{ label: 'ruler-settings' }]);
    assert.deepEqual(await commandNames(page), ['get_settings', 'close_window']);
    await closePage(page);
  });
  await t.test('Escape waits for the main window, then closes the ruler', async () => {
    const page = await open({ hold: ['reopen_main'] });
    await ready(page);
    await page.keyboard.press('Escape');
    await callsOf(page, 'reopen_main');
    await page.waitForTimeout(50);
    assert.deepEqual(await commandNames(page), ['get_settings', 'reopen_main']);
    await page.evaluate(() => window.standIn.release('reopen_main', { value: null }));
    assert.deepEqual(await callsOf(page, 'close_window'), [{ label: 'ruler' }]);
    await closePage(page);
  });
  await t.test('Escape with a refused reopen_main closes nothing', async () => {
    const page = await open({ fail: { reopen_main: 'Main window is missing' } });
    await ready(page);
    await page.keyboard.press('Escape');
    await callsOf(page, 'reopen_main');
    await page.waitForTimeout(100);
    assert.deepEqual(await commandNames(page), ['get_settings', 'reopen_main']);
    await closePage(page);
  });
});

test('look: the active fill, the card inside an 8 pixel margin, the header as drag area', async () => {
  const page = await open({ settings: STORED });
  await ready(page);
  // The marks fade in over 160 ms; the look is what they settle at.
  await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished)));
  const look = await page.evaluate(() => {
    const style = (selector) => getComputedStyle(document.querySelector(selector));
    const card = document.querySelector('#menu').getBoundingClientRect();
    const header = document.querySelector('header').getBoundingClientRect();
    const title = document.elementFromPoint(header.left + 20, header.top + header.height / 2);
    return {
      card: [card.left, card.top, card.width, card.height],
      cardInk: [style('#menu').color, style('#menu').backgroundColor, style('#menu').borderRadius],
      page: style('body').backgroundColor,
      active: [style('[data-orientation="horizontal"]').backgroundColor, style('[data-orientation="horizontal"]').color],
      heights: ['[data-orientation="vertical"]', '[data-unit="px"]', '.ppi-row'].map((s) => document.querySelector(s).getBoundingClientRect().height),
      apply: [style('#apply-ppi').color, style('#apply-ppi').backgroundColor],
      press: [title.tagName, title.hasAttribute('data-drag-region')],
      fits: document.querySelector('#menu p').getBoundingClientRect().bottom <= card.bottom - 14,
    };
  });
  assert.deepEqual(look, {
    card: [8, 8, 314, 420],
    cardInk: ['rgb(239, 240, 237)', 'rgba(31, 33, 36, 0.98)', '14px'],
    page: 'rgba(0, 0, 0, 0)',
    active: ['rgb(57, 255, 136)', 'rgb(6, 35, 15)'],
    heights: [50, 36, 35],
    apply: ['rgb(43, 37, 21)', 'rgb(241, 208, 108)'],
    press: ['HEADER', true],
    fits: true,
  });
  await closePage(page);
});
