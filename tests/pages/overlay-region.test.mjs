// The fixed-frame tool, the size popover, the shared coordinates and the region magnifier.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startOverlayServer, coordinatePixel, settle } from './overlay-harness.mjs';

let overlay;
before(async () => {
  overlay = await startOverlayServer();
});
after(() => overlay.close());

const rect = (x, y, width, height) => ({ x, y, width, height });
const hex = ([r, g, b]) => `#${[r, g, b].map((v) => v.toString(16).toUpperCase().padStart(2, '0')).join('')}`;

async function drag(page, from, to) {
  await page.mouse.move(...from);
  await page.mouse.down();
  await page.mouse.move(...to, { steps: 3 });
  await page.mouse.up();
}

// The frame as the backend would receive it, read by capturing with Enter.
async function frameByEnter(o) {
  await o.page.keyboard.press('Enter');
  await settle(o.page);
  const sent = await o.calls('complete_region');
  assert.ok(sent.length > 0, 'Enter sent no complete_region');
  return sent.at(-1).args.rect;
}

const points = [
  // image, window, client point, image point
  [[400, 300], [400, 300], [10, 20], [10, 20]],
  [[800, 300], [400, 300], [10, 20], [20, 20]],
  [[400, 600], [400, 300], [10, 20], [10, 40]],
  [[300, 200], [400, 300], [100, 150], [75, 100]],
  [[300, 200], [400, 300], [399, 299], [299.25, 199.33333333333334]],
  [[1000, 700], [640, 480], [7, 5], [10.9375, 7.291666666666667]],
];

for (const [image, win, client, want] of points) {
  test(`sourcePoint maps ${client} in a ${win.join('x')} window over a ${image.join('x')} image`, async () => {
    const o = await overlay.open({ width: image[0], height: image[1], viewport: win });
    const got = await o.page.evaluate(([x, y]) => sourcePoint(x, y), client);
    assert.ok(Math.abs(got.x - want[0]) < 1e-9 && Math.abs(got.y - want[1]) < 1e-9, JSON.stringify(got));
    assert.equal(await o.page.textContent('#magnifier-position'), '0, 0 px');
    await o.page.mouse.move(...client);
    const [px, py] = [Math.floor(want[0]), Math.floor(want[1])];
    assert.equal(await o.page.textContent('#magnifier-position'),
      `${hex(coordinatePixel(px, py))} · ${px}, ${py}`);
    await o.close();
  });
}

test('the frame is drawn with separate x and y scales and follows a window resize', async () => {
  const o = await overlay.open({ width: 800, height: 600, viewport: [400, 200] });
  const box = () => o.page.$eval('#selection', (el) => [el.style.left, el.style.top, el.style.width, el.style.height]);
  assert.deepEqual(await box(), ['90px', '26.6667px', '220px', '146.667px']);
  await o.page.setViewportSize({ width: 800, height: 600 });
  await o.page.waitForFunction(() => document.querySelector('#selection').style.left === '180px');
  assert.deepEqual(await box(), ['180px', '80px', '440px', '440px']);
  await o.close();
});

const firstFrames = [
  [[1000, 800], [0, 0], rect(280, 180, 440, 440)],
  [[400, 300], [2000, 100], rect(0, 100, 400, 100)],
  [[1001, 701], [300, 200], rect(351, 251, 300, 200)],
  [[400, 300], [5000, 5000], rect(0, 0, 400, 300)],
];

for (const [image, selection, want] of firstFrames) {
  test(`a remembered size ${selection.join('x')} on a ${image.join('x')} image gives the first frame`, async () => {
    const o = await overlay.open({ width: image[0], height: image[1], selection });
    assert.equal(await o.page.textContent('#dimensions'), `${want.width} × ${want.height} px`);
    assert.deepEqual(await frameByEnter(o), want);
    await o.close();
  });
}

// A 16 x 16 frame at (192, 142): every handle centre lies within reach of its middle.
const handleCases = [
  ['the middle reaches all handles: nw wins', [200, 150], [-20, -20], rect(172, 122, 36, 36)],
  ['n', [204, 139], [-20, -20], rect(192, 122, 16, 36)],
  ['ne', [212, 145], [20, -20], rect(192, 122, 36, 36)],
  ['e', [219, 150], [20, 20], rect(192, 142, 36, 16)],
  ['s', [200, 168], [20, 20], rect(192, 142, 16, 36)],
  ['sw', [186, 165], [-20, 20], rect(172, 142, 36, 36)],
  ['w', [181, 150], [-20, -20], rect(172, 142, 36, 16)],
  ['13 px from w, outside the frame: a new 16 x 16 frame is drawn', [179, 150], [-20, -20], rect(159, 130, 20, 20)],
];

for (const [name, press, [dx, dy], want] of handleCases) {
  test(`handle hit on a small frame: ${name}`, async () => {
    const o = await overlay.open({ selection: [16, 16] });
    await drag(o.page, press, [press[0] + dx, press[1] + dy]);
    assert.deepEqual(await frameByEnter(o), want);
    await o.close();
  });
}

// At two CSS pixels an image pixel the reach stays 12 CSS pixels: the w handle is at (100, 150).
const reachCases = [
  ['11 CSS px from the w handle resizes', [111, 150], rect(60, 25, 90, 100)],
  ['13 CSS px from the w handle moves', [113, 150], rect(60, 25, 100, 100)],
];

for (const [name, press, want] of reachCases) {
  test(`handle reach in CSS pixels: ${name}`, async () => {
    const o = await overlay.open({ width: 200, height: 150, viewport: [400, 300], selection: [100, 100] });
    await drag(o.page, press, [press[0] + 20, press[1]]);
    assert.deepEqual(await frameByEnter(o), want);
    await o.close();
  });
}

// Frame 200 x 200 at (100, 50), pressed in its middle.
const moveCases = [
  [[3, 0], true, rect(103, 50, 200, 200)],
  [[0, -3], true, rect(100, 47, 200, 200)],
  [[-3, 3], true, rect(97, 53, 200, 200)],
  [[4, 0], false, rect(104, 50, 200, 200)],
  [[0, 4], false, rect(100, 54, 200, 200)],
  [[4, 0, 0, 0], false, rect(100, 50, 200, 200)],
  [[199, 149], false, rect(200, 100, 200, 200)],
];

for (const [path, captures, want] of moveCases) {
  test(`moving by ${path.join(',')} ${captures ? 'captures on release' : 'captures nothing'}`, async () => {
    const o = await overlay.open({ selection: [200, 200] });
    await o.page.mouse.move(200, 150);
    await o.page.mouse.down();
    for (let i = 0; i < path.length; i += 2) await o.page.mouse.move(200 + path[i], 150 + path[i + 1]);
    await o.page.mouse.up();
    await settle(o.page);
    const sent = await o.calls('complete_region');
    assert.deepEqual(sent.map((c) => c.args.rect), captures ? [want] : []);
    if (!captures) assert.deepEqual(await frameByEnter(o), want);
    await o.close();
  });
}

// Frame 200 x 200 at (100, 100) in a 400 x 400 image; the toolbar covers y 306 and below.
const gestureCases = [
  ['a press outside without moving draws 16 x 16', [20, 20], [20, 20], rect(20, 20, 16, 16)],
  ['a draw spans press and pointer', [20, 20], [60, 280], rect(20, 20, 40, 260)],
  ['a short draw stays 16 x 16', [20, 20], [25, 22], rect(20, 20, 16, 16)],
  ['a draw up and left', [90, 290], [30, 285], rect(30, 285, 60, 16)],
  ['a draw at the right edge is brought inside', [395, 295], [395, 295], rect(384, 295, 16, 16)],
  ['w past the east edge stops at 16 wide', [100, 200], [380, 200], rect(284, 100, 16, 200)],
  ['w past the image edge stops at 0', [110, 200], [0, 200], rect(0, 100, 300, 200)],
  ['e past the west edge stops at 16 wide', [300, 200], [20, 200], rect(100, 100, 16, 200)],
  ['e past the image edge stops at its width', [290, 200], [399, 200], rect(100, 100, 300, 200)],
  ['n past the image top stops at 0', [200, 110], [200, 0], rect(100, 0, 200, 300)],
  ['s past the image bottom stops at its height', [200, 290], [200, 399], rect(100, 100, 200, 300)],
  ['s past the north edge stops at 16 high', [200, 300], [200, 10], rect(100, 100, 200, 16)],
];

for (const [name, from, to, want] of gestureCases) {
  test(`fixed frame: ${name}`, async () => {
    const o = await overlay.open({ width: 400, height: 400, selection: [200, 200] });
    await drag(o.page, from, to);
    await settle(o.page);
    assert.deepEqual(await o.calls('complete_region'), []);
    assert.deepEqual(await frameByEnter(o), want);
    await o.close();
  });
}

test('a press on the toolbar starts no gesture', async () => {
  const o = await overlay.open({ width: 400, height: 400, selection: [200, 200] });
  await drag(o.page, [60, 340], [20, 20]);
  assert.deepEqual(await frameByEnter(o), rect(100, 100, 200, 200));
  await o.close();
});

test('a frame with half pixels is sent rounded, halves upwards', async () => {
  const o = await overlay.open({ width: 200, height: 150, viewport: [400, 300], selection: [20, 20] });
  await drag(o.page, [101, 103], [101, 103]);
  assert.deepEqual(await frameByEnter(o), rect(51, 52, 16, 16));
  await o.close();
});

const triggers = [
  ['a click inside the frame', (p) => p.mouse.click(200, 150)],
  ['a double click inside the frame', (p) => p.mouse.dblclick(200, 150)],
  ['Enter', (p) => p.keyboard.press('Enter')],
  ['the capture button', (p) => p.click('#capture-region')],
];

for (const [name, act] of triggers) {
  test(`${name} captures the frame`, async () => {
    const o = await overlay.open({ selection: [200, 200] });
    await act(o.page);
    await settle(o.page);
    assert.deepEqual((await o.calls('complete_region')).map((c) => c.args),
      [{ rect: rect(100, 50, 200, 200) }]);
    await o.close();
  });
}

// The overlay stays when the backend could not close it after a good answer: the next press
// captures again, while the rest of a double click or a held Enter does not.
test('after an answer the next gesture captures again, the rest of the same one does not', async (t) => {
  const press = (p) => p.keyboard.press('Enter');
  const cases = [
    ['Enter', press, press, 2],
    ['a click inside the frame', press, (p) => p.mouse.click(200, 150), 2],
    ['the capture button', press, (p) => p.click('#capture-region'), 2],
    ['Enter after a click', (p) => p.mouse.click(200, 150), press, 2],
    ['a held Enter repeating', (p) => p.keyboard.down('Enter'), (p) => p.keyboard.down('Enter'), 1],
    ['the second click of a double click', (p) => p.mouse.click(200, 150), (p) => p.mouse.down({ clickCount: 2 }).then(() => p.mouse.up({ clickCount: 2 })), 1],
  ];
  for (const [name, first, then, count] of cases) {
    await t.test(name, async () => {
      const o = await overlay.open({ selection: [200, 200] });
      await first(o.page);
      await settle(o.page);
      await then(o.page);
      await settle(o.page);
      const sent = (await o.calls('complete_region')).map((c) => c.args);
      assert.deepEqual(sent, Array(count).fill({ rect: rect(100, 50, 200, 200) }));
      await o.page.keyboard.up('Enter');
      await o.close();
    });
  }
});

test('a refused capture shows the error in the toast and keeps the frame', async () => {
  const o = await overlay.open({ selection: [200, 200], failures: { complete_region: 'Preview is locked' } });
  await o.page.keyboard.press('Enter');
  await o.page.waitForSelector('#toast.visible.error');
  assert.equal(await o.page.textContent('#toast'), 'Preview is locked');
  assert.deepEqual(await frameByEnter(o), rect(100, 50, 200, 200));
  assert.equal((await o.calls('complete_region')).length, 2);
  await o.close();
});

test('the toast hides 2200 ms after the last message', async () => {
  const o = await overlay.open({ clock: true, failures: { complete_region: 'No active capture' } });
  const visible = () => o.page.$eval('#toast', (t) => t.classList.contains('visible'));
  await overlay.pauseAhead(o.page);
  // The stand-in answers in microtasks, which an evaluate round trip lets run.
  await o.page.keyboard.press('Enter');
  await o.page.evaluate(() => 0);
  await o.page.clock.runFor(1500);
  await o.page.keyboard.press('Enter');
  await o.page.evaluate(() => 0);
  await o.page.clock.runFor(2100);
  assert.equal(await visible(), true);
  await o.page.clock.runFor(200);
  assert.equal(await visible(), false);
  await o.close();
});

const closings = [
  ['Escape', (p) => p.keyboard.press('Escape')],
  ['the cancel button', (p) => p.click('#cancel-region')],
];

for (const [name, act] of closings) {
  test(`${name} asks for the main window, then closes the overlay`, async () => {
    const o = await overlay.open();
    await act(o.page);
    await settle(o.page);
    assert.deepEqual(await o.calls(), [
      { command: 'get_capture' }, { command: 'reopen_main' },
      { command: 'close_window', args: { label: 'capture' } },
    ]);
    await o.close();
  });
}

test('when reopen_main fails the overlay stays open and shows nothing', async () => {
  const o = await overlay.open({ failures: { reopen_main: 'Window main not found' } });
  await o.page.keyboard.press('Escape');
  await settle(o.page);
  assert.deepEqual((await o.calls()).map((c) => c.command), ['get_capture', 'reopen_main']);
  assert.equal(await o.page.$eval('#toast', (t) => t.classList.contains('visible')), false);
  await o.close();
});

// ---- the size popover ----

const placements = [
  [[800, 600], [5, 5], ['10px', '10px']],
  [[800, 600], [300, 100], ['300px', '100px']],
  [[800, 600], [700, 500], ['496px', '210px']],
  [[300, 300], [150, 150], ['-4px', '-90px']],
];

for (const [win, click, want] of placements) {
  test(`a right click at ${click} in a ${win.join('x')} window places the popover at ${want}`, async () => {
    const o = await overlay.open({ width: win[0], height: win[1], selection: [20000, 20000] });
    await o.page.mouse.click(...click, { button: 'right' });
    assert.equal(await o.page.isVisible('#size-menu'), true);
    assert.deepEqual(await o.page.$eval('#size-menu', (m) => [m.style.left, m.style.top]), want);
    assert.deepEqual([await o.page.inputValue('#custom-width'), await o.page.inputValue('#custom-height')],
      [String(win[0]), String(win[1])]);
    await o.close();
  });
}

test('a right click outside the frame opens nothing', async () => {
  const o = await overlay.open({ selection: [200, 200] });
  await o.page.mouse.click(20, 20, { button: 'right' });
  assert.equal(await o.page.isVisible('#size-menu'), false);
  await o.close();
});

// Image 1000 x 800, frame 440 x 440 at (280, 180), centre (500, 400).
const sizeCases = [
  ['preset 440x440', '[data-size="440x440"]', null, rect(280, 180, 440, 440)],
  ['preset 1080x1080, larger than the image', '[data-size="1080x1080"]', null, rect(0, 0, 1000, 800)],
  ['preset 1200x630, wider than the image', '[data-size="1200x630"]', null, rect(0, 85, 1000, 630)],
  ['preset 1280x720', '[data-size="1280x720"]', null, rect(0, 40, 1000, 720)],
  ['preset 1920x1080', '[data-size="1920x1080"]', null, rect(0, 0, 1000, 800)],
  ['Apply with empty fields', '#apply-size', ['', ''], rect(492, 392, 16, 16)],
  ['Apply with 300 x 200', '#apply-size', ['300', '200'], rect(350, 300, 300, 200)],
  ['Apply with 0 x 5000', '#apply-size', ['0', '5000'], rect(492, 0, 16, 800)],
  ['Apply with 17.4 x 33.5', '#apply-size', ['17.4', '33.5'], rect(491, 383, 17, 34)],
];

for (const [name, button, fields, want] of sizeCases) {
  test(`size popover: ${name}`, async () => {
    const o = await overlay.open({ width: 1000, height: 800 });
    await o.page.mouse.click(500, 400, { button: 'right' });
    if (fields) {
      await o.page.fill('#custom-width', fields[0]);
      await o.page.fill('#custom-height', fields[1]);
    }
    await o.page.click(button);
    await o.page.waitForSelector('#size-menu', { state: 'hidden' });
    assert.deepEqual(await o.calls('update_selection_size'),
      [{ command: 'update_selection_size', args: { width: want.width, height: want.height } }]);
    assert.deepEqual(await frameByEnter(o), want);
    await o.close();
  });
}

test('a preset keeps the moved frame centre as far as the image allows', async () => {
  const o = await overlay.open({ width: 1000, height: 800 });
  await drag(o.page, [500, 400], [250, 250]);
  await o.page.mouse.click(250, 250, { button: 'right' });
  await o.page.click('[data-size="1280x720"]');
  await o.page.waitForSelector('#size-menu', { state: 'hidden' });
  assert.deepEqual(await frameByEnter(o), rect(0, 0, 1000, 720));
  await o.close();
});

test('a failed update_selection_size keeps the popover open and the new size', async () => {
  const o = await overlay.open({ width: 1000, height: 800, failures: { update_selection_size: 'Settings are temporarily locked' } });
  await o.page.mouse.click(500, 400, { button: 'right' });
  await o.page.click('[data-size="1280x720"]');
  await settle(o.page);
  assert.equal(await o.page.isVisible('#size-menu'), true);
  assert.equal(await o.page.textContent('#dimensions'), '1000 × 720 px');
  assert.equal(await o.page.$eval('#toast', (t) => t.classList.contains('visible')), false);
  await o.close();
});

test('Enter in a size field does not capture; Escape there closes the overlay', async () => {
  const o = await overlay.open({ width: 1000, height: 800 });
  await o.page.mouse.click(500, 400, { button: 'right' });
  await o.page.focus('#custom-width');
  await o.page.keyboard.press('Enter');
  await o.page.keyboard.press('Escape');
  await settle(o.page);
  assert.deepEqual((await o.calls()).map((c) => c.command), ['get_capture', 'reopen_main', 'close_window']);
  await o.close();
});

test('the close button or a press outside closes the popover', async () => {
  const o = await overlay.open({ width: 1000, height: 800 });
  await o.page.mouse.click(500, 400, { button: 'right' });
  await o.page.click('#close-size');
  assert.equal(await o.page.isVisible('#size-menu'), false);
  await o.page.mouse.click(500, 400, { button: 'right' });
  await drag(o.page, [50, 50], [50, 50]);
  assert.equal(await o.page.isVisible('#size-menu'), false);
  assert.deepEqual(await frameByEnter(o), rect(50, 50, 16, 16));
  await o.close();
});

// ---- the region magnifier ----

test('the region magnifier zooms 21 x 21 pixels at device pixels, shifted inward at the edge', async () => {
  const o = await overlay.open({ scale: 2 });
  const cells = (list) => o.page.evaluate((l) => {
    const c = document.querySelector('#region-zoom');
    const ctx = c.getContext('2d');
    const cell = c.width / 21;
    return [c.width, ...l.map(([i, j]) => Array.from(ctx.getImageData((i + 0.5) * cell, (j + 0.5) * cell, 1, 1).data).slice(0, 3))];
  }, list);
  await o.page.mouse.move(200, 150);
  assert.deepEqual(await cells([[10, 10], [0, 0]]), [336, coordinatePixel(200, 150).slice(0, 3), coordinatePixel(190, 140).slice(0, 3)]);
  await o.page.mouse.move(0, 0);
  assert.deepEqual(await cells([[0, 0], [10, 10]]), [336, coordinatePixel(0, 0).slice(0, 3), coordinatePixel(10, 10).slice(0, 3)]);
  assert.equal(await o.page.textContent('#magnifier-position'), '#000000 · 0, 0');
  await o.close();
});
