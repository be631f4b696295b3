// I18N.apply / I18N.t in headless Chromium, on a small page that marks texts with data-i18n.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, serve } from './browser.mjs';

const fixture = `<!doctype html>
<html lang="nl"><head><meta charset="utf-8"><script src="i18n.js"></script></head>
<body>
  <h1 id="heading" data-i18n="capture_tools">Built-in heading</h1>
  <button id="cancel" data-i18n="cancel"><svg class="icon"></svg><span>Cancel me</span></button>
  <p id="unknown" data-i18n="no_such_key">Built-in text</p>
  <p id="social" data-i18n="social_square">x</p>
  <p id="loading" data-i18n="preview_loading">Loading…</p>
  <p id="plain">Not translated</p>
</body></html>`;

let browser;
let server;

before(async () => {
  browser = await launch();
  server = await serve({ '/fixture.html': ['text/html; charset=utf-8', fixture] });
});

after(async () => {
  await browser?.close();
  await server?.close();
});

async function page() {
  const p = await browser.newPage();
  await p.goto(server.base + 'fixture.html');
  return p;
}

// Text content of each marked element plus the document language.
function snapshot(p) {
  return p.evaluate(() => ({
    lang: document.documentElement.getAttribute('lang'),
    heading: document.getElementById('heading').textContent,
    cancel: document.getElementById('cancel').textContent,
    cancelChildren: document.getElementById('cancel').children.length,
    unknown: document.getElementById('unknown').textContent,
    social: document.getElementById('social').textContent,
    loading: document.getElementById('loading').textContent,
    plain: document.getElementById('plain').textContent,
  }));
}

test('both tables hold the same 93 keys, every text non-empty', async () => {
  const p = await page();
  const { en, nl } = await p.evaluate(() => ({
    en: Object.entries(I18N.translations.en),
    nl: Object.entries(I18N.translations.nl),
  }));
  assert.equal(en.length, 93);
  assert.deepEqual(nl.map(([k]) => k).sort(), en.map(([k]) => k).sort());
  for (const [key, text] of [...en, ...nl]) {
    assert.match(key, /^[a-z]+(_[a-z]+)*$/);
    assert.equal(typeof text, 'string');
    assert.ok(text.length > 0, key);
  }
  await p.close();
});

test('apply sets texts, replaces child elements and sets the lang attribute', async () => {
  const p = await page();
  const before = await snapshot(p);
  assert.equal(before.lang, 'nl', 'the file language holds until a language is applied');
  assert.equal(before.heading, 'Built-in heading');
  assert.equal(before.cancelChildren, 2);

  assert.equal(await p.evaluate(() => I18N.apply('nl')), 'nl');
  assert.deepEqual(await snapshot(p), {
    lang: 'nl',
    heading: 'SCHERMTOOLS',
    cancel: 'Annuleren',
    cancelChildren: 0,
    unknown: 'no_such_key',
    social: 'Social square',
    loading: 'Voorbeeld laden…',
    plain: 'Not translated',
  });
  assert.equal(await p.evaluate(() => I18N.language()), 'nl');

  assert.equal(await p.evaluate(() => I18N.apply('en')), 'en');
  assert.deepEqual(await snapshot(p), {
    lang: 'en',
    heading: 'CAPTURE TOOLS',
    cancel: 'Cancel',
    cancelChildren: 0,
    unknown: 'no_such_key',
    social: 'Social square',
    loading: 'Loading preview…',
    plain: 'Not translated',
  });
  await p.close();
});

test('anything but exactly "nl" applies English', async () => {
  const p = await page();
  const results = await p.evaluate(() =>
    [['NL'], ['de'], [''], [], [undefined], [null], [' nl'], ['nl-NL'], [42]].map((args) => {
      I18N.apply('nl');
      const applied = I18N.apply(...args);
      return [
        applied,
        I18N.language(),
        document.documentElement.lang,
        document.getElementById('cancel').textContent,
      ];
    }),
  );
  for (const r of results) assert.deepEqual(r, ['en', 'en', 'en', 'Cancel']);
  await p.close();
});

test('t looks up the applied language, then English, then gives the key', async () => {
  const p = await page();
  const got = await p.evaluate(() => {
    const out = { beforeApply: [I18N.language(), I18N.t('copy'), I18N.t('region_end')] };
    I18N.apply('nl');
    out.dutch = ['copy', 'region_end', 'magnifier_hint', 'intro', 'pixels_per_inch'].map(I18N.t);
    // Unknown keys, including names that an ordinary object inherits.
    out.unknown = ['nope', 'Copy', '', 'constructor', 'toString', '__proto__', 'hasOwnProperty'].map(
      I18N.t,
    );
    // A Dutch text that is missing or empty falls back to the English one.
    delete I18N.translations.nl.copy;
    I18N.translations.nl.cancel = '';
    out.fallback = [I18N.t('copy'), I18N.t('cancel')];
    // Missing from both tables: the key itself.
    delete I18N.translations.en.copy;
    out.neither = I18N.t('copy');
    return out;
  });
  assert.deepEqual(got.beforeApply, [
    'en',
    'Copy',
    'Start point set — click the end point, or right-click for exact dimensions',
  ]);
  assert.deepEqual(got.dutch, [
    'Kopiëren',
    'Beginpunt staat vast — klik het eindpunt, of rechtsklik voor exacte afmetingen',
    'Beweeg om te inspecteren · klik of scroll om te zoomen',
    'Snel, privé en altijd klaar vanuit het systeemvak.',
    'pixels per inch',
  ]);
  assert.deepEqual(got.unknown, [
    'nope',
    'Copy',
    '',
    'constructor',
    'toString',
    '__proto__',
    'hasOwnProperty',
  ]);
  assert.deepEqual(got.fallback, ['Copy', 'Cancel']);
  assert.equal(got.neither, 'copy');
  await p.close();
});

test('texts that are the same in both languages', async () => {
  const p = await page();
  const keys = ['social_square', 'social_card', 'pixels_per_inch', 'pixels', 'centimeters'];
  const got = await p.evaluate((keys) => {
    const en = keys.map(I18N.t);
    I18N.apply('nl');
    return { en, nl: keys.map(I18N.t) };
  }, keys);
  const want = ['Social square', 'Social card', 'pixels per inch', 'Pixels', 'Centimeters'];
  assert.deepEqual(got.en, want);
  assert.deepEqual(got.nl, want);
  await p.close();
});

test('an element added after apply keeps its text until apply runs again', async () => {
  const p = await page();
  const got = await p.evaluate(() => {
    I18N.apply('nl');
    const late = document.createElement('span');
    late.dataset.i18n = 'done';
    late.textContent = 'Late';
    document.body.append(late);
    const before = late.textContent;
    I18N.apply('nl');
    return [before, late.textContent];
  });
  assert.deepEqual(got, ['Late', 'Gereed']);
  await p.close();
});
