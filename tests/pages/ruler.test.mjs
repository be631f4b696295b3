// Pixel ruler page: its two scales at several display scales and calibrations, orientation,
// the readout, the size memory, the right click, closing, languages and the silent failures.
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

// Runs in the page before its scripts: records what the scale canvas is asked to draw, in
// device pixels of the canvas bitmap. Each clearRect starts a new drawing.
function recordCanvas() {
  const log = [];
  window.canvasLog = log;
  window.canvasDraws = 0;
  const proto = CanvasRenderingContext2D.prototype;
  const at = (ctx, x, y) => {
    const m = ctx.getTransform();
    return [m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f];
  };
  let path = [];
  const wrap = (name, record) => {
    const original = proto[name];
    proto[name] = function (...args) {
      record(this, ...args);
      return original.apply(this, args);
    };
  };
  wrap('clearRect', () => {
    log.length = 0;
    window.canvasDraws += 1;
  });
  wrap('beginPath', () => {
    path = [];
  });
  wrap('moveTo', (ctx, x, y) => path.push(at(ctx, x, y)));
  wrap('lineTo', (ctx, x, y) => path.push(at(ctx, x, y)));
  wrap('stroke', (ctx) => {
    const m = ctx.getTransform();
    log.push({ kind: 'line', points: path.slice(), width: ctx.lineWidth * Math.hypot(m.a, m.b), ink: ctx.strokeStyle });
  });
  wrap('fillText', (ctx, text, x, y) => {
    const m = ctx.getTransform();
    const [px, py] = at(ctx, x, y);
    log.push({
      kind: 'text',
      text,
      x: px,
      y: py,
      ink: ctx.fillStyle,
      font: ctx.font,
      align: ctx.textAlign,
      baseline: ctx.textBaseline,
      // The text's own direction on the screen: along x, or turned to run downwards.
      downwards: Math.abs(m.a) < 1e-9 && m.b > 0,
    });
  });
}

const open = (options = {}) =>
  openPage(browser, server, 'ruler.html', {
    viewport: { width: 820, height: 126 },
    init: recordCanvas,
    ...options,
  });

async function drawing(page) {
  await page.waitForFunction(() => window.canvasDraws > 0 && window.canvasLog.length > 0);
  return page.evaluate(() => window.canvasLog);
}

const near = (a, b, tolerance = 0.01) => Math.abs(a - b) <= tolerance;
const round2 = (value) => Math.round(value * 100) / 100;

// One edge of a horizontal drawing, in CSS pixels: the ticks that start at that edge and the
// labels on its side of the middle.
function edgeOf(log, scale, height, edge) {
  const edgeY = edge === 'top' ? 0 : height * scale;
  const ticks = log
    .filter((entry) => entry.kind === 'line' && near(entry.points[0][0], entry.points[1][0]))
    .filter((entry) => near(entry.points[0][1], edgeY))
    .map((entry) => ({ x: entry.points[0][0] / scale, length: Math.abs(entry.points[1][1] - entry.points[0][1]) / scale }));
  const labels = log
    .filter((entry) => entry.kind === 'text' && (edge === 'top' ? entry.y < (height * scale) / 2 : entry.y > (height * scale) / 2))
    .map((entry) => ({ ...entry, x: entry.x / scale, y: entry.y / scale }));
  const lengths = [...new Set(ticks.map((tick) => round2(tick.length)))].sort((a, b) => b - a);
  return { ticks, labels, lengths };
}

test('scales: labels, ticks and label lines by unit, display scale, calibration and thickness', async (t) => {
  const cases = [
    {
      name: '2x, 96 ppi, 820 x 126, cm over px',
      scale: 2,
      size: [820, 126],
      settings: { ruler_ppi: 96, ruler_top_unit: 'cm', ruler_bottom_unit: 'px' },
      top: { labels: ['0', '1', '43'], count: 44, at: [5, 18.9, 812.6], baseline: 30, lengths: [21, 14, 7], step: 1.89 },
      bottom: { labels: ['0 px', '100 px', '1600 px'], count: 17, at: [18, 50, 800], baseline: 96, lengths: [24, 17, 10], step: 5 },
    },
    {
      name: '1x, thinner than 90: compact, px on both edges',
      scale: 1,
      size: [820, 64],
      settings: { ruler_top_unit: 'px', ruler_bottom_unit: 'px' },
      top: { labels: ['0 px', '100 px', '800 px'], count: 9, at: [18, 100, 800], baseline: 20, lengths: [17, 12, 7], step: 10 },
      bottom: { labels: ['0 px', '100 px', '800 px'], count: 9, at: [18, 100, 800], baseline: 44, lengths: [17, 12, 7], step: 10 },
    },
    {
      name: '1.5x, 254 ppi, thickness 90 is not compact, empty units take cm over px',
      scale: 1.5,
      size: [610, 90],
      settings: { ruler_ppi: 254, ruler_top_unit: '', ruler_bottom_unit: '' },
      top: { labels: ['0', '1', '9'], count: 10, at: [5, 66.67, 600], baseline: 30, lengths: [21, 14, 7], step: 6.67 },
      bottom: { labels: ['0 px', '100 px', '900 px'], count: 10, at: [18, 66.67, 600], baseline: 60, lengths: [24, 17, 10], step: 6.67 },
    },
    {
      name: '1x, 40 ppi, any unit but px draws centimetres',
      scale: 1,
      size: [500, 126],
      settings: { ruler_ppi: 40, ruler_top_unit: 'in', ruler_bottom_unit: 'cm' },
      top: { labels: ['0', '1', '31'], count: 32, at: [5, 15.75, 488.19], baseline: 30, lengths: [21, 14, 7], step: 1.57 },
      bottom: { labels: ['0', '1', '31'], count: 32, at: [5, 15.75, 488.19], baseline: 96, lengths: [21, 14, 7], step: 1.57 },
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const [width, height] = c.size;
      const page = await open({ scale: c.scale, viewport: { width, height }, settings: c.settings });
      const log = await drawing(page);
      const bitmap = await page.$eval('#scale', (el) => [el.width, el.height]);
      assert.deepEqual(bitmap, [Math.round(width * c.scale), Math.round(height * c.scale)]);
      for (const side of ['top', 'bottom']) {
        const want = c[side];
        const got = edgeOf(log, c.scale, height, side);
        const texts = got.labels.map((label) => label.text);
        assert.equal(texts.length, want.count, `${side}: ${texts.join(',')}`);
        assert.deepEqual([texts[0], texts[1], texts.at(-1)], want.labels, side);
        const at = [got.labels[0], got.labels[1], got.labels.at(-1)].map((label) => round2(label.x));
        for (let i = 0; i < 3; i += 1) assert.ok(near(at[i], want.at[i], 0.02), `${side} label ${i} at ${at[i]}`);
        for (const label of got.labels) {
          assert.ok(near(label.y, want.baseline), `${side} baseline ${label.y}`);
          assert.equal(label.align, 'center');
          assert.equal(label.baseline, 'alphabetic');
          assert.match(label.font, /^8px Inter/);
          assert.equal(label.downwards, false);
        }
        assert.deepEqual(got.lengths, want.lengths, side);
        assert.ok(near(got.ticks[1].x - got.ticks[0].x, want.step, 0.01), `${side} step ${got.ticks[1].x - got.ticks[0].x}`);
        // Every long tick carries a label (the first label moves off the edge).
        const long = got.ticks.filter((tick) => near(tick.length, want.lengths[0]));
        assert.equal(long.length, want.count, side);
        for (let i = 1; i < long.length; i += 1) assert.ok(near(long[i].x - 0.5 / c.scale, got.labels[i].x, 0.001), side);
      }
      // Every line is one device pixel wide.
      assert.ok(log.filter((entry) => entry.kind === 'line').every((entry) => near(entry.width, 1, 1e-6)));
      await closePage(page);
    });
  }
});

test('inks: pixel scale darker than the centimetre scale', async () => {
  const page = await open({ settings: { ruler_top_unit: 'px', ruler_bottom_unit: 'cm' } });
  const log = await drawing(page);
  const inks = (side) => new Set(edgeOf(log, 1, 126, side).labels.map((label) => label.ink));
  assert.deepEqual([...inks('top')], ['rgba(54, 46, 24, 0.74)']);
  assert.deepEqual([...inks('bottom')], ['rgba(54, 46, 24, 0.5)']);
  await closePage(page);
});

// Alpha of one row of device pixels of the scale canvas.
const canvasRow = (page, y) =>
  page.$eval(
    '#scale',
    (canvas, row) => Array.from(canvas.getContext('2d').getImageData(0, row, canvas.width, 1).data.filter((_, i) => i % 4 === 3)),
    y,
  );

test('lines fall on whole device pixels at every display scale', async (t) => {
  for (const scale of [1, 1.5, 2, 3]) {
    await t.test(`${scale}x`, async () => {
      const page = await open({ scale, viewport: { width: 700, height: 126 }, settings: { ruler_top_unit: 'px', ruler_bottom_unit: 'px' } });
      await drawing(page);
      const bitmapHeight = Math.round(126 * scale);
      // Three CSS pixels in from the bottom: only the ticks cross this row, one column each,
      // at every tenth device pixel, at full ink.
      const row = await canvasRow(page, bitmapHeight - Math.round(3 * scale));
      const inked = row.flatMap((alpha, x) => (alpha > 0 ? [x] : []));
      const expected = Array.from({ length: Math.floor((700 * scale) / 10) + 1 }, (_, i) => i * 10).filter((x) => x < row.length);
      assert.deepEqual(inked, expected);
      assert.ok(inked.every((x) => row[x] >= 185), 'a tick column is not fully inked');
      // The edge lines fill the outermost rows and leave the rows beside them to the ticks.
      // (The rasteriser leaves a few antialiasing seams in a long line at fractional scales.)
      for (const [edge, inner] of [[0, 1], [bitmapHeight - 1, bitmapHeight - 2]]) {
        assert.ok((await canvasRow(page, edge)).every((alpha) => alpha >= 140), `row ${edge}`);
        const beside = (await canvasRow(page, inner)).flatMap((alpha, x) => (alpha > 0 ? [x] : []));
        assert.deepEqual(beside, expected, `row ${inner}`);
      }
      await closePage(page);
    });
  }
});

test('vertical ruler: first unit along the left edge, second along the right, both counting from the top', async () => {
  const page = await open({
    viewport: { width: 126, height: 820 },
    scale: 2,
    settings: { ruler_horizontal: false, ruler_top_unit: 'cm', ruler_bottom_unit: 'px' },
  });
  const log = await drawing(page);
  assert.equal(await page.evaluate(() => document.body.classList.contains('vertical')), true);
  const texts = log.filter((entry) => entry.kind === 'text').map((entry) => ({ ...entry, x: entry.x / 2, y: entry.y / 2 }));
  assert.ok(texts.every((entry) => entry.downwards), 'labels must read from top to bottom');
  const left = texts.filter((entry) => entry.x < 63);
  const right = texts.filter((entry) => entry.x > 63);
  assert.deepEqual([left[0].text, left[1].text, left.at(-1).text, left.length], ['0', '1', '43', 44]);
  assert.deepEqual([right[0].text, right[1].text, right.at(-1).text, right.length], ['0 px', '100 px', '1600 px', 17]);
  assert.ok(left.every((entry) => near(entry.x, 30)) && right.every((entry) => near(entry.x, 96)));
  assert.deepEqual([right[0].y, right[1].y, right[2].y].map(round2), [18, 50, 100]);
  assert.deepEqual([round2(left[0].y), round2(left[1].y)], [5, 18.9]);
  // Ticks: centimetres start at the left edge, pixels at the right; both run down the window.
  const ticks = log.filter((entry) => entry.kind === 'line' && near(entry.points[0][1], entry.points[1][1]));
  const fromLeft = ticks.filter((entry) => near(entry.points[0][0], 0));
  const fromRight = ticks.filter((entry) => near(entry.points[0][0], 252));
  assert.deepEqual([fromLeft.length, fromRight.length], [434, 165]);
  assert.deepEqual([...new Set(fromRight.map((entry) => round2((entry.points[0][0] - entry.points[1][0]) / 2)))], [24, 10, 17]);
  assert.deepEqual(fromRight.slice(0, 3).map((entry) => entry.points[0][1]), [0.5, 10.5, 20.5]);
  await closePage(page);
});

test('orientation class follows ruler_horizontal', async (t) => {
  for (const horizontal of [true, false]) {
    await t.test(String(horizontal), async () => {
      const page = await open({ settings: { ruler_horizontal: horizontal } });
      await drawing(page);
      assert.equal(await page.evaluate(() => document.body.classList.contains('vertical')), !horizontal);
      await closePage(page);
    });
  }
});

const readout = (page) =>
  page.$eval('#measure-readout', (el) => {
    const box = el.getBoundingClientRect();
    return {
      hidden: el.hidden || getComputedStyle(el).display === 'none',
      pixels: el.querySelector('strong').textContent,
      centimetres: el.querySelector('span').textContent,
      x: Math.round((box.left + box.right) / 2),
      y: Math.round((box.top + box.bottom) / 2),
      transform: getComputedStyle(el).transform,
    };
  });

test('readout: distance in device pixels and centimetres, held 52 from the ends', async (t) => {
  const cases = [
    { name: 'start', scale: 1, ppi: 96, size: [820, 126], point: [10, 40], want: ['10 px', '0.26 cm', 52, 63] },
    { name: 'middle', scale: 1, ppi: 96, size: [820, 126], point: [300, 100], want: ['300 px', '7.94 cm', 300, 63] },
    { name: 'end', scale: 1, ppi: 96, size: [820, 126], point: [815, 5], want: ['815 px', '21.56 cm', 768, 63] },
    { name: 'double scale counts device pixels', scale: 2, ppi: 96, size: [820, 126], point: [300, 60], want: ['600 px', '15.88 cm', 300, 63] },
    { name: 'calibration', scale: 1, ppi: 120, size: [820, 126], point: [300, 60], want: ['300 px', '6.35 cm', 300, 63] },
    { name: 'narrower than 104: 52 wins', scale: 1, ppi: 96, size: [90, 60], point: [80, 30], want: ['80 px', '2.12 cm', 52, 30] },
    { name: 'vertical counts down', scale: 1, ppi: 96, size: [126, 820], vertical: true, point: [20, 400], want: ['400 px', '10.58 cm', 63, 400] },
    { name: 'vertical end', scale: 1.5, ppi: 96, size: [126, 820], vertical: true, point: [100, 810], want: ['1215 px', '32.15 cm', 63, 768] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const [width, height] = c.size;
      const page = await open({
        scale: c.scale,
        viewport: { width, height },
        settings: { ruler_ppi: c.ppi, ruler_horizontal: !c.vertical },
      });
      await drawing(page);
      assert.equal((await readout(page)).hidden, true, 'shown before the pointer moved');
      await page.mouse.move(...c.point);
      const shown = await readout(page);
      assert.equal(shown.hidden, false);
      assert.deepEqual([shown.pixels, shown.centimetres, shown.x, shown.y], c.want);
      // Turned a quarter clockwise on a vertical ruler.
      assert.equal(shown.transform.startsWith('matrix(6.12323e-17, 1, -1, 6.12323e-17') || shown.transform.startsWith('matrix(0, 1, -1, 0'), c.vertical === true, shown.transform);
      await closePage(page);
    });
  }
});

test('readout never counts below 0 px and hides when the pointer leaves', async () => {
  const page = await open();
  await drawing(page);
  await page.evaluate(() => window.dispatchEvent(new PointerEvent('pointermove', { clientX: -7, clientY: 30 })));
  assert.deepEqual(((r) => [r.pixels, r.centimetres, r.x])(await readout(page)), ['0 px', '0.00 cm', 52]);
  await page.mouse.move(200, 60);
  assert.equal((await readout(page)).hidden, false);
  await page.evaluate(() => document.documentElement.dispatchEvent(new MouseEvent('mouseleave')));
  assert.equal((await readout(page)).hidden, true);
  await closePage(page);
});

test('readout look: at least 92 wide, 28 high, equal-width figures, no pointer events', async () => {
  const page = await open();
  await drawing(page);
  await page.mouse.move(400, 60);
  const look = await page.$eval('#measure-readout', (el) => {
    const style = getComputedStyle(el);
    const box = el.getBoundingClientRect();
    return [box.width >= 92, box.height, style.fontVariantNumeric, style.pointerEvents, style.backgroundColor, style.color];
  });
  assert.deepEqual(look, [true, 28, 'tabular-nums', 'none', 'rgba(29, 31, 34, 0.94)', 'rgb(245, 245, 241)']);
  // The readout lets presses through to the scale beneath it.
  assert.equal(await page.evaluate(() => document.elementFromPoint(400, 60).id), 'scale');
  await closePage(page);
});

test('a burst of size changes redraws at once and remembers the final size once, 220 ms later', async () => {
  const page = await open({ clock: Date.UTC(2026, 11, 16, 9) });
  await drawing(page);
  const draws = await page.evaluate(() => window.canvasDraws);
  await page.setViewportSize({ width: 900, height: 100 });
  await page.waitForFunction(() => document.querySelector('#scale').width === 900);
  await page.clock.runFor(150);
  await page.setViewportSize({ width: 1000, height: 110 });
  await page.waitForFunction(() => document.querySelector('#scale').width === 1000);
  assert.ok((await page.evaluate(() => window.canvasDraws)) >= draws + 2);
  await page.clock.runFor(150);
  await page.setViewportSize({ width: 960, height: 120 });
  await page.waitForFunction(() => document.querySelector('#scale').height === 120);
  await page.clock.runFor(219);
  assert.deepEqual(await commandNames(page), ['get_settings']);
  await page.clock.runFor(1);
  assert.deepEqual(await callsOf(page, 'remember_ruler_size'), [{ width: 960, height: 120 }]);
  // The answer is stored, but the page does not draw for it.
  const afterResize = await page.evaluate(() => window.canvasDraws);
  await page.clock.runFor(500);
  assert.equal(await page.evaluate(() => window.canvasDraws), afterResize);
  assert.deepEqual(await commandNames(page), ['get_settings', 'remember_ruler_size']);
  await closePage(page);
});

test('right click opens the card at its CSS position, also before the settings arrive', async (t) => {
  const cases = [
    { name: 'settings held back', hold: ['get_settings'], scale: 1, point: [123, 45] },
    { name: 'double scale sends CSS pixels', scale: 2, point: [600, 80] },
    { name: 'a refusal changes nothing', scale: 1, point: [10, 10], fail: { show_ruler_settings: 'Ruler is missing' } },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await open({ hold: c.hold, scale: c.scale, fail: c.fail });
      if (!c.hold) await drawing(page);
      await page.mouse.move(...c.point);
      const before = await page.evaluate(() => document.body.innerHTML);
      // The listener is in place before the click: a listener added later would wait forever.
      await page.evaluate(() => window.addEventListener('contextmenu', (event) => {
        setTimeout(() => { window.menuRefused = event.defaultPrevented; });
      }, { once: true }));
      await page.mouse.click(...c.point, { button: 'right' });
      await page.waitForFunction(() => window.menuRefused !== undefined, null, { timeout: 10000 });
      assert.equal(await page.evaluate(() => window.menuRefused), true, 'the system menu was not refused');
      assert.deepEqual(await callsOf(page, 'show_ruler_settings'), [{ x: c.point[0], y: c.point[1] }]);
      await page.waitForTimeout(50);
      assert.equal(await page.evaluate(() => document.body.innerHTML), before);
      await closePage(page);
    });
  }
});

test('close button and Escape ask for the main window, then close the ruler', async (t) => {
  const cases = [
    { name: 'close button', act: (page) => page.click('#close') },
    { name: 'Escape', act: (page) => page.keyboard.press('Escape') },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await open({ hold: ['reopen_main'] });
      await drawing(page);
      await page.evaluate(() => {
        window.clicksBeneath = 0;
        document.querySelector('#ruler').addEventListener('click', () => (window.clicksBeneath += 1));
      });
      await c.act(page);
      await callsOf(page, 'reopen_main');
      await page.waitForTimeout(50);
      assert.deepEqual(await commandNames(page), ['get_settings', 'reopen_main'], 'closed before the main window answered');
      await page.evaluate(() => window.standIn.release('reopen_main', { value: null }));
      assert.deepEqual(await callsOf(page, 'close_window'), [{ label: 'ruler' }]);
      assert.equal(await page.evaluate(() => window.clicksBeneath), 0, 'the click reached the elements beneath');
      await closePage(page);
    });
  }
  await t.test('a refused reopen_main keeps the ruler open and shows nothing', async () => {
    const page = await open({ fail: { reopen_main: 'Main window is missing' } });
    await drawing(page);
    const before = await page.evaluate(() => document.body.innerText);
    await page.keyboard.press('Escape');
    await callsOf(page, 'reopen_main');
    await page.waitForTimeout(100);
    assert.deepEqual(await commandNames(page), ['get_settings', 'reopen_main']);
    assert.equal(await page.evaluate(() => document.body.innerText), before);
    await closePage(page);
  });
});

test('language: the document follows it, the ruler texts stay the same in both', async (t) => {
  for (const language of ['en', 'nl', 'NL']) {
    await t.test(language, async () => {
      const page = await open({ settings: { language } });
      await drawing(page);
      assert.equal(await page.getAttribute('html', 'lang'), language === 'nl' ? 'nl' : 'en');
      assert.equal(await page.title(), '(Tess)vane Pixel Ruler');
      assert.deepEqual(
        await page.evaluate(() => [
          document.querySelector('.ruler-brand').textContent.replace(/\s+/g, ' ').trim(),
          document.querySelector('.ruler-brand b').textContent,
          document.querySelector('.ruler-grip').title,
          document.querySelector('#close').getAttribute('aria-label'),
          document.querySelector('#close').textContent,
        ]),
        ['TESSVANE PIXEL RULER', 'PIXEL RULER', 'Slepen', 'Lineaal sluiten', '×'],
      );
      await closePage(page);
    });
  }
});

test('failed get_settings: blank, no readout, but right click and closing still work', async () => {
  const page = await open({ fail: { get_settings: 'Settings are locked' } });
  await callsOf(page, 'get_settings');
  await page.waitForTimeout(100);
  assert.equal(await page.getAttribute('html', 'lang'), 'nl');
  assert.equal(await page.evaluate(() => window.canvasDraws), 0);
  await page.mouse.move(300, 60);
  assert.equal((await readout(page)).hidden, true);
  // A resize is still remembered, but its answer does not start the drawing.
  await page.setViewportSize({ width: 900, height: 100 });
  assert.deepEqual(await callsOf(page, 'remember_ruler_size'), [{ width: 900, height: 100 }]);
  await page.waitForTimeout(50);
  await page.setViewportSize({ width: 910, height: 100 });
  await callsOf(page, 'remember_ruler_size', 2);
  assert.equal(await page.evaluate(() => window.canvasDraws), 0);
  await page.mouse.click(50, 50, { button: 'right' });
  assert.deepEqual(await callsOf(page, 'show_ruler_settings'), [{ x: 50, y: 50 }]);
  await page.click('#close');
  assert.deepEqual(await callsOf(page, 'close_window'), [{ label: 'ruler' }]);
  await closePage(page);
});

test('a calibration outside 40 to 400 in the file is drawn at the nearest limit, never forever', async (t) => {
  // 820 CSS pixels hold 52 cm at 40 ppi, 5 at 400 and 21 at the default 96.
  for (const [ppi, last] of [[0, '52'], [4000, '5'], ['x', '21']]) {
    await t.test(String(ppi), async () => {
      const page = await open({ settings: { ruler_ppi: ppi, ruler_top_unit: 'cm', ruler_bottom_unit: 'cm' } });
      const log = await drawing(page);
      assert.equal(edgeOf(log, 1, 126, 'top').labels.at(-1).text, last);
      await closePage(page);
    });
  }
});

// Which element a press at a point lands on, and whether it starts a window drag there.
const pressTarget = (page, x, y) =>
  page.evaluate(([px, py]) => {
    const el = document.elementFromPoint(px, py);
    return { name: el.id || el.className, drags: el.hasAttribute('data-drag-region') };
  }, [x, y]);

test('drag areas: the scales and the grip move the window; brand and grip only on long rulers', async (t) => {
  const cases = [
    { name: 'long ruler', size: [820, 126], chrome: true, presses: [[[400, 20], 'scale'], [[205, 63], 'ruler-grip'], [[30, 63], 'scale']] },
    { name: '300 wide', size: [300, 126], chrome: false, presses: [[[75, 63], 'scale'], [[30, 63], 'scale']] },
    { name: '601 wide', size: [601, 126], chrome: true, presses: [[[150, 63], 'ruler-grip']] },
    { name: '600 wide', size: [600, 126], chrome: false, presses: [[[150, 63], 'scale']] },
    { name: 'vertical', size: [126, 820], vertical: true, chrome: false, presses: [[[63, 400], 'scale']] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const [width, height] = c.size;
      const page = await open({ viewport: { width, height }, settings: { ruler_horizontal: !c.vertical } });
      await drawing(page);
      assert.equal(await page.isVisible('.ruler-brand'), c.chrome);
      assert.equal(await page.isVisible('.ruler-grip'), c.chrome);
      for (const [[x, y], name] of c.presses) assert.deepEqual(await pressTarget(page, x, y), { name, drags: true }, `${x},${y}`);
      // The close button never starts a drag.
      assert.deepEqual(await pressTarget(page, width - 22, 22), { name: 'close', drags: false });
      await closePage(page);
    });
  }
});

test('grip: six dots, three by two, centred at a quarter of the width', async () => {
  const page = await open();
  await drawing(page);
  const grip = await page.$eval('.ruler-grip', (el) => {
    const box = el.getBoundingClientRect();
    const dots = [...el.children].map((dot) => dot.getBoundingClientRect());
    return {
      centre: [(box.left + box.right) / 2, (box.top + box.bottom) / 2],
      columns: new Set(dots.map((dot) => dot.left)).size,
      rows: new Set(dots.map((dot) => dot.top)).size,
      dot: [dots[0].width, dots[0].height, dots[1].left - dots[0].right],
      cursor: getComputedStyle(el).cursor,
    };
  });
  assert.deepEqual(grip, { centre: [205, 63], columns: 3, rows: 2, dot: [3, 3, 3], cursor: 'move' });
  await closePage(page);
});
