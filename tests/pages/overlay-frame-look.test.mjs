// What the region frame shows on screen: the frozen pixels inside it as they are, the screen
// around it dimmed, and the border pulsing between two strengths of red.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startOverlayServer, coordinatePixel, followed } from './overlay-harness.mjs';

let overlay;
before(async () => {
  overlay = await startOverlayServer();
});
after(() => overlay.close());

const DIM = [8, 9, 10];
const blend = (top, alpha, under) => top.map((c, i) => c * alpha + under[i] * (1 - alpha));

// The pulse as the page runs it: the border's layer between .66 and full strength.
async function pulse(page) {
  return page.evaluate(() => {
    const a = document.getAnimations().find((x) => x.animationName === 'frame-pulse');
    if (!a) return null;
    const t = a.effect.getTiming();
    const frames = a.effect.getKeyframes();
    return {
      target: `${a.effect.target.id}${a.effect.pseudoElement}`,
      opacity: frames.map((k) => Number(k.opacity)),
      timing: [t.duration, t.iterations, t.direction, frames[0].easing],
    };
  });
}

// The page as drawn, in device pixels, with the border's layer held at `opacity`. Held by a
// style rule: a paused composited animation does not always reach Chromium's screenshot.
async function shot(page, opacity) {
  await page.evaluate((o) => {
    let rule = document.getElementById('pulse-held');
    if (!rule) {
      rule = document.createElement('style');
      rule.id = 'pulse-held';
      document.head.append(rule);
    }
    rule.textContent = `#selection::before { animation: none !important; opacity: ${o} !important; }`;
  }, opacity);
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  const png = (await page.screenshot()).toString('base64');
  return page.evaluate(async (data) => {
    const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${data}`)).blob());
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const ctx = canvas.getContext('2d');
    ctx.drawImage(bitmap, 0, 0);
    return { width: bitmap.width, data: [...ctx.getImageData(0, 0, bitmap.width, bitmap.height).data] };
  }, png);
}

function pixel(s, x, y) {
  const at = (Math.round(y) * s.width + Math.round(x)) * 4;
  return s.data.slice(at, at + 3);
}

function near(got, want, tolerance, what) {
  const off = Math.max(...got.map((c, i) => Math.abs(c - want[i])));
  assert.ok(off <= tolerance, `${what}: ${got} is not ${want.map(Math.round)}`);
}

// name, overlay options, a gesture before looking
const cases = [
  ['one image pixel a CSS pixel', { selection: [200, 120] }, null],
  ['two device pixels a CSS pixel', { width: 800, height: 600, viewport: [400, 300], scale: 2, selection: [300, 200] }, null],
  ['an image stretched to fractional edges', { width: 200, height: 150, viewport: [300, 225], selection: [61, 47] }, null],
  ['after the frame was dragged', { selection: [200, 120] }, [[200, 150], [233, 171]]],
];

for (const [name, options, gesture] of cases) {
  test(`the frame shows the frozen pixels, the dimmed screen and the pulse: ${name}`, async () => {
    const o = await overlay.open({ width: 400, height: 300, ...options });
    const scale = options.scale || 1;
    if (gesture) {
      await o.page.mouse.move(...gesture[0]);
      await o.page.mouse.down();
      await o.page.mouse.move(...gesture[1], { steps: 3 });
      await o.page.mouse.up();
    }
    const frame = await o.page.$eval('#selection', (el) => {
      const r = el.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    });
    // The image pixel under a client point.
    const image = (x, y) => o.page.evaluate(([cx, cy]) => {
      const p = sourcePoint(cx, cy);
      return [Math.floor(p.x), Math.floor(p.y)];
    }, [x, y]);
    const inside = [(frame.left + frame.right) / 2 + 7, (frame.top + frame.bottom) / 2 + 5];
    const outside = [frame.right + 30, frame.top + 10];
    const stretched = options.viewport && options.viewport[0] * scale !== options.width;
    // A stretched image is smoothed by the browser; neighbouring pixels differ by a level or two.
    const tolerance = stretched ? 4 : 1;

    assert.deepEqual(await pulse(o.page), {
      target: 'selection::before', opacity: [0.66, 1], timing: [800, Infinity, 'alternate', 'ease-in-out'],
    });
    const strong = await shot(o.page, 1);
    near(pixel(strong, inside[0] * scale, inside[1] * scale),
      coordinatePixel(...(await image(...inside))), tolerance, 'inside the frame');
    near(pixel(strong, outside[0] * scale, outside[1] * scale),
      blend(DIM, 0.57, coordinatePixel(...(await image(...outside)))), tolerance + 1, 'outside the frame');

    // Along the top edge's border, where a dash stands: red at the pulse's strong end, and at
    // its weak end .66 of that red over the undimmed pixels.
    const weak = await shot(o.page, 0.66);
    const row = (frame.top + 1) * scale;
    let checked = 0;
    for (let x = (frame.left + 12) * scale; x < (frame.right - 12) * scale && checked < 4; x += 1) {
      const under = coordinatePixel(...(await image(x / scale, row / scale)));
      const dash = pixel(strong, x, row);
      if (dash[0] < 200 || dash[1] > 90) continue;
      near(pixel(weak, x, row), blend(dash, 0.66, under), tolerance + 2, `border at ${x}`);
      checked += 1;
    }
    assert.equal(checked, 4, 'no dashes on the top edge');
    assert.deepEqual(o.errors, []);
    await o.close();
  });
}

// While the pointer moves, the pulse is held (its repaints would join the frame to whatever
// else the movement redraws) and, once the pointer rests, runs on in step, as if it had never
// stopped. A frame that a drag redraws on every frame pulses on meanwhile.
// name, overlay options, what is pressed before the movement, whether the button stays down
const moving = [
  ['the two-click tool after its start point', { mode: 'variable', width: 400, height: 400 }, [50, 50], false],
  ['the fixed frame, the pointer passing over the screen', { selection: [200, 120] }, null, false],
  ['the fixed frame being dragged', { selection: [200, 120] }, [200, 150], true],
];

for (const [name, options, press, held] of moving) {
  test(`the frame's pulse while the pointer moves, and in step after: ${name}`, async () => {
    const o = await overlay.open({ width: 400, height: 300, ...options });
    if (press) {
      await o.page.mouse.move(...press);
      await o.page.mouse.down();
      if (!held) await o.page.mouse.up();
    }
    const pulse = () => o.page.evaluate(async () => {
      const a = document.getAnimations().find((x) => x.animationName === 'frame-pulse');
      await a.ready;
      return { state: a.playState, start: a.startTime };
    });
    // The press's own movement drawn, the pulse runs.
    await followed(o.page);
    const first = await pulse();
    assert.equal(first.state, 'running');
    // The pulse's state on each frame that drew a movement, read after the page drew it: a
    // listener added after the page's asks for its frame after the page's own.
    await o.page.evaluate(() => {
      window.pulseStates = [];
      window.addEventListener('mousemove', () => requestAnimationFrame(() => window.pulseStates.push(
        document.getAnimations().find((x) => x.animationName === 'frame-pulse').playState)));
    });
    for (let i = 1; i <= 6; i += 1) await o.page.mouse.move(210 + 9 * i, 160 + 7 * i);
    // The last movement drawn (one image pixel a CSS pixel here), then the frames after it.
    await o.page.waitForFunction(() => document.querySelector('#magnifier-position').textContent.endsWith(' · 264, 202'));
    await followed(o.page);
    const states = await o.page.evaluate(() => window.pulseStates);
    assert.ok(states.length >= 1, 'no frame drew a movement');
    assert.deepEqual(states, states.map(() => (held ? 'running' : 'paused')));
    const after = await pulse();
    assert.equal(after.state, 'running');
    assert.ok(Math.abs(after.start - first.start) < 1, `${after.start} vs ${first.start}`);
    if (held) await o.page.mouse.up();
    assert.deepEqual(o.errors, []);
    await o.close();
  });
}
