// The colour picker and the magnifier over the frozen screen.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startOverlayServer, makeBmp, coordinatePixel, settle } from './overlay-harness.mjs';

let overlay;
before(async () => {
  overlay = await startOverlayServer();
});
after(() => overlay.close());

// HSL texts checked against Python's colorsys, rounded halves upwards.
const colours = [
  [[255, 0, 0], '#FF0000', 'hsl(0, 100%, 50%)'],
  [[0, 255, 0], '#00FF00', 'hsl(120, 100%, 50%)'],
  [[0, 0, 255], '#0000FF', 'hsl(240, 100%, 50%)'],
  [[255, 255, 255], '#FFFFFF', 'hsl(0, 0%, 100%)'],
  [[0, 0, 0], '#000000', 'hsl(0, 0%, 0%)'],
  [[128, 128, 128], '#808080', 'hsl(0, 0%, 50%)'],
  [[1, 1, 1], '#010101', 'hsl(0, 0%, 0%)'],
  [[255, 0, 1], '#FF0001', 'hsl(360, 100%, 50%)'],
  [[255, 128, 0], '#FF8000', 'hsl(30, 100%, 50%)'],
  [[128, 255, 0], '#80FF00', 'hsl(90, 100%, 50%)'],
  [[0, 255, 128], '#00FF80', 'hsl(150, 100%, 50%)'],
  [[0, 128, 255], '#0080FF', 'hsl(210, 100%, 50%)'],
  [[128, 0, 255], '#8000FF', 'hsl(270, 100%, 50%)'],
  [[255, 0, 128], '#FF0080', 'hsl(330, 100%, 50%)'],
  [[255, 165, 0], '#FFA500', 'hsl(39, 100%, 50%)'],
  [[100, 150, 200], '#6496C8', 'hsl(210, 48%, 59%)'],
  [[255, 200, 200], '#FFC8C8', 'hsl(0, 100%, 89%)'],
  [[10, 20, 30], '#0A141E', 'hsl(210, 50%, 8%)'],
  [[200, 255, 255], '#C8FFFF', 'hsl(180, 100%, 89%)'],
  [[254, 255, 254], '#FEFFFE', 'hsl(120, 100%, 100%)'],
];

// One 20-pixel column a colour; the bar covers the top 80 pixels and the result card the
// middle, so choices are made at y 750.
const stripes = makeBmp(400, 900, (x) => [...colours[Math.floor(x / 20)][0], 255]);
const openPicker = (options = {}) => overlay.open({
  mode: 'color', width: 400, height: 900, image: ['image/bmp', stripes], ...options,
});
const visible = (page, sel) => page.$eval(sel, (el) => !el.hidden && el.offsetWidth > 0);

test('a table of colours reads as HEX, RGB and HSL and copies the HEX text', async () => {
  const o = await openPicker();
  await o.page.mouse.move(310, 750);
  assert.deepEqual([await o.page.textContent('#live-hex'), await o.page.textContent('#live-rgb')],
    ['#6496C8', 'rgb(100, 150, 200)']);
  for (const [i, [[r, g, b], hex, hsl]] of colours.entries()) {
    await o.page.mouse.click(20 * i + 10, 750);
    assert.deepEqual(await o.page.evaluate(() => ['#result-hex', '#result-rgb', '#result-hsl']
      .map((s) => document.querySelector(s).textContent)), [hex, `rgb(${r}, ${g}, ${b})`, hsl]);
  }
  await settle(o.page);
  assert.deepEqual((await o.calls('copy_text')).map((c) => c.args.text), colours.map((c) => c[1]));
  await o.close();
});

test('the ring centres on the pointer, its dot covers the sampled pixel, its border takes the colour', async () => {
  const o = await openPicker();
  assert.equal(await visible(o.page, '#color-ring'), false);
  await o.page.mouse.move(215, 150);
  const geometry = await o.page.evaluate(() => {
    const ring = document.querySelector('#color-ring');
    const r = ring.getBoundingClientRect();
    const d = document.querySelector('.ring-dot').getBoundingClientRect();
    return { centre: [r.left + r.width / 2, r.top + r.height / 2], size: r.width,
      dot: [d.left, d.top, d.width], border: getComputedStyle(ring).borderTopColor };
  });
  assert.deepEqual(geometry, { centre: [215, 150], size: 150, dot: [215, 150, 1], border: 'rgb(0, 255, 128)' });
  await o.close();
});

const edges = [
  ['the last column and row', [399, 299], [199, 149]],
  ['the first column and row', [0, 0], [0, 0]],
];

for (const [name, client, pixel] of edges) {
  test(`a pointer at ${name} samples ${pixel}`, async () => {
    const o = await overlay.open({ mode: 'color', width: 200, height: 150, viewport: [400, 300] });
    await o.page.mouse.move(...client);
    const [r, g, b] = coordinatePixel(...pixel);
    assert.equal(await o.page.textContent('#live-rgb'), `rgb(${r}, ${g}, ${b})`);
    await o.close();
  });
}

test('the live card stands below or above the ring and keeps 12 from the window edges', async () => {
  const o = await overlay.open({ mode: 'color', width: 800, height: 600 });
  await o.page.mouse.move(400, 300);
  const [w, h] = await o.page.$eval('#live-color', (c) => [c.offsetWidth, c.offsetHeight]);
  assert.ok(w >= 176 && h > 0, `${w} x ${h}`);
  const cases = [
    ['middle', [400, 300], [400 - w / 2, 389]],
    ['exactly fits below', [400, 499 - h], [400 - w / 2, 588 - h]],
    ['one pixel too low', [400, 500 - h], [400 - w / 2, 500 - h - 89 - h]],
    ['near the bottom', [400, 590], [400 - w / 2, 590 - 89 - h]],
    ['near the left', [5, 300], [12, 389]],
    ['near the right', [795, 300], [800 - w - 12, 389]],
  ];
  for (const [name, point, want] of cases) {
    await o.page.mouse.move(...point);
    const got = await o.page.$eval('#live-color', (c) => [parseFloat(c.style.left), parseFloat(c.style.top)]);
    assert.deepEqual(got, want, name);
  }
  await o.page.setViewportSize({ width: 800, height: 200 });
  await o.page.mouse.move(400, 100);
  assert.equal(await o.page.$eval('#live-color', (c) => parseFloat(c.style.top)), 12, 'never closer than 12 to the top');
  await o.close();
});

test('positionPreview uses 176 x 48 before the card has been laid out', async () => {
  const o = await overlay.open({ mode: 'color', width: 800, height: 600 });
  assert.deepEqual(await o.page.evaluate(() => positionPreview(400, 451)), { left: 312, top: 540 });
  assert.deepEqual(await o.page.evaluate(() => positionPreview(400, 452)), { left: 312, top: 315 });
  await o.close();
});

test('the live card is placed by its own laid-out size once it has one, also after it grew', async () => {
  const o = await overlay.open({ mode: 'color', width: 800, height: 600 });
  const left = () => o.page.$eval('#live-color', (c) => parseFloat(c.style.left));
  const frame = () => o.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
  await o.page.mouse.move(795, 300);
  await frame();
  const w = await o.page.$eval('#live-color', (c) => c.offsetWidth);
  assert.equal(await left(), 800 - w - 12);
  // A wider card at the same point: by the next frame it stands 12 from the edge again.
  await o.page.$eval('#live-color', (c) => { c.style.minWidth = '300px'; });
  await frame();
  assert.equal(await left(), 800 - 300 - 12);
  await o.page.mouse.move(790, 300);
  assert.equal(await left(), 800 - 300 - 12);
  await o.close();
});

test('a locked colour ignores movement; a click elsewhere chooses again; Pick again follows again', async () => {
  const o = await openPicker();
  await o.page.mouse.click(30, 750);
  assert.equal(await visible(o.page, '#color-result'), true);
  assert.equal(await visible(o.page, '#live-color'), false);
  assert.equal(await o.page.$eval('body', (b) => b.classList.contains('locked')), true);
  const ring = () => o.page.$eval('#color-ring', (r) => [r.style.left, r.style.borderColor]);
  const lockedRing = await ring();
  await o.page.mouse.move(250, 750);
  assert.deepEqual(await ring(), lockedRing);
  assert.equal(await o.page.textContent('#live-hex'), '#00FF00');
  await o.page.mouse.click(250, 750);
  assert.equal(await o.page.textContent('#result-hex'), '#8000FF');
  await o.page.click('#pick-again');
  assert.equal(await visible(o.page, '#color-result'), false);
  assert.equal(await visible(o.page, '#live-color'), true);
  assert.equal(await o.page.$eval('body', (b) => b.classList.contains('locked')), false);
  await o.page.mouse.move(290, 750);
  assert.equal(await o.page.textContent('#live-hex'), '#FFA500');
  await settle(o.page);
  assert.deepEqual((await o.calls('copy_text')).map((c) => c.args.text), ['#00FF00', '#8000FF']);
  await o.close();
});

const rows = [
  ['hex', 'en', '#FFA500 copied'],
  ['rgb', 'en', 'rgb(255, 165, 0) copied'],
  ['hsl', 'nl', 'hsl(39, 100%, 50%) gekopieerd'],
];

for (const [row, language, toast] of rows) {
  test(`the ${row} row copies the chosen colour's text (${language})`, async () => {
    const o = await openPicker({ language });
    await o.page.mouse.click(290, 150);
    await o.page.mouse.move(10, 150);
    await o.page.click(`[data-copy="${row}"]`);
    await o.page.waitForFunction((t) => document.querySelector('#toast').textContent === t, toast);
    assert.equal(await o.page.$eval('#toast', (t) => t.className), 'toast visible');
    assert.equal((await o.calls('copy_text')).at(-1).args.text, toast.split(/ (copied|gekopieerd)/)[0]);
    await o.close();
  });
}

test('a clipboard failure shows the colour text alone, in the normal style', async () => {
  const o = await openPicker({ failures: { copy_text: 'Clipboard unavailable' } });
  await o.page.mouse.click(290, 150);
  await o.page.waitForSelector('#toast.visible');
  assert.equal(await o.page.textContent('#toast'), '#FFA500');
  assert.equal(await o.page.$eval('#toast', (t) => t.classList.contains('error')), false);
  assert.equal(await o.page.textContent('#result-hex'), '#FFA500');
  await o.close();
});

test('the picker shows neither the lens nor the zoom readout, and hides the pointer over the image', async () => {
  const o = await openPicker();
  await o.page.mouse.move(100, 150);
  assert.equal(await visible(o.page, '#lens'), false);
  assert.equal(await visible(o.page, '#magnifier-readout'), false);
  const cursors = () => o.page.evaluate(() => ['#screen', '.color-tip'].map((s) => getComputedStyle(document.querySelector(s)).cursor));
  assert.deepEqual(await cursors(), ['none', 'default']);
  await o.page.mouse.click(100, 150);
  assert.deepEqual(await cursors(), ['default', 'default']);
  await o.close();
});

test('a click on the bar neither samples nor locks', async () => {
  const o = await openPicker();
  await o.page.mouse.move(100, 150);
  await o.page.mouse.click(200, 40);
  assert.equal(await visible(o.page, '#color-result'), false);
  assert.equal(await o.page.textContent('#live-hex'), '#808080');
  await o.close();
});

const pickerClosings = [
  ['Escape', (p) => p.keyboard.press('Escape')],
  ['the bar close button', (p) => p.click('#cancel-color')],
  ['Done', async (p) => { await p.mouse.click(100, 150); await p.click('#done-color'); }],
];

for (const [name, act] of pickerClosings) {
  test(`${name} ends the colour picker with the closing sequence`, async () => {
    const o = await openPicker();
    await act(o.page);
    await settle(o.page);
    const calls = (await o.calls()).filter((c) => c.command !== 'copy_text');
    assert.deepEqual(calls.slice(1), [{ command: 'reopen_main' }, { command: 'close_window', args: { label: 'capture' } }]);
    await o.close();
  });
}

// ---- magnifier ----

const openMagnifier = (options = {}) => overlay.open({ mode: 'magnifier', ...options });
const factor = (o) => o.page.textContent('#zoom-factor');

const zoomSequences = [
  ['clicks cycle and wrap from 16x to 2x', 'click', ['8×', '12×', '16×', '2×', '4×']],
  ['wheel up stops at 16x', 'up', ['8×', '12×', '16×', '16×']],
  ['wheel down stops at 2x', 'down', ['2×', '2×']],
];

for (const [name, action, want] of zoomSequences) {
  test(`magnifier zoom: ${name}`, async () => {
    const o = await openMagnifier();
    assert.equal(await factor(o), '4×');
    await o.page.mouse.move(200, 150);
    const got = [];
    for (let i = 0; i < want.length; i += 1) {
      if (action === 'click') await o.page.mouse.click(200, 150);
      else await o.page.mouse.wheel(0, action === 'up' ? -100 : 100);
      await settle(o.page);
      got.push(await factor(o));
    }
    assert.deepEqual(got, want);
    await o.close();
  });
}

test('the wheel zooms over the bar too, a press on the bar does not', async () => {
  const o = await openMagnifier();
  await o.page.mouse.move(200, 40);
  await o.page.mouse.wheel(0, -100);
  await o.page.waitForFunction(() => document.querySelector('#zoom-factor').textContent === '8×');
  await o.page.mouse.click(200, 40);
  assert.equal(await factor(o), '8×');
  await o.close();
});

const lensPlaces = [
  // window, pointer, lens left/top, readout left/top
  [[800, 600], [100, 100], [124, 124], [192, 426]],
  [[800, 600], [477, 100], [501, 124], [569, 426]],
  [[800, 600], [478, 100], [160, 124], [228, 426]],
  [[800, 600], [100, 267], [124, 291], [192, 593]],
  [[800, 600], [100, 268], [124, -50], [192, -94]],
  [[800, 600], [700, 500], [382, 182], [450, 138]],
  [[300, 600], [10, 100], [-308, 124], [10, 426]],
  [[300, 600], [290, 100], [-28, 124], [40, 426]],
];

for (const [win, pointer, lens, readout] of lensPlaces) {
  test(`the lens for a pointer at ${pointer} in a ${win.join('x')} window`, async () => {
    const o = await openMagnifier({ width: win[0], height: win[1] });
    await o.page.mouse.move(...pointer);
    const place = (sel) => o.page.$eval(sel, (el) => [parseFloat(el.style.left), parseFloat(el.style.top)]);
    assert.deepEqual(await place('#lens'), lens);
    assert.deepEqual(await place('#magnifier-readout'), readout);
    await o.close();
  });
}

const lensViews = [
  // zoom clicks, pointer, [lens bitmap pixel, image pixel] pairs; 4x shows 72 pixels, 16x 18
  [0, [200, 150], [[[2, 2], [164, 114]], [[146, 146], [200, 150]]]],
  [0, [399, 299], [[[2, 2], [328, 228]], [[286, 286], [399, 299]]]],
  [0, [0, 0], [[[2, 2], [0, 0]], [[146, 146], [36, 36]]]],
  [3, [200, 150], [[[8, 8], [191, 141]], [[152, 152], [200, 150]]]],
];

for (const [clicks, pointer, pairs] of lensViews) {
  test(`the lens at ${[4, 8, 12, 16][clicks]}x around ${pointer} shows a full square of the image`, async () => {
    const o = await openMagnifier();
    await o.page.mouse.move(...pointer);
    for (let i = 0; i < clicks; i += 1) await o.page.mouse.click(...pointer);
    const got = await o.page.evaluate((ps) => {
      const ctx = document.querySelector('#lens-canvas').getContext('2d');
      return ps.map(([[x, y]]) => Array.from(ctx.getImageData(x, y, 1, 1).data).slice(0, 3));
    }, pairs);
    assert.deepEqual(got, pairs.map(([, [x, y]]) => coordinatePixel(x, y).slice(0, 3)));
    await o.close();
  });
}

test('the lens canvas is sized in device pixels', async () => {
  const o = await openMagnifier({ scale: 2 });
  assert.deepEqual(await o.page.$eval('#lens-canvas', (c) => [c.width, c.height, c.style.width]), [576, 576, '288px']);
  await o.close();
});

test('the magnifier titles itself in every language and never shows the live card', async () => {
  const o = await openMagnifier({ language: 'nl' });
  await o.page.mouse.move(200, 150);
  assert.equal(await o.page.textContent('#color-title'), 'Magnifier');
  assert.equal(await o.page.textContent('#color-hint'), 'Beweeg om te inspecteren · klik of scroll om te zoomen');
  assert.equal(await o.page.textContent('#zoom-hint'), 'SCROLL OF KLIK OM TE ZOOMEN');
  assert.equal(await visible(o.page, '#live-color'), false);
  assert.equal(await visible(o.page, '#color-ring'), false);
  await o.close();
});

const magnifierClosings = [
  ['Escape', (p) => p.keyboard.press('Escape')],
  ['the bar close button', (p) => p.click('#cancel-color')],
];

for (const [name, act] of magnifierClosings) {
  test(`${name} ends the magnifier with the closing sequence`, async () => {
    const o = await openMagnifier();
    await act(o.page);
    await settle(o.page);
    assert.deepEqual((await o.calls()).slice(1), [{ command: 'reopen_main' }, { command: 'close_window', args: { label: 'capture' } }]);
    await o.close();
  });
}
