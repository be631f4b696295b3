// The shared style sheet loads whole in Chromium: tokens resolve and the toast's two states differ.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, serve } from './browser.mjs';

const fixture = `<!doctype html>
<html><head><meta charset="utf-8"><link rel="stylesheet" href="shared.css"></head>
<body>
  <div class="window-shell">
    <header class="titlebar"><div class="wordmark"><span class="mark"></span>(TESS)VANE</div>
      <div class="window-actions"><button class="window-button danger">x</button></div></header>
    <button class="primary-button">Save</button><button class="secondary-button">Copy</button>
  </div>
  <div id="toast" class="toast">hello</div>
</body></html>`;

let browser;
let server;
let page;

before(async () => {
  browser = await launch();
  server = await serve({ '/fixture.html': ['text/html; charset=utf-8', fixture] });
  page = await browser.newPage({ viewport: { width: 460, height: 700 } });
  await page.goto(server.base + 'fixture.html');
});

after(async () => {
  await browser?.close();
  await server?.close();
});

test('design tokens on the root', async () => {
  const tokens = await page.evaluate(() => {
    const s = getComputedStyle(document.documentElement);
    return Object.fromEntries(
      ['--ink', '--muted', '--accent', '--accent-ink', '--danger', '--success', '--line'].map(
        (n) => [n, s.getPropertyValue(n).trim()],
      ),
    );
  });
  assert.deepEqual(tokens, {
    '--ink': '#f4f4f1',
    '--muted': '#9b9da2',
    '--accent': '#f1d06c',
    '--accent-ink': '#211d11',
    '--danger': '#ef897e',
    '--success': '#89d2ad',
    '--line': 'rgba(255, 255, 255, 0.09)',
  });
});

test('shared parts take their sizes and colours', async () => {
  const got = await page.evaluate(() => {
    const style = (sel, pseudo) => getComputedStyle(document.querySelector(sel), pseudo);
    const mark = style('.mark');
    const dot = style('.mark', '::after');
    return {
      bodyColour: style('body').color,
      userSelect: style('body').userSelect,
      boxSizing: style('.titlebar').boxSizing,
      titlebar: [style('.titlebar').height, style('.titlebar').paddingLeft],
      mark: [mark.width, mark.borderTopColor, mark.borderTopStyle],
      dot: [dot.backgroundColor, dot.borderTopLeftRadius],
      primary: [style('.primary-button').backgroundColor, style('.primary-button').minHeight],
      windowButton: style('.window-button').width,
    };
  });
  assert.deepEqual(got, {
    bodyColour: 'rgb(244, 244, 241)',
    userSelect: 'none',
    boxSizing: 'border-box',
    titlebar: ['52px', '18px'],
    mark: ['25px', 'rgb(255, 58, 52)', 'solid'],
    dot: ['rgb(241, 208, 108)', '50%'],
    primary: ['rgb(241, 208, 108)', '42px'],
    windowButton: '34px',
  });
});

test('toast is hidden and ignores the pointer until it is visible', async () => {
  const state = () =>
    page.evaluate(() => {
      const s = getComputedStyle(document.getElementById('toast'));
      return [s.opacity, s.pointerEvents, s.zIndex, s.color];
    });
  assert.deepEqual(await state(), ['0', 'none', '1000', 'rgb(233, 233, 230)']);
  await page.evaluate(() => document.getElementById('toast').classList.add('visible', 'error'));
  await page.waitForFunction(
    () => getComputedStyle(document.getElementById('toast')).opacity === '1',
  );
  assert.deepEqual(await state(), ['1', 'auto', '1000', 'rgb(255, 210, 206)']);
});
