// The floating pixel ruler: two scales along the long edges, a readout that follows the pointer,
// the settings card on a right click. The backend reloads this page after every settings change,
// so it always starts from the stored settings. Failed commands leave the page as it was.
'use strict';

const REMEMBER_SIZE_MS = 220;
const COMPACT_BELOW = 90;
// The readout's centre stays this far from the window's ends.
const READOUT_MARGIN = 52;
const SCALE_FONT = '8px Inter, Ubuntu, system-ui, sans-serif';

// Tick lengths and label placement in CSS pixels, by unit and compactness.
const SCALES = {
  px: {
    ink: 'rgba(54,46,24,.74)',
    ticks: { long: 24, middle: 17, short: 10 },
    compactTicks: { long: 17, middle: 12, short: 7 },
    zeroLabelAt: 18,
  },
  cm: {
    ink: 'rgba(54,46,24,.5)',
    ticks: { long: 21, middle: 14, short: 7 },
    compactTicks: { long: 15, middle: 10, short: 5 },
    zeroLabelAt: 5,
  },
};
const LABEL_INSET = 30;
const COMPACT_LABEL_INSET = 20;
// The range resize_ruler stores; a hand-edited file could hold 0, which would never end a scale.
const PPI_MIN = 40;
const PPI_MAX = 400;
const PPI_DEFAULT = 96;

let settings = null;
let sizeTimer = null;

const $ = (selector) => document.querySelector(selector);
const bridge = () => window.nativeBridge;
const ignore = () => {};

function ratio() {
  return window.devicePixelRatio || 1;
}

function pixelsPerInch() {
  const ppi = Number(settings.ruler_ppi);
  if (!Number.isFinite(ppi)) return PPI_DEFAULT;
  return Math.min(PPI_MAX, Math.max(PPI_MIN, ppi));
}

function setScaleStyle(ctx, unit, r) {
  ctx.strokeStyle = SCALES[unit].ink;
  ctx.fillStyle = SCALES[unit].ink;
  ctx.lineWidth = 1 / r;
  ctx.font = SCALE_FONT;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'alphabetic';
}

// One scale along the top or bottom edge of a horizontal strip of length × thickness CSS pixels.
// `unit` is "px" or "cm"; every line sits half a device pixel off the grid to stay one pixel sharp.
function drawHorizontalScale(ctx, length, thickness, r, unit, edge) {
  setScaleStyle(ctx, unit, r);
  const compact = thickness < COMPACT_BELOW;
  const scale = SCALES[unit];
  const ticks = compact ? scale.compactTicks : scale.ticks;
  const half = 0.5 / r;
  const top = edge === 'top';
  const inset = compact ? COMPACT_LABEL_INSET : LABEL_INSET;
  const labelY = top ? inset : thickness - inset;

  const line = (x0, y0, x1, y1) => {
    ctx.beginPath();
    ctx.moveTo(x0, y0);
    ctx.lineTo(x1, y1);
    ctx.stroke();
  };
  const tick = (position, size) => {
    const x = position + half;
    if (top) line(x, 0, x, size);
    else line(x, thickness, x, thickness - size);
  };
  const label = (position, text) => {
    ctx.fillText(text, position === 0 ? scale.zeroLabelAt : position, labelY);
  };

  const edgeY = top ? half : thickness - half;
  line(0, edgeY, length, edgeY);

  if (unit === 'px') {
    const end = length * r;
    for (let p = 0; p <= end; p += 10) {
      const position = p / r;
      const size = p % 100 === 0 ? ticks.long : p % 50 === 0 ? ticks.middle : ticks.short;
      tick(position, size);
      if (p % 100 === 0) label(position, `${p} px`);
    }
    return;
  }
  const centimetre = pixelsPerInch() / 2.54 / r;
  for (let t = 0; (t * centimetre) / 10 <= length; t += 1) {
    const position = (t * centimetre) / 10;
    const size = t % 10 === 0 ? ticks.long : t % 5 === 0 ? ticks.middle : ticks.short;
    tick(position, size);
    if (t % 10 === 0) label(position, String(t / 10));
  }
}

// Any unit but "px" is drawn in centimetres; an empty one takes the edge's default.
function edgeUnits() {
  const first = settings.ruler_top_unit || 'cm';
  const second = settings.ruler_bottom_unit || 'px';
  return [first === 'px' ? 'px' : 'cm', second === 'px' ? 'px' : 'cm'];
}

function draw() {
  if (!settings) return;
  const canvas = $('#scale');
  const r = ratio();
  const width = window.innerWidth;
  const height = window.innerHeight;
  canvas.width = Math.round(width * r);
  canvas.height = Math.round(height * r);
  const ctx = canvas.getContext('2d');
  ctx.setTransform(r, 0, 0, r, 0, 0);
  ctx.clearRect(0, 0, width, height);
  const [first, second] = edgeUnits();
  if (settings.ruler_horizontal !== false) {
    drawHorizontalScale(ctx, width, height, r, first, 'top');
    drawHorizontalScale(ctx, width, height, r, second, 'bottom');
    return;
  }
  // A quarter turn clockwise about the top-right corner: the scale runs from the window's top
  // down, its bottom edge at the window's left and its top edge at the right.
  ctx.save();
  ctx.translate(width, 0);
  ctx.rotate(Math.PI / 2);
  drawHorizontalScale(ctx, height, width, r, first, 'bottom');
  drawHorizontalScale(ctx, height, width, r, second, 'top');
  ctx.restore();
}

function reflect() {
  document.body.classList.toggle('vertical', settings.ruler_horizontal === false);
  draw();
}

// Limited to margin .. size − margin; the margin wins on a window too small for both.
function clampReadout(value, size) {
  return Math.max(READOUT_MARGIN, Math.min(value, size - READOUT_MARGIN));
}

function showReadout(event) {
  if (!settings) return;
  const horizontal = settings.ruler_horizontal !== false;
  const r = ratio();
  const distance = horizontal ? event.clientX : event.clientY;
  const pixels = Math.max(0, Math.round(distance * r));
  const readout = $('#measure-readout');
  readout.querySelector('strong').textContent = `${pixels} px`;
  readout.querySelector('span').textContent = `${((pixels / pixelsPerInch()) * 2.54).toFixed(2)} cm`;
  const width = window.innerWidth;
  const height = window.innerHeight;
  const x = horizontal ? clampReadout(event.clientX, width) : width / 2;
  const y = horizontal ? height / 2 : clampReadout(event.clientY, height);
  readout.style.left = `${x}px`;
  readout.style.top = `${y}px`;
  readout.hidden = false;
}

function hideReadout() {
  $('#measure-readout').hidden = true;
}

// A burst of size changes is stored once, with the final size.
function onResize() {
  draw();
  clearTimeout(sizeTimer);
  sizeTimer = setTimeout(rememberSize, REMEMBER_SIZE_MS);
}

function rememberSize() {
  sizeTimer = null;
  const size = { width: window.innerWidth, height: window.innerHeight };
  bridge()
    .invoke('remember_ruler_size', size)
    .then((answer) => {
      // Without the first settings the page stays blank, whatever comes later.
      if (settings && answer) settings = answer;
    }, ignore);
}

// Asks for the main window first so the application always keeps a window open.
async function returnToMain() {
  await bridge().invoke('reopen_main');
  await bridge().invoke('close_window', { label: 'ruler' });
}

function start(answer) {
  settings = answer;
  I18N.apply(settings.language);
  reflect();
}

function bind() {
  window.addEventListener('pointermove', showReadout);
  document.documentElement.addEventListener('mouseleave', hideReadout);
  window.addEventListener('contextmenu', (event) => {
    event.preventDefault();
    bridge().invoke('show_ruler_settings', { x: event.clientX, y: event.clientY }).catch(ignore);
  });
  window.addEventListener('resize', onResize);
  $('#close').addEventListener('click', (event) => {
    event.stopPropagation();
    returnToMain().catch(ignore);
  });
  window.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') returnToMain().catch(ignore);
  });
}

bind();
bridge()
  .invoke('get_settings')
  .then((answer) => {
    if (answer && typeof answer === 'object') start(answer);
  }, ignore);
