// The work of a pointer movement in the sampling and zoom tools: what the timing a test asks
// for gathers.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startOverlayServer } from './overlay-harness.mjs';

let overlay;
before(async () => {
  overlay = await startOverlayServer();
});
after(() => overlay.close());

const path = [[100, 120], [110, 124], [121, 128], [130, 200]];

// mode, the text that shows the last move was handled, and whether moves drawn on one frame
// give one figure together
const tools = [
  ['color', '#live-hex', '#82C800', false],
  ['magnifier', '#zoom-factor', '4×', false],
  ['variable', '#magnifier-position', '#82C800 · 130, 200', true],
  ['region', '#magnifier-position', '#82C800 · 130, 200', true],
];

for (const [mode, shown, text, perFrame] of tools) {
  test(`${mode}: no timing unless asked; once asked, one figure a ${perFrame ? 'drawn frame' : 'move'}`, async () => {
    const o = await overlay.open({ mode });
    await o.page.mouse.move(50, 60);
    assert.equal(await o.page.evaluate(() => window.tessMoveTimes), undefined);
    await o.page.evaluate(() => { window.tessMoveTimes = []; });
    for (const p of path) await o.page.mouse.move(...p);
    // The two-click tool draws the magnifier on the next frames.
    await o.page.waitForFunction(([s, t]) => document.querySelector(s).textContent === t, [shown, text]);
    const times = await o.page.evaluate(() => window.tessMoveTimes);
    if (perFrame) assert.ok(times.length >= 1 && times.length <= path.length, String(times.length));
    else assert.equal(times.length, path.length);
    for (const t of times) assert.ok(Number.isFinite(t) && t >= 0, String(t));
    assert.deepEqual(o.errors, []);
    await o.close();
  });
}

test('moves over the colour bar are not sampled, so not timed', async () => {
  const o = await overlay.open({ mode: 'color' });
  await o.page.evaluate(() => { window.tessMoveTimes = []; });
  await o.page.mouse.move(200, 40);
  await o.page.mouse.move(201, 41);
  assert.deepEqual(await o.page.evaluate(() => window.tessMoveTimes), []);
  await o.close();
});
