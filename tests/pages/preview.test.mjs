// Preview workspace page: payload, size estimate, zoom and fit, formats, save/copy/close flows.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, serve } from './browser.mjs';
import { openPage, closePage, calls, callsOf, commandNames, solidPng } from './backend-stand-in.mjs';

const SIZES = [
  [1920, 1080],
  [1000, 600],
  [512, 512],
  [511, 512],
  [100, 100],
  [2, 2],
];
const imagePath = (w, h) => `/home/user/.cache/tessvane/frames/preview-${w}x${h}.png`;

let browser;
let server;
before(async () => {
  browser = await launch();
  const files = {};
  for (const [w, h] of SIZES) files[`/cache${imagePath(w, h)}`] = ['image/png', solidPng(w, h)];
  server = await serve(files);
});
after(async () => {
  await browser?.close();
  await server?.close();
});

const payload = (width = 1920, height = 1080) => ({
  imagePath: imagePath(width, height),
  width,
  height,
  saveDirectory: '/home/user/Pictures/Tessvanes',
});

// The preview window's inner size: the viewport is then 806 × 660 CSS pixels.
const VIEWPORT = { width: 1120, height: 760 };

async function open({ size = [1920, 1080], preview = payload(...size), ...options } = {}) {
  return openPage(browser, server, 'preview.html', { viewport: VIEWPORT, preview, ...options });
}

async function shown(page) {
  await page.waitForSelector('#preview-image', { state: 'visible' });
  await page.waitForFunction(() => document.querySelector('#preview-image').style.width !== '');
}

const toast = (page) =>
  page.$eval('#toast', (el) => ({
    text: el.textContent,
    error: el.classList.contains('error'),
    visible: el.classList.contains('visible'),
  }));

const zoomState = (page) =>
  page.evaluate(() => ({
    slider: document.querySelector('#zoom').value,
    label: document.querySelector('#zoom-value').textContent,
    width: document.querySelector('#preview-image').style.width,
  }));

const activeFormats = (page) => page.$$eval('[data-format].active', (els) => els.map((el) => el.dataset.format));

test('the payload fills the page: texts, size estimate, folder, image URL and format', async (t) => {
  const cases = [
    { size: [1920, 1080], format: 'png', language: 'en', memory: '7.9 MB' },
    { size: [100, 100], format: 'webp', language: 'en', memory: '39 KB' },
    { size: [512, 512], format: 'bmp', language: 'en', memory: '1.0 MB' },
    { size: [511, 512], format: 'png', language: 'nl', memory: '1022 KB' },
    { size: [2, 2], format: 'webp', language: 'nl', memory: '0 KB' },
  ];
  const time = Date.parse('2026-12-16T08:00:00Z');
  for (const c of cases) {
    await t.test(`${c.size.join('x')} ${c.format} ${c.language}`, async () => {
      const page = await open({ size: c.size, settings: { format: c.format, language: c.language }, clock: time });
      await shown(page);
      const [w, h] = c.size;
      assert.equal(await page.textContent('#dimensions'), `${w} × ${h} pixels`);
      assert.equal(await page.textContent('#detail-size'), `${w} × ${h} px`);
      assert.equal(await page.textContent('#detail-memory'), c.memory);
      assert.equal(await page.textContent('#save-directory'), '/home/user/Pictures/Tessvanes');
      assert.equal(await page.getAttribute('#save-directory', 'title'), '/home/user/Pictures/Tessvanes');
      assert.equal(await page.getAttribute('html', 'lang'), c.language);
      assert.equal(await page.textContent('#save'), c.language === 'nl' ? 'Opslaan' : 'Save');
      assert.equal(await page.textContent('.control-group .group-label'), c.language === 'nl' ? 'Bestandsformaat' : 'File format');
      const src = await page.getAttribute('#preview-image', 'src');
      assert.equal(src, `${server.base}cache${imagePath(w, h)}?v=${time + 1000}`);
      assert.deepEqual(await activeFormats(page), [c.format]);
      assert.deepEqual(await callsOf(page, 'set_format'), [{ format: c.format }]);
      assert.deepEqual((await commandNames(page)).slice(0, 2), ['get_preview', 'set_format']);
      await closePage(page);
    });
  }
});

test('before the payload: loading texts and marks; the same texts stay when get_preview fails', async () => {
  const page = await open({ preview: null });
  await page.waitForFunction(() => document.querySelector('#toast').classList.contains('visible'));
  assert.deepEqual(await toast(page), { text: 'There is no capture yet', error: true, visible: true });
  assert.equal(await page.textContent('#dimensions'), 'Loading preview…');
  assert.equal(await page.textContent('#detail-size'), '—');
  assert.equal(await page.textContent('#detail-memory'), '—');
  assert.equal(await page.textContent('#save-directory'), '—');
  assert.equal(await page.textContent('.control-group .group-label'), 'FILE FORMAT');
  assert.equal(await page.getAttribute('html', 'lang'), 'nl');
  assert.equal(await page.title(), '(Tess)vane — voorbeeld');
  assert.deepEqual(await activeFormats(page), ['png']);
  assert.equal(await page.isVisible('#preview-image'), false);
  // The zoom controls move only the slider and its label.
  await page.click('#zoom-in');
  assert.deepEqual(await zoomState(page), { slider: '110', label: '110%', width: '' });
  assert.deepEqual(await commandNames(page), ['get_preview']);
  await closePage(page);
});

test('an image the shell refuses stays hidden while the details show', async () => {
  const page = await open({ preview: { ...payload(), imagePath: '/tmp/outside-the-cache.png' } });
  await page.waitForFunction(() => document.querySelector('#detail-memory').textContent === '7.9 MB');
  await page.waitForFunction(() => document.querySelector('#preview-image').complete);
  assert.equal(await page.isVisible('#preview-image'), false);
  assert.equal(await page.textContent('#dimensions'), '1920 × 1080 pixels');
  assert.equal((await toast(page)).visible, false);
  await closePage(page);
});

// A bridge that takes the page's note that it has drawn what it shows: the overlay of a
// region stays over the workspace until then. Each note records whether the image showed.
const paintedBridge = `
  window.paintedNotes = [];
  window.nativeBridge = { ...window.nativeBridge, painted() {
    window.paintedNotes.push(document.querySelector('#preview-image').hidden ? 'no image' : 'image');
  } };`;

test('the page says once that it has drawn: its picture, or what went wrong', async (t) => {
  for (const c of [
    { name: 'the picture', preview: payload(), note: 'image' },
    { name: 'a failed get_preview', preview: null, note: 'no image' },
    { name: 'an image the shell refuses', preview: { ...payload(), imagePath: '/tmp/outside.png' }, note: 'no image' },
  ]) {
    await t.test(c.name, async () => {
      const page = await open({ preview: c.preview, init: paintedBridge });
      await page.waitForFunction(() => window.paintedNotes.length > 0);
      // Two more frames: a second note would have come by then.
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      assert.deepEqual(await page.evaluate(() => window.paintedNotes), [c.note]);
      await closePage(page);
    });
  }
});

// A bridge with readFile: the web process reads the file by the same cache-busting URL.
const readFileBridge = (status, png) => `
  (() => {
    const bytes = Uint8Array.from(atob('${png ? Buffer.from(png).toString('base64') : ''}'), (c) => c.charCodeAt(0));
    window.readFileCalls = [];
    window.nativeBridge = { ...window.nativeBridge, readFile(url) {
      window.readFileCalls.push(url);
      return { status: ${status}, buffer: ${status} === 200 ? bytes.buffer : null };
    } };
  })();`;

test('a bridge that reads files directly: the bytes as the image, else the URL', async (t) => {
  const time = Date.parse('2026-12-16T08:00:00Z');
  const [w, h] = [1000, 600];
  const url = `${server.base}cache${imagePath(w, h)}?v=${time + 1000}`;
  for (const c of [
    { status: 200, source: 'blob:' },
    { status: 404, source: url },
    { status: 403, source: url },
  ]) {
    await t.test(`readFile answers ${c.status}`, async () => {
      const page = await open({ size: [w, h], clock: time, init: readFileBridge(c.status, solidPng(w, h)) });
      await shown(page);
      assert.deepEqual(await page.evaluate(() => window.readFileCalls), [url]);
      assert.ok((await page.getAttribute('#preview-image', 'src')).startsWith(c.source));
      assert.equal(await page.$eval('#preview-image', (img) => img.naturalWidth), w);
      assert.equal((await zoomState(page)).label, '73%'); // fitted to the 736 px of room
      await closePage(page);
    });
  }
});

test('fitting on load', async (t) => {
  const cases = [
    // room 736 × 590: 1920 × 1080 fits at 38 %
    { name: 'a large capture', size: [1920, 1080], scale: 1, zoom: 38, width: 729.6 },
    // at scale 2 the capture is 960 × 540 CSS pixels at 100 %
    { name: 'a large capture at scale 2', size: [1920, 1080], scale: 2, zoom: 76, width: 729.6 },
    { name: 'a small capture is not enlarged', size: [100, 100], scale: 1, zoom: 100, width: 100 },
    { name: 'a small capture at scale 2', size: [100, 100], scale: 2, zoom: 100, width: 50 },
    { name: 'a huge capture stops at 10 %', size: [100, 100], payload: [20000, 20000], scale: 1, zoom: 10, width: 2000 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const preview = { ...payload(...c.size) };
      if (c.payload) [preview.width, preview.height] = c.payload;
      const page = await open({ preview, scale: c.scale });
      await shown(page);
      assert.deepEqual(await zoomState(page), { slider: String(c.zoom), label: `${c.zoom}%`, width: `${c.width}px` });
      await closePage(page);
    });
  }
});

test('zoom controls', async (t) => {
  const page = await open({ size: [1000, 600], scale: 2 });
  await shown(page);
  const setSlider = (value) =>
    page.$eval(
      '#zoom',
      (el, v) => {
        el.value = v;
        el.dispatchEvent(new Event('input', { bubbles: true }));
      },
      String(value),
    );
  const cases = [
    { name: '100 % at scale 2 is half the pixel width', act: () => setSlider(100), zoom: 100, width: '500px' },
    { name: 'the slider', act: () => setSlider(150), zoom: 150, width: '750px' },
    { name: 'zoom in at 195 stops at 200', act: () => setSlider(195).then(() => page.click('#zoom-in')), zoom: 200, width: '1000px' },
    { name: 'zoom out at 15 stops at 10', act: () => setSlider(15).then(() => page.click('#zoom-out')), zoom: 10, width: '50px' },
    { name: 'zoom in by 10', act: () => setSlider(40).then(() => page.click('#zoom-in')), zoom: 50, width: '250px' },
    { name: 'zoom out by 10', act: () => setSlider(40).then(() => page.click('#zoom-out')), zoom: 30, width: '150px' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await c.act();
      assert.deepEqual(await zoomState(page), { slider: String(c.zoom), label: `${c.zoom}%`, width: c.width });
    });
  }
  await t.test('a resize keeps the zoom', async () => {
    await setSlider(70);
    await page.setViewportSize({ width: 900, height: 640 });
    await page.waitForFunction(() => window.innerWidth === 900);
    assert.deepEqual(await zoomState(page), { slider: '70', label: '70%', width: '350px' });
  });
  await closePage(page);
});

test('a format button marks itself and is sent; a quick save carries it without waiting', async () => {
  const page = await open({ settings: { format: 'png' }, hold: ['set_format'] });
  await shown(page);
  await page.evaluate(() => window.standIn.release('set_format', { value: null }));
  await page.click('[data-format="bmp"]');
  assert.deepEqual(await activeFormats(page), ['bmp']);
  await page.click('#save');
  assert.deepEqual(await callsOf(page, 'save_preview'), [{ format: 'bmp', saveAs: false }]);
  assert.deepEqual(await callsOf(page, 'set_format', 2), [{ format: 'png' }, { format: 'bmp' }]);
  await closePage(page);
});

test('a refused format shows its text and keeps the selection', async () => {
  const page = await open({ fail: { set_format: 'Settings are temporarily locked' } });
  await shown(page);
  await page.click('[data-format="webp"]');
  await callsOf(page, 'set_format', 2);
  assert.deepEqual(await toast(page), { text: 'Settings are temporarily locked', error: true, visible: true });
  assert.deepEqual(await activeFormats(page), ['webp']);
  await page.click('#save');
  assert.deepEqual(await callsOf(page, 'save_preview'), [{ format: 'webp', saveAs: false }]);
  await closePage(page);
});

const CLOSING = ['reopen_main', 'close_window'];
const commandsFrom = async (page, first) => {
  const names = await commandNames(page);
  return names.slice(names.indexOf(first));
};

test('saving', async (t) => {
  const cases = [
    { name: 'Save', act: (p) => p.click('#save'), saveAs: false, saved: true },
    { name: 'Save as', act: (p) => p.click('#save-as'), saveAs: true, saved: true },
    { name: 'Enter on the page', act: (p) => p.keyboard.press('Enter'), saveAs: false, saved: true },
    { name: 'Enter on Save as acts as that button', act: (p) => p.focus('#save-as').then(() => p.keyboard.press('Enter')), saveAs: true, saved: true },
    { name: 'Save in Dutch', language: 'nl', act: (p) => p.click('#save'), saveAs: false, saved: true },
    { name: 'a cancelled dialog is silent', fail: 'Save cancelled', act: (p) => p.click('#save-as'), saveAs: true },
    { name: 'cancel in capitals is silent', fail: 'SAVE CANCELLED', act: (p) => p.click('#save-as'), saveAs: true },
    { name: 'a Dutch cancel is silent', fail: 'Opslaan geannuleerd', act: (p) => p.click('#save-as'), saveAs: true },
    { name: 'a write failure is shown', fail: 'Permission denied (os error 13)', act: (p) => p.click('#save'), saveAs: false, shown: true },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await open({ settings: { language: c.language || 'en' }, fail: c.fail ? { save_preview: c.fail } : {} });
      await shown(page);
      await c.act(page);
      assert.deepEqual(await callsOf(page, 'save_preview'), [{ format: 'png', saveAs: c.saveAs }]);
      if (c.saved) {
        await callsOf(page, 'close_window');
        const text = c.language === 'nl' ? 'Opname opgeslagen' : 'Capture saved';
        assert.deepEqual(await toast(page), { text, error: false, visible: true });
        assert.deepEqual(await commandsFrom(page, 'save_preview'), ['save_preview', ...CLOSING]);
        assert.deepEqual((await calls(page)).at(-1), { command: 'close_window', args: { label: 'preview' } });
      } else {
        // Give a wrongly sent closing sequence the time to arrive.
        await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 100)));
        assert.deepEqual(await commandsFrom(page, 'save_preview'), ['save_preview']);
        const expected = c.shown ? { text: c.fail, error: true, visible: true } : { text: '', error: false, visible: false };
        assert.deepEqual(await toast(page), expected);
      }
      await closePage(page);
    });
  }
});

test('a closing failure after a save shows like a failed save', async () => {
  const page = await open({ fail: { reopen_main: 'Window is missing' } });
  await shown(page);
  await page.click('#save');
  await callsOf(page, 'reopen_main');
  await page.waitForFunction(() => document.querySelector('#toast').classList.contains('error'));
  assert.deepEqual(await toast(page), { text: 'Window is missing', error: true, visible: true });
  assert.deepEqual(await commandsFrom(page, 'save_preview'), ['save_preview', 'reopen_main']);
  await closePage(page);
});

test('choosing the save folder', async (t) => {
  const cases = [
    { name: 'the chosen folder is shown', folder: '/media/disk/Shots/', text: '/media/disk/Shots/' },
    { name: 'a cancelled dialog is silent', fail: 'Folder selection cancelled', text: '/home/user/Pictures/Tessvanes' },
    // Only "cancel" silences a folder choice; a Dutch word alone is shown.
    { name: 'geannuleerd alone is shown', fail: 'Map kiezen geannuleerd', text: '/home/user/Pictures/Tessvanes', shown: true },
    { name: 'another failure is shown', fail: 'Settings are locked', text: '/home/user/Pictures/Tessvanes', shown: true },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await open({ folder: c.folder, fail: c.fail ? { choose_save_directory: c.fail } : {} });
      await shown(page);
      await page.click('#open-folder');
      await callsOf(page, 'choose_save_directory');
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
      assert.equal(await page.textContent('#save-directory'), c.text);
      assert.equal(await page.getAttribute('#save-directory', 'title'), c.text);
      const expected = c.shown ? { text: c.fail, error: true, visible: true } : { text: '', error: false, visible: false };
      assert.deepEqual(await toast(page), expected);
      await closePage(page);
    });
  }
});

test('copying keeps the page open', async (t) => {
  for (const [name, fail, expected] of [
    ['copied', undefined, { text: 'Image copied', error: false, visible: true }],
    ['refused', 'The clipboard worker stopped', { text: 'The clipboard worker stopped', error: true, visible: true }],
  ]) {
    await t.test(name, async () => {
      const page = await open({ fail: fail ? { copy_capture: fail } : {} });
      await shown(page);
      await page.click('#copy-image');
      await callsOf(page, 'copy_capture');
      await page.waitForFunction(() => document.querySelector('#toast').classList.contains('visible'));
      assert.deepEqual(await toast(page), expected);
      assert.deepEqual(await commandsFrom(page, 'copy_capture'), ['copy_capture']);
      await closePage(page);
    });
  }
});

test('closing: reopen_main first, close_window once it answered; failures stay silent', async (t) => {
  const triggers = [
    ['the close button', (p) => p.click('#close')],
    ['the cancel button', (p) => p.click('#cancel-preview')],
    ['Escape', (p) => p.keyboard.press('Escape')],
  ];
  for (const [name, act] of triggers) {
    await t.test(name, async () => {
      const page = await open({ hold: ['reopen_main'] });
      await shown(page);
      await act(page);
      await callsOf(page, 'reopen_main');
      assert.equal((await commandNames(page)).includes('close_window'), false);
      await page.evaluate(() => window.standIn.release('reopen_main', { value: null }));
      assert.deepEqual(await callsOf(page, 'close_window'), [{ label: 'preview' }]);
      await closePage(page);
    });
  }
  await t.test('reopen_main fails', async () => {
    const page = await open({ fail: { reopen_main: 'Window is missing' } });
    await shown(page);
    await page.keyboard.press('Escape');
    await callsOf(page, 'reopen_main');
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 100)));
    assert.equal((await commandNames(page)).includes('close_window'), false);
    assert.equal((await toast(page)).visible, false);
    await closePage(page);
  });
});

test('a new region starts the fixed-size tool and shows no failure', async () => {
  const page = await open({ fail: { start_tool: 'Unknown tool' } });
  await shown(page);
  await page.click('#new-region');
  assert.deepEqual(await callsOf(page, 'start_tool'), [{ mode: 'region' }]);
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 100)));
  assert.equal((await toast(page)).visible, false);
  assert.deepEqual(await commandsFrom(page, 'start_tool'), ['start_tool']);
  await closePage(page);
});

test('toast timing: 2600 ms after the last message', async () => {
  const page = await open({ clock: Date.parse('2026-12-16T08:00:00Z') });
  await shown(page);
  await page.click('#copy-image');
  await page.waitForFunction(() => document.querySelector('#toast').classList.contains('visible'));
  await page.clock.runFor(1500);
  await page.click('#copy-image');
  await callsOf(page, 'copy_capture', 2);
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

test('layout at 1x and 2x: title bar, stage and export panel', async (t) => {
  const cases = [
    { scale: 1, viewport: VIEWPORT, panel: 314 },
    { scale: 2, viewport: VIEWPORT, panel: 314 },
    { scale: 1, viewport: { width: 850, height: 600 }, panel: 276 },
    { scale: 2, viewport: { width: 851, height: 600 }, panel: 314 },
  ];
  for (const c of cases) {
    await t.test(`${c.viewport.width} wide at scale ${c.scale}`, async () => {
      const page = await open({ scale: c.scale, viewport: c.viewport });
      await shown(page);
      const { width, height } = c.viewport;
      assert.deepEqual(await box(page, '.titlebar'), { x: 0, y: 0, width, height: 52 });
      assert.deepEqual(await box(page, '.stage-toolbar'), { x: 0, y: 52, width: width - c.panel, height: 48 });
      assert.deepEqual(await box(page, '#viewport'), { x: 0, y: 100, width: width - c.panel, height: height - 100 });
      assert.deepEqual(await box(page, '.export-panel'), { x: width - c.panel, y: 52, width: c.panel, height: height - 52 });
      const formats = await page.$$eval('[data-format]', (els) => els.map((el) => el.getBoundingClientRect().height));
      assert.deepEqual(formats, [52, 52, 52]);
      assert.equal((await box(page, '#cancel-preview')).height, 38);
      assert.equal((await box(page, '#open-folder')).height, 42);
      await closePage(page);
    });
  }
});

// What reaches the backend of the save and copy commands, in order.
const exportCalls = async (page) =>
  (await calls(page)).filter((call) => ['save_preview', 'copy_capture'].includes(call.command));

test('one save, save as or copy at a time: a request while one runs is dropped', async (t) => {
  const requests = [
    ['Save', (p) => p.click('#save'), { command: 'save_preview', args: { format: 'png', saveAs: false } }],
    ['Save as', (p) => p.click('#save-as'), { command: 'save_preview', args: { format: 'png', saveAs: true } }],
    ['Copy image', (p) => p.click('#copy-image'), { command: 'copy_capture' }],
  ];
  const others = [
    ...requests.map(([, act]) => act),
    (p) => p.dblclick('#save'),
    (p) => p.locator('body').press('Enter'),
  ];
  for (const [name, act, sent] of requests) {
    await t.test(`while ${name} runs`, async () => {
      const page = await open({ hold: [sent.command] });
      await shown(page);
      await act(page);
      await callsOf(page, sent.command);
      for (const other of others) await other(page);
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 100)));
      assert.deepEqual(await exportCalls(page), [sent]);
      // Once it answered (here refused), the next request goes out.
      await page.evaluate((command) => window.standIn.release(command, { error: 'Disk full' }), sent.command);
      await page.waitForFunction(() => document.querySelector('#toast').textContent === 'Disk full');
      await page.click('#copy-image');
      assert.deepEqual((await exportCalls(page)).map((call) => call.command), [sent.command, 'copy_capture']);
      await closePage(page);
    });
  }
  for (const button of ['#save', '#save-as']) {
    await t.test(`a double click of ${button} saves once and closes once`, async () => {
      const page = await open();
      await shown(page);
      await page.dblclick(button);
      await callsOf(page, 'close_window');
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 100)));
      assert.deepEqual(await commandsFrom(page, 'save_preview'), ['save_preview', ...CLOSING]);
      await closePage(page);
    });
  }
});
