// The ruler's settings card: orientation, the unit of each edge and the display calibration.
// Every change goes to the backend at once, which stores it and resizes and reloads the ruler.
// Failed commands leave the card as it was.
'use strict';

const DEFAULT_PPI = 96;

let settings = null;

const $ = (selector) => document.querySelector(selector);
const $$ = (selector) => document.querySelectorAll(selector);
const bridge = () => window.nativeBridge;
const ignore = () => {};

const SIDE_KEYS = { top: 'ruler_top_unit', bottom: 'ruler_bottom_unit' };

function reflect() {
  for (const button of $$('[data-orientation]')) {
    const horizontal = button.dataset.orientation === 'horizontal';
    button.classList.toggle('active', horizontal === (settings.ruler_horizontal === true));
  }
  for (const button of $$('[data-ruler-side]')) {
    const stored = settings[SIDE_KEYS[button.dataset.rulerSide]];
    button.classList.toggle('active', button.dataset.unit === stored);
  }
  $('#ppi').value = String(Math.round(settings.ruler_ppi));
}

// Sends all six values, the stored ones with `changes` on top; the length and thickness always
// travel unchanged. Each click sends its own, built from the last answer received.
function update(changes) {
  if (!settings) return;
  const args = {
    horizontal: settings.ruler_horizontal,
    length: settings.ruler_length,
    thickness: settings.ruler_thickness,
    ppi: settings.ruler_ppi,
    topUnit: settings.ruler_top_unit,
    bottomUnit: settings.ruler_bottom_unit,
    ...changes,
  };
  bridge()
    .invoke('resize_ruler', args)
    .then((answer) => {
      if (!answer || typeof answer !== 'object') return;
      settings = answer;
      reflect();
    }, ignore);
}

// Empty, 0 or no finite number falls back to 96; the backend keeps the value in its range.
function typedPpi() {
  const value = Number($('#ppi').value);
  return Number.isFinite(value) && value !== 0 ? value : DEFAULT_PPI;
}

// Asks for the main window first so the application always keeps a window open; closing the
// ruler closes this card too.
async function closeRuler() {
  await bridge().invoke('reopen_main');
  await bridge().invoke('close_window', { label: 'ruler' });
}

function bind() {
  for (const button of $$('[data-orientation]')) {
    button.addEventListener('click', () => update({ horizontal: button.dataset.orientation === 'horizontal' }));
  }
  for (const button of $$('[data-ruler-side]')) {
    const key = button.dataset.rulerSide === 'top' ? 'topUnit' : 'bottomUnit';
    button.addEventListener('click', () => update({ [key]: button.dataset.unit }));
  }
  $('#apply-ppi').addEventListener('click', () => update({ ppi: typedPpi() }));
  $('#menu-close').addEventListener('click', () => {
    bridge().invoke('close_window', { label: 'ruler-settings' }).catch(ignore);
  });
  window.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') closeRuler().catch(ignore);
  });
}

bind();
bridge()
  .invoke('get_settings')
  .then((answer) => {
    if (!answer || typeof answer !== 'object') return;
    settings = answer;
    I18N.apply(settings.language);
    reflect();
  }, ignore);
