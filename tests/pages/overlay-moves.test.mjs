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

// mode, the text that shows the last move was handled
const tools = [
  ['color', '#live-hex', '#82C800'],
  ['magnifier', '#zoom-factor', '4×'],
  ['variable', '#magnifier-position', '#82C800 · 130, 200'],
  ['region', '#magnifier-position', '#82C800 · 130, 200'],
];

for (const [mode, shown, text] of tools) {
  test(`${mode}: no timing unless asked; once asked, one figure a move`, async () => {
    const o = await overlay.open({ mode });
    await o.page.mouse.move(50, 60);
    assert.equal(await o.page.evaluate(() => window.tessMoveTimes), undefined);
    await o.page.evaluate(() => { window.tessMoveTimes = []; });
    for (const p of path) await o.page.mouse.move(...p);
    // The two-click tool draws the magnifier on the next frames.
    await o.page.waitForFunction(([s, t]) => document.querySelector(s).textContent === t, [shown, text]);
    const times = await o.page.evaluate(() => window.tessMoveTimes);
    assert.equal(times.length, path.length);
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
