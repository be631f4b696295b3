// The overlay's start: capture payload, frozen image fetch and decode, failures, tool choice.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import zlib from 'node:zlib';
import { startOverlayServer, makeBmp, coordinatePixel } from './overlay-harness.mjs';

let overlay;
before(async () => {
  overlay = await startOverlayServer();
});
after(() => overlay.close());

function makePng(width, height, pixel) {
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(body));
    return Buffer.concat([len, body, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 6, 0, 0, 0], 8);
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) raw.set(pixel(x, y), y * (width * 4 + 1) + 1 + x * 4);
  }
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', ihdr), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0)),
  ]);
}

const probes = [[0, 0], [36, 0], [0, 22], [36, 22], [17, 9], [5, 21]];

function readCanvas(page) {
  return page.evaluate((points) => {
    const ctx = document.querySelector('#screen').getContext('2d');
    return points.map(([x, y]) => Array.from(ctx.getImageData(x, y, 1, 1).data));
  }, probes);
}

const opaque = (x, y) => [...coordinatePixel(x, y).slice(0, 3), 255];

const images = [
  ['32-bit bit fields, bottom-up', makeBmp(37, 23), opaque],
  ['32-bit bit fields, pixel data on a word boundary', makeBmp(37, 23, coordinatePixel, 'bitfields', 2), opaque],
  ['32-bit BI_RGB, top-down', makeBmp(37, 23, coordinatePixel, 'rgb'), opaque],
  ['32-bit with an all-zero alpha byte', makeBmp(37, 23, (x, y) => [...coordinatePixel(x, y).slice(0, 3), 0]), opaque],
  ['32-bit with real alpha', makeBmp(37, 23, (x, y) => [x * 6, y * 10, 7, 200]), (x, y) => [x * 6, y * 10, 7, 200]],
  ['frozen-screen', makeBmp(37, 23, coordinatePixel, 'frozen'), opaque],
  ['frozen-screen with an all-zero alpha byte', makeBmp(37, 23, (x, y) => [...coordinatePixel(x, y).slice(0, 3), 0], 'frozen'), opaque],
  ['frozen-screen with real alpha', makeBmp(37, 23, (x, y) => [x * 6, y * 10, 7, 200], 'frozen'), (x, y) => [x * 6, y * 10, 7, 200]],
  ['24-bit, left to the browser', makeBmp(37, 23, coordinatePixel, 'rgb24'), opaque],
];

// Also with the bridge's read into a page buffer, which draws the backend's own kind in strips
// and leaves every other kind to the whole-file decode.
for (const [name, bytes, expected, direct] of images.flatMap((c) => [[...c, false], [...c, 'into']])) {
  test(`decodes a ${name} BMP at its own pixel size${direct ? ' (read in strips)' : ''}`, async () => {
    const o = await overlay.open({ width: 37, height: 23, viewport: [370, 230], image: ['image/bmp', bytes], direct });
    const size = await o.page.evaluate(() => {
      const c = document.querySelector('#screen');
      return [c.width, c.height];
    });
    assert.deepEqual(size, [37, 23]);
    const got = await readCanvas(o.page);
    const want = probes.map(([x, y]) => expected(x, y));
    if (name.includes('real alpha')) {
      // Premultiplied storage may move colour channels by one step.
      got.forEach((px, i) => px.forEach((v, c) => assert.ok(Math.abs(v - want[i][c]) <= 1, `${probes[i]}`)));
    } else {
      assert.deepEqual(got, want);
    }
    assert.deepEqual(o.errors, []);
    await o.close();
  });
}

// The bridge's direct read replaces the fetch: same image, same cache-busting query, and the
// same failure texts for the statuses it answers.
test('reads the frozen image through the bridge when it offers a direct read', async () => {
  const before = Date.now();
  const o = await overlay.open({ width: 37, height: 23, image: ['image/bmp', makeBmp(37, 23, coordinatePixel, 'frozen')], direct: true });
  assert.deepEqual(await readCanvas(o.page), probes.map(([x, y]) => opaque(x, y)));
  const reads = await o.reads();
  assert.equal(reads.length, 1);
  const url = new URL(reads[0]);
  assert.match(url.pathname, /\/cache\/frames\/capture-\d+\.bmp$/);
  const v = Number(url.searchParams.get('v'));
  assert.ok(v >= before && v <= Date.now(), `v=${url.searchParams.get('v')}`);
  await o.close();
});

// A screen taller than one strip: every strip lands at its own rows, the short last one too.
test('a frozen screen read in strips is drawn pixel for pixel', async () => {
  const [w, h] = [1100, 500]; // strips of 238 rows
  const o = await overlay.open({ width: w, height: h, viewport: [550, 250], image: ['image/bmp', makeBmp(w, h, coordinatePixel, 'frozen')], direct: 'into' });
  const points = [[0, 0], [1099, 0], [5, 237], [6, 238], [1098, 475], [7, 476], [0, 499], [1099, 499]];
  const got = await o.page.evaluate((pts) => {
    const ctx = document.querySelector('#screen').getContext('2d');
    return pts.map(([x, y]) => Array.from(ctx.getImageData(x, y, 1, 1).data));
  }, points);
  assert.deepEqual(got, points.map(([x, y]) => opaque(x, y)));
  const strips = (await o.reads()).filter((r) => Array.isArray(r) && r[1] > 0);
  assert.deepEqual(strips.map((r) => r[2]), [238 * 4400, 238 * 4400, 24 * 4400]);
  await o.close();
});

const cutShort = makeBmp(40, 30, coordinatePixel, 'frozen').subarray(0, 14 + 108 + 40 * 4 * 29);
for (const [name, options, text] of [
  ['missing', { image: null }, 'Error: The captured screen could not be loaded (404)'],
  ['not an image', { image: ['image/bmp', Buffer.from('BM not an image at all')] }, 'Error: The captured screen could not be loaded'],
  ['cut-short frozen-screen', { image: ['image/bmp', cutShort], width: 40, height: 30 }, 'Error: The captured screen could not be loaded'],
]) {
  for (const direct of [true, 'into']) test(`a direct read${direct === 'into' ? ' into a buffer' : ''} of a ${name} file fails the start with its text`, async () => {
    const o = await overlay.open({ ...options, direct, waitForTool: false });
    await o.page.waitForFunction((t) => document.querySelector('#loading-text').textContent === t, text);
    assert.equal(await o.page.isVisible('#region-ui'), false);
    await o.close();
  });
}

test('decodes a PNG through the browser', async () => {
  const o = await overlay.open({ width: 37, height: 23, image: ['image/png', makePng(37, 23, opaque)] });
  assert.deepEqual(await readCanvas(o.page), probes.map(([x, y]) => opaque(x, y)));
  await o.close();
});

test('fetches the frozen image with a fresh cache-busting query', async () => {
  const o = await overlay.open({ waitForTool: false });
  const seen = [];
  const record = (r) => seen.push(r.url());
  o.page.on('request', record);
  const before = Date.now();
  await o.page.reload();
  await o.page.waitForSelector('#loading', { state: 'detached' });
  o.page.off('request', record);
  const url = new URL(seen.find((u) => u.includes('/cache/frames/')));
  const v = Number(url.searchParams.get('v'));
  assert.ok(v >= before && v <= Date.now(), `v=${url.searchParams.get('v')}`);
  await o.close();
});

const failures = [
  ['get_capture fails', { failures: { get_capture: 'No active capture' } }, 'No active capture'],
  ['the image is missing', { image: null }, 'Error: The captured screen could not be loaded (404)'],
  ['the image does not decode', { image: ['image/bmp', Buffer.from('BM not an image at all')] },
    'Error: The captured screen could not be loaded'],
  ['a 32-bit BMP is cut short', { image: ['image/bmp', makeBmp(400, 300).subarray(0, 5000)] },
    'Error: The captured screen could not be loaded'],
];

for (const [name, options, text] of failures) {
  test(`a failed start shows its text in the loading layer when ${name}`, async () => {
    const o = await overlay.open({ ...options, waitForTool: false });
    await o.page.waitForFunction((t) => document.querySelector('#loading-text').textContent === t, text);
    await o.page.keyboard.press('Escape');
    await o.page.keyboard.press('Enter');
    await o.page.mouse.click(200, 150);
    assert.equal(await o.page.isVisible('#loading'), true);
    assert.equal(await o.page.isVisible('#region-ui'), false);
    assert.deepEqual(await o.calls(), [{ command: 'get_capture' }]);
    await o.close();
  });
}

// Until its canvas holds the frozen screen the page paints nothing of its own: the window's
// backdrop, the same picture, shows through. A slow start tells of itself after 600 ms.
test('the page is see-through until the frozen screen is drawn; a slow start shows the loading layer', async () => {
  const o = await overlay.open({ clock: 'paused', holdCapture: true, waitForTool: false });
  const seeThrough = () => o.page.evaluate(() => ['html', 'body', '#screen'].map((s) => getComputedStyle(document.querySelector(s)).backgroundColor));
  assert.deepEqual(await seeThrough(), ['rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)']);
  assert.equal(await o.page.isVisible('#loading'), false);
  await o.page.clock.runFor(590);
  assert.equal(await o.page.isVisible('#loading'), false);
  await o.page.clock.runFor(20);
  assert.equal(await o.page.isVisible('#loading'), true);
  await o.page.evaluate(() => window.__releaseCapture());
  await o.page.waitForSelector('#loading', { state: 'detached' });
  assert.deepEqual(await readCanvas(o.page), probes.map(([x, y]) => opaque(x, y)));
  await o.close();
});

test('a start that ends in time never shows the loading layer', async () => {
  const o = await overlay.open({ clock: 'paused', holdCapture: true, waitForTool: false });
  await o.page.clock.runFor(500);
  assert.equal(await o.page.isVisible('#loading'), false);
  await o.page.evaluate(() => window.__releaseCapture());
  await o.page.waitForSelector('#loading', { state: 'detached' });
  // The slow start's timer is gone with the layer: it would fail on the missing element.
  await o.page.clock.runFor(1000);
  assert.deepEqual(o.errors, []);
  await o.close();
});

test('a failed get_capture keeps the page language', async () => {
  const o = await overlay.open({ failures: { get_capture: 'Capture is locked' }, waitForTool: false });
  await o.page.waitForFunction(() => document.querySelector('#loading-text').textContent === 'Capture is locked');
  assert.equal(await o.page.getAttribute('html', 'lang'), 'nl');
  await o.close();
});

test('Escape does nothing while the page is still loading', async () => {
  const o = await overlay.open({ image: null, waitForTool: false });
  await o.page.keyboard.press('Escape');
  await o.page.waitForFunction(() => document.querySelector('#loading-text').textContent.startsWith('Error'));
  assert.deepEqual(await o.calls(), [{ command: 'get_capture' }]);
  await o.close();
});

const modes = [
  [null, 'fixed'], ['', 'fixed'], ['region', 'fixed'], ['full', 'fixed'], ['Variable', 'fixed'],
  ['variable', 'variable'], ['color', 'color'], ['magnifier', 'magnifier'],
];

for (const [mode, tool] of modes) {
  test(`mode ${JSON.stringify(mode)} runs the ${tool} tool`, async () => {
    const o = await overlay.open({ mode });
    const state = await o.page.evaluate(() => ({
      region: !document.querySelector('#region-ui').hidden,
      color: !document.querySelector('#color-ui').hidden,
      classes: document.body.className,
      handles: [...document.querySelectorAll('.handle')].filter((h) => h.offsetWidth > 0).length,
    }));
    const want = {
      fixed: { region: true, color: false, classes: '', handles: 8 },
      variable: { region: true, color: false, classes: 'variable-mode', handles: 0 },
      color: { region: false, color: true, classes: 'color-mode', handles: 0 },
      magnifier: { region: false, color: true, classes: 'magnifier-mode', handles: 0 },
    }[tool];
    assert.deepEqual(state, want);
    assert.equal(await o.page.title(), '(Tess)vane');
    await o.close();
  });
}

const languages = [
  ['nl', 'nl', 'Regio selecteren', 'Sleep, schaal of rechtsklik voor exacte afmetingen'],
  ['NL', 'en', 'Select region', 'Drag, resize or right-click for exact dimensions'],
  ['de', 'en', 'Select region', 'Drag, resize or right-click for exact dimensions'],
];

for (const [language, applied, title, hint] of languages) {
  test(`the payload language ${language} gives ${applied} texts`, async () => {
    const o = await overlay.open({ language });
    assert.equal(await o.page.getAttribute('html', 'lang'), applied);
    assert.equal(await o.page.textContent('#region-title'), title);
    assert.equal(await o.page.textContent('#region-hint'), hint);
    await o.close();
  });
}

test('a right click never opens the context menu, not even while loading', async () => {
  const o = await overlay.open({ image: null, waitForTool: false });
  const prevented = await o.page.evaluate(() => {
    const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2 });
    return !document.body.dispatchEvent(e);
  });
  assert.equal(prevented, true);
  await o.close();
});
