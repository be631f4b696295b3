// The two-click region tool: phases, guides, anchor, popover and capture.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startOverlayServer, settle, followed } from './overlay-harness.mjs';

let overlay;
before(async () => {
  overlay = await startOverlayServer();
});
after(() => overlay.close());

const rect = (x, y, width, height) => ({ x, y, width, height });
const sentRects = async (o) => (await o.calls('complete_region')).map((c) => c.args.rect);

const open = (options = {}) => overlay.open({ mode: 'variable', width: 400, height: 400, ...options });

const clickPairs = [
  ['corner to corner', [50, 60], [150, 100], rect(50, 60, 100, 40)],
  ['from the far corner back', [150, 100], [50, 60], rect(50, 60, 100, 40)],
  ['one pixel apart gives 2 x 2', [100, 100], [101, 100], rect(100, 100, 2, 2)],
  ['twice the same point gives 2 x 2', [30, 30], [30, 30], rect(30, 30, 2, 2)],
];

for (const [name, first, second, want] of clickPairs) {
  test(`two clicks: ${name}`, async () => {
    const o = await open();
    await o.page.mouse.click(...first);
    await settle(o.page);
    assert.deepEqual(await sentRects(o), []);
    await o.page.mouse.click(...second);
    await settle(o.page);
    assert.deepEqual(await sentRects(o), [want]);
    await o.close();
  });
}

const edgeCases = [
  ['last column', [399, 100], [399, 150], rect(399, 100, 2, 50)],
  ['last row', [100, 399], [150, 399], rect(100, 399, 50, 2)],
];

for (const [name, first, second, refused] of edgeCases) {
  test(`two clicks in the ${name} pass the edge; the next press captures afresh`, async () => {
    const o = await open({ width: 400, height: 400, viewport: [400, 400] });
    // Keep the presses off the toolbar, which sits at the bottom.
    await o.page.evaluate(() => { document.querySelector('#region-toolbar').style.display = 'none'; });
    await o.page.mouse.click(...first);
    await o.page.mouse.click(...second);
    await o.page.waitForSelector('#toast.visible.error');
    assert.equal(await o.page.textContent('#toast'), 'The selection falls outside the display');
    await o.page.mouse.click(200, 200);
    await settle(o.page);
    const s = { x: first[0], y: first[1] };
    assert.deepEqual(await sentRects(o), [refused, rect(
      Math.min(s.x, 200), Math.min(s.y, 200), Math.abs(200 - s.x), Math.abs(200 - s.y))]);
    await o.close();
  });
}

test('guides, anchor and hints follow the phases', async () => {
  const o = await open();
  const state = () => o.page.evaluate(() => ({
    guides: [...document.querySelectorAll('.guide')].map((g) => !g.hidden),
    at: [document.querySelector('#guide-x').style.top, document.querySelector('#guide-y').style.left],
    anchor: document.querySelector('#variable-anchor').hidden ? null
      : [document.querySelector('#variable-anchor').style.left, document.querySelector('#variable-anchor').style.top],
    frame: !document.querySelector('#selection').hidden,
    hint: document.querySelector('#region-hint').textContent,
    title: document.querySelector('#region-title').textContent,
    captureButton: document.querySelector('#capture-region').offsetWidth > 0,
  }));
  assert.deepEqual(await state(), {
    guides: [false, false], at: ['', ''], anchor: null, frame: false,
    hint: 'Click once to set the start point', title: 'Region', captureButton: false,
  });
  await o.page.mouse.move(120, 80);
  await followed(o.page);
  assert.deepEqual((await state()).guides, [true, true]);
  assert.deepEqual((await state()).at, ['80px', '120px']);
  assert.equal((await state()).frame, false);
  await o.page.mouse.click(120, 80);
  const started = await state();
  assert.deepEqual(started.anchor, ['120px', '80px']);
  assert.equal(started.hint, 'Start point set — click the end point, or right-click for exact dimensions');
  assert.equal(started.frame, true);
  await o.page.mouse.move(200, 180);
  await followed(o.page);
  assert.equal(await o.page.textContent('#dimensions'), '80 × 100 px');
  assert.equal(await o.page.$$eval('.handle', (hs) => hs.filter((h) => h.offsetWidth > 0).length), 0);
  await o.close();
});

test('Enter captures only once the start point is set', async () => {
  const o = await open();
  await o.page.mouse.move(60, 60);
  await o.page.keyboard.press('Enter');
  await settle(o.page);
  assert.deepEqual(await sentRects(o), []);
  await o.page.mouse.click(60, 60);
  await o.page.mouse.move(90, 100);
  await o.page.keyboard.press('Enter');
  await settle(o.page);
  assert.deepEqual(await sentRects(o), [rect(60, 60, 30, 40)]);
  await o.close();
});

test('a press on the toolbar neither starts nor captures', async () => {
  const o = await open();
  await o.page.mouse.click(60, 340);
  await settle(o.page);
  assert.equal(await o.page.isVisible('#variable-anchor'), false);
  await o.page.mouse.click(60, 60);
  await o.page.mouse.click(60, 340);
  await settle(o.page);
  assert.deepEqual(await sentRects(o), []);
  await o.close();
});

test('a right click before the start point does nothing', async () => {
  const o = await open();
  await o.page.mouse.click(100, 100, { button: 'right' });
  await settle(o.page);
  assert.equal(await o.page.isVisible('#size-menu'), false);
  assert.equal(await o.page.isVisible('#variable-anchor'), false);
  assert.deepEqual((await o.calls()).map((c) => c.command), ['get_capture']);
  await o.close();
});

test('with the popover open the frame stands still and a press outside captures it', async () => {
  const o = await open();
  await o.page.mouse.click(50, 50);
  await o.page.mouse.move(150, 130);
  // The frame follows the pointer, so a right click lands on its corner (edges count as inside).
  await o.page.mouse.click(150, 130, { button: 'right' });
  assert.equal(await o.page.isVisible('#size-menu'), true);
  assert.deepEqual([await o.page.inputValue('#custom-width'), await o.page.inputValue('#custom-height')], ['100', '80']);
  await o.page.mouse.move(20, 300);
  await followed(o.page);
  assert.equal(await o.page.textContent('#dimensions'), '100 × 80 px');
  await o.page.mouse.click(20, 300);
  await settle(o.page);
  assert.deepEqual(await sentRects(o), [rect(50, 50, 100, 80)]);
  await o.close();
});

test('a preset sizes the frame around its centre; the next movement spans from the start again', async () => {
  const o = await open({ width: 1000, height: 800 });
  await o.page.mouse.click(300, 300);
  await o.page.mouse.move(500, 500);
  await o.page.mouse.click(500, 500, { button: 'right' });
  await o.page.click('[data-size="440x440"]');
  await o.page.waitForSelector('#size-menu', { state: 'hidden' });
  assert.equal(await o.page.textContent('#dimensions'), '440 × 440 px');
  assert.deepEqual(await o.page.$eval('#selection', (s) => [s.style.left, s.style.top]), ['180px', '180px']);
  assert.deepEqual(await o.calls('update_selection_size'),
    [{ command: 'update_selection_size', args: { width: 440, height: 440 } }]);
  await o.page.mouse.move(350, 320);
  await followed(o.page);
  assert.equal(await o.page.textContent('#dimensions'), '50 × 20 px');
  await o.page.mouse.click(350, 320);
  await settle(o.page);
  assert.deepEqual(await sentRects(o), [rect(300, 300, 50, 20)]);
  await o.close();
});

test('Escape with the popover open closes the overlay', async () => {
  const o = await open();
  await o.page.mouse.click(50, 50);
  await o.page.mouse.move(150, 130);
  await o.page.mouse.click(150, 130, { button: 'right' });
  await o.page.keyboard.press('Escape');
  await settle(o.page);
  assert.deepEqual((await o.calls()).map((c) => c.command), ['get_capture', 'reopen_main', 'close_window']);
  await o.close();
});

// Until the backend answers, the workspace draws under this window in the same web process:
// the frame neither follows the pointer nor repaints for its pulse, which is held where it
// stands. A refusal lets it run on in step and follow again.
test('a sent region holds the frame still until it is answered', async () => {
  const o = await open({ holdRegion: true });
  const pulse = () => o.page.evaluate(async () => {
    const a = document.getAnimations().find((x) => x.animationName === 'frame-pulse');
    if (!a) return null;
    await a.ready;
    return { state: a.playState, start: a.startTime };
  });
  const shown = () => o.page.evaluate(() => [
    document.querySelector('#dimensions').textContent,
    document.querySelector('#guide-y').style.left,
  ]);
  await o.page.mouse.click(50, 50);
  const running = await pulse();
  await o.page.mouse.move(150, 130);
  await followed(o.page);
  await o.page.mouse.click(150, 130);
  await settle(o.page);
  assert.deepEqual(await sentRects(o), [rect(50, 50, 100, 80)]);
  assert.equal((await pulse())?.state, 'paused');
  await o.page.mouse.move(250, 250);
  await followed(o.page);
  assert.deepEqual(await shown(), ['100 × 80 px', '150px']);

  await o.page.evaluate(() => window.__answerRegion('Preview is locked'));
  await o.page.waitForSelector('#toast.visible.error');
  const after = await pulse();
  assert.equal(after.state, 'running');
  assert.ok(Math.abs(after.start - running.start) < 1, `${after.start} vs ${running.start}`);
  await o.page.mouse.move(260, 240);
  await followed(o.page);
  assert.deepEqual(await shown(), ['210 × 190 px', '260px']);
  await o.close();
});

// A second press where the drawn frame already reaches sends it without drawing the frozen
// pixels under it again (at 4K that repaint holds up the workspace); a press elsewhere draws
// the frame to it. The presses are dispatched, so that no pointer move comes before them.
const secondPresses = [
  ['where the frame already reaches', [150, 130], rect(50, 50, 100, 80), 0],
  ['where the frame was not yet drawn', [210, 180], rect(50, 50, 160, 130), 1],
];

for (const [name, [x, y], want, draws] of secondPresses) {
  test(`a second press ${name} draws the frame ${draws} times`, async () => {
    const o = await open();
    await o.page.mouse.click(50, 50);
    await o.page.mouse.move(150, 130);
    await followed(o.page);
    await o.page.evaluate(() => {
      const ctx = document.querySelector('#frame-view').getContext('2d');
      const draw = ctx.drawImage;
      window.__frameDraws = 0;
      ctx.drawImage = function counted(...args) {
        window.__frameDraws += 1;
        return draw.apply(this, args);
      };
    });
    await o.page.evaluate(([cx, cy]) => {
      window.dispatchEvent(new MouseEvent('mousedown', { clientX: cx, clientY: cy, button: 0, detail: 1 }));
    }, [x, y]);
    await settle(o.page);
    assert.deepEqual(await sentRects(o), [want]);
    assert.equal(await o.page.evaluate(() => window.__frameDraws), draws);
    assert.equal(await o.page.textContent('#dimensions'), `${want.width} × ${want.height} px`);
    await o.close();
  });
}
