'use strict';

// The capture overlay: the frozen screen and one tool over it (fixed frame, two clicks,
// colour picker or magnifier). Image points are in frozen-image pixels, client points in CSS
// pixels; the window may stretch the image differently along x and y.

const TOAST_MS = 2200;
const FIXED_MIN = 16;
const VARIABLE_MIN = 2;
const DEFAULT_SIDE = 440;
const HANDLE_REACH = 12;
const MOVE_THRESHOLD = 3;
const HANDLE_ORDER = ['nw', 'n', 'ne', 'e', 'se', 's', 'sw', 'w'];
const ZOOM_LEVELS = [2, 4, 8, 12, 16];
const NOT_DECODED = 'The captured screen could not be loaded';

const params = new URLSearchParams(location.search);
const mode = params.get('mode') || 'region';
let payload = null;
let toastTimer = 0;
let toolStarted = false;

const $ = (selector) => document.querySelector(selector);
const screenCanvas = $('#screen');
// Tools read one pixel on every pointer movement; keep the bitmap on the CPU side.
const screenCtx = screenCanvas.getContext('2d', { willReadFrequently: true });

// Limits v to a .. b; when a exceeds b, b wins.
function clamp(v, a, b) {
  return Math.min(Math.max(v, a), b);
}

function show(el, visible) {
  el.hidden = !visible;
}

function setText(el, key) {
  el.dataset.i18n = key;
  el.textContent = I18N.t(key);
}

function notify(message, error) {
  const toast = $('#toast');
  toast.textContent = message;
  toast.classList.toggle('error', error === true);
  toast.classList.add('visible');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => toast.classList.remove('visible'), TOAST_MS);
}

function closeOverlay() {
  nativeBridge.invoke('reopen_main').then(
    () => nativeBridge.invoke('close_window', { label: 'capture' }).catch(() => {}),
    () => {},
  );
}

// ---- coordinates and zoom canvases ----

function sourcePoint(clientX, clientY) {
  return {
    x: (clientX * payload.width) / window.innerWidth,
    y: (clientY * payload.height) / window.innerHeight,
  };
}

function clientPoint(x, y) {
  return {
    x: (x * window.innerWidth) / payload.width,
    y: (y * window.innerHeight) / payload.height,
  };
}

function preparePixelCanvas(canvas, size) {
  const ratio = Math.max(1, window.devicePixelRatio || 1);
  canvas.width = Math.round(size * ratio);
  canvas.height = Math.round(size * ratio);
  canvas.style.width = `${size}px`;
  canvas.style.height = `${size}px`;
  const ctx = canvas.getContext('2d');
  ctx.imageSmoothingEnabled = false;
  return ctx;
}

function pixelAt(x, y) {
  return {
    x: clamp(Math.floor(x), 0, payload.width - 1),
    y: clamp(Math.floor(y), 0, payload.height - 1),
  };
}

function drawCrispZoom(canvas, point, sampleSize, grid) {
  const n = Math.max(3, Math.round(sampleSize));
  const T = canvas.width;
  const centre = pixelAt(point.x, point.y);
  const left = clamp(centre.x - Math.floor(n / 2), 0, Math.max(0, payload.width - n));
  const top = clamp(centre.y - Math.floor(n / 2), 0, Math.max(0, payload.height - n));
  const ctx = canvas.getContext('2d');
  ctx.imageSmoothingEnabled = false;
  ctx.clearRect(0, 0, T, canvas.height);
  ctx.drawImage(screenCanvas, left, top, n, n, 0, 0, T, canvas.height);
  if (grid) {
    ctx.strokeStyle = 'rgba(255,255,255,.12)';
    ctx.lineWidth = Math.max(1, window.devicePixelRatio || 1);
    ctx.beginPath();
    for (let i = 1; i < n; i += 1) {
      const at = Math.round((i * T) / n) + 0.5;
      ctx.moveTo(at, 0);
      ctx.lineTo(at, canvas.height);
      ctx.moveTo(0, at);
      ctx.lineTo(T, at);
    }
    ctx.stroke();
  }
  return centre;
}

// A test that measures the work of one pointer movement sets `tessMoveTimes` to an array;
// each move's work then appends its milliseconds. Unset, the check is all a move pays.
function timedMove(work, arg) {
  const times = window.tessMoveTimes;
  if (!Array.isArray(times)) return work(arg);
  const start = performance.now();
  const result = work(arg);
  times.push(performance.now() - start);
  return result;
}

function readColor(x, y) {
  const d = screenCtx.getImageData(x, y, 1, 1).data;
  return { r: d[0], g: d[1], b: d[2] };
}

function hex2(v) {
  return v.toString(16).toUpperCase().padStart(2, '0');
}

function hexText(c) {
  return `#${hex2(c.r)}${hex2(c.g)}${hex2(c.b)}`;
}

// ---- the start ----

// 32-bit BMPs (what the backend writes) are decoded here: going through an Image costs
// hundreds of milliseconds on a 4K frame, a word swap costs tens.
// The layout of a 32-bit BMP read from its first bytes; null for any other file.
function bmpLayout(view) {
  if (view.byteLength < 54 || view.getUint16(0, true) !== 0x4d42) return null;
  const offset = view.getUint32(10, true);
  const headerSize = view.getUint32(14, true);
  const width = view.getInt32(18, true);
  const rawHeight = view.getInt32(22, true);
  const bpp = view.getUint16(28, true);
  const compression = headerSize >= 40 ? view.getUint32(30, true) : 0;
  if (headerSize < 40 || bpp !== 32 || width <= 0 || rawHeight === 0) return null;
  let masks = [0xff0000, 0xff00, 0xff, 0];
  if (compression === 3 || compression === 6) {
    const at = headerSize >= 52 ? 54 : 14 + headerSize;
    const count = compression === 6 || headerSize >= 56 ? 4 : 3;
    if (view.byteLength < at + count * 4) return null;
    masks = [0, 1, 2, 3].map((i) => (i < count ? view.getUint32(at + i * 4, true) : 0));
  } else if (compression !== 0) {
    return null;
  }
  return { offset, width, height: Math.abs(rawHeight), rawHeight, masks };
}

// Rows top to bottom in R, G, B, A order: the backend's frozen screens.
function rgbaTopDown({ rawHeight, masks }) {
  return rawHeight < 0 && masks[0] === 0xff && masks[1] === 0xff00 && masks[2] === 0xff0000
    && masks[3] === 0xff000000;
}

function decodeBmp32(buffer) {
  const layout = bmpLayout(new DataView(buffer));
  if (!layout) return null;
  const { offset, width, height, rawHeight, masks } = layout;
  // The browser would show a cut-short file with a black band; refuse it instead.
  if (offset + width * height * 4 > buffer.byteLength) throw new Error(NOT_DECODED);
  if (rgbaTopDown(layout)) return rgbaInPlace(buffer, offset, width, height);
  // Rows go straight into the ImageData in display order (standard headers leave the pixel
  // data off a word boundary), then the channels are swapped in place.
  const out = new ImageData(width, height);
  const rowBytes = width * 4;
  const from = new Uint8Array(buffer, offset, rowBytes * height);
  const bottomUp = rawHeight > 0;
  for (let row = 0; row < height; row += 1) {
    const s = (bottomUp ? height - 1 - row : row) * rowBytes;
    out.data.set(from.subarray(s, s + rowBytes), row * rowBytes);
  }
  // Int32 values stay small integers for V8; unsigned ones would be boxed pixel by pixel.
  const px = new Int32Array(out.data.buffer);
  const standard = masks[0] === 0xff0000 && masks[1] === 0xff00 && masks[2] === 0xff
    && (masks[3] === 0xff000000 || masks[3] === 0);
  const alphaSeen = standard ? swapStandard(px, masks[3] !== 0) : swapMasked(px, masks);
  // A frame whose alpha is all zero is an opaque screen with an unused byte, as browsers show it.
  if (masks[3] && (alphaSeen & 0xff000000) === 0) {
    for (let i = 0; i < px.length; i += 1) px[i] |= 0xff000000;
  }
  return out;
}

// Rows top to bottom in R, G, B, A order (the backend's frozen screens) are an ImageData as
// they stand: the pixels stay where the bytes arrived, with no screen-sized copy.
function rgbaInPlace(buffer, offset, width, height) {
  const data = new Uint8ClampedArray(buffer, offset, width * height * 4);
  let alphaSeen = false;
  for (let i = 3; i < data.length && !alphaSeen; i += 4) alphaSeen = data[i] !== 0;
  if (!alphaSeen) {
    for (let i = 3; i < data.length; i += 4) data[i] = 255;
  }
  return new ImageData(data, width, height);
}

// BGRA words to RGBA; returns the alpha bits seen, in the top byte.
function swapStandard(px, hasAlpha) {
  const opaque = hasAlpha ? 0 : 0xff000000 | 0;
  let alphaSeen = 0;
  for (let i = 0; i < px.length; i += 1) {
    const v = px[i];
    alphaSeen |= v;
    px[i] = (v & 0xff00ff00) | ((v >>> 16) & 0xff) | ((v & 0xff) << 16) | opaque;
  }
  return alphaSeen;
}

// Any other channel masks.
function swapMasked(px, masks) {
  const shifts = masks.map((m) => (m ? 31 - Math.clz32(m & -m) : 0));
  const channel = (v, k) => (masks[k] ? ((v & masks[k]) >>> shifts[k]) & 0xff : 0);
  let alphaSeen = 0;
  for (let i = 0; i < px.length; i += 1) {
    const v = px[i];
    const a = masks[3] ? channel(v, 3) : 0xff;
    alphaSeen |= a << 24;
    px[i] = channel(v, 0) | (channel(v, 1) << 8) | (channel(v, 2) << 16) | (a << 24);
  }
  return alphaSeen;
}

function decodeThroughImage(buffer) {
  const url = URL.createObjectURL(new Blob([buffer]));
  const image = new Image();
  image.src = url;
  return image.decode().then(
    () => ({ image, release: () => URL.revokeObjectURL(url) }),
    () => {
      URL.revokeObjectURL(url);
      return null;
    },
  );
}

// Small: the strip stays as script garbage until a collection, which an idle process may put off.
const STRIP_BYTES = 1 << 20;

function alphaIn(data) {
  for (let i = 3; i < data.length; i += 4) if (data[i] !== 0) return true;
  return false;
}

// A frozen screen of the backend's own kind drawn in strips through one small ImageData that
// the web process reads the file into: a screen-sized buffer in the page costs more in fresh
// memory than all the reads. False for any other kind of file (it is then read whole).
function drawInStrips(url) {
  const head = new Uint8Array(256);
  const first = nativeBridge.readFileInto(url, 0, head);
  if (first.status !== 200) throw new Error(`The captured screen could not be loaded (${first.status})`);
  const layout = bmpLayout(new DataView(head.buffer, 0, first.read));
  if (!layout || !rgbaTopDown(layout)) return false;
  const { offset, width, height } = layout;
  const rowBytes = width * 4;
  if (offset + rowBytes * height > first.size) throw new Error(NOT_DECODED);
  const rows = Math.max(1, Math.min(height, Math.floor(STRIP_BYTES / rowBytes)));
  const strip = new ImageData(width, rows);
  for (let y = 0; y < height; y += rows) {
    const n = Math.min(rows, height - y);
    const part = n === rows ? strip.data : strip.data.subarray(0, n * rowBytes);
    const read = nativeBridge.readFileInto(url, offset + y * rowBytes, part);
    if (read.status !== 200 || read.read < n * rowBytes) throw new Error(NOT_DECODED);
    // An unused alpha byte makes the whole picture opaque: only the whole file can tell.
    if (!alphaIn(part)) return false;
    screenCtx.putImageData(strip, 0, y, 0, 0, width, n);
  }
  return true;
}

// The frozen screen's file: read by the web process straight into a buffer when the bridge
// offers that (no stream over IPC, no copies on the way), else fetched through the scheme.
async function frozenBytes(url) {
  if (typeof nativeBridge.readFile === 'function') {
    const read = nativeBridge.readFile(url);
    return { ok: read.status === 200, status: read.status, buffer: read.buffer };
  }
  const response = await fetch(url);
  if (!response.ok) return { ok: false, status: response.status, buffer: null };
  return { ok: true, status: response.status, buffer: await response.arrayBuffer() };
}

async function loadScreen() {
  payload = await nativeBridge.invoke('get_capture');
  I18N.apply(payload.language);
  const url = `${nativeBridge.fileUrl(payload.imagePath)}?v=${Date.now()}`;
  screenCanvas.width = payload.width;
  screenCanvas.height = payload.height;
  if (typeof nativeBridge.readFileInto !== 'function' || !drawInStrips(url)) {
    const read = await frozenBytes(url);
    if (!read.ok) throw new Error(`The captured screen could not be loaded (${read.status})`);
    const { buffer } = read;
    const pixels = decodeBmp32(buffer);
    if (pixels) {
      screenCtx.putImageData(pixels, 0, 0);
    } else {
      const decoded = await decodeThroughImage(buffer);
      if (!decoded) throw new Error(NOT_DECODED);
      screenCtx.drawImage(decoded.image, 0, 0);
      decoded.release();
    }
  }
  clearTimeout(slowStart);
  $('#loading').remove();
  reportDrawn(2);
  toolStarted = true;
  if (mode === 'color') initColorPicker();
  else if (mode === 'magnifier') initMagnifier();
  else initRegion();
}

// The page's own failures read "Error: ...", a command's error text stays as answered.
function failureText(error) {
  return String(error);
}

// ---- region tools ----

const region = {
  frame: { x: 0, y: 0, width: 0, height: 0 },
  gesture: null,
  phase: 0,
  start: null,
  variable: false,
};

function bringInside(f) {
  f.width = clamp(f.width, FIXED_MIN, payload.width);
  f.height = clamp(f.height, FIXED_MIN, payload.height);
  f.x = clamp(f.x, 0, payload.width - f.width);
  f.y = clamp(f.y, 0, payload.height - f.height);
}

function drawnFrame() {
  const f = region.frame;
  const sx = window.innerWidth / payload.width;
  const sy = window.innerHeight / payload.height;
  return { left: f.x * sx, top: f.y * sy, width: f.width * sx, height: f.height * sy };
}

function handleCentres() {
  const d = drawnFrame();
  const xs = { w: d.left, c: d.left + d.width / 2, e: d.left + d.width };
  const ys = { n: d.top, c: d.top + d.height / 2, s: d.top + d.height };
  return HANDLE_ORDER.map((name) => ({
    name,
    x: name.includes('w') ? xs.w : name.includes('e') ? xs.e : xs.c,
    y: name.includes('n') ? ys.n : name.includes('s') ? ys.s : ys.c,
  }));
}

// The frozen pixels under the frame, undimmed: the frame's box widened to whole device
// pixels and drawn from the frozen canvas; the hole around it clips it to the frame. The same
// pixels are not drawn twice: at 4K each draw costs the web process a repaint of the whole
// frame, which a second click where the frame already reaches would spend just when the
// workspace needs that process.
let frameViewDrawn = '';

function drawFrameView(d) {
  const view = $('#frame-view');
  const ratio = window.devicePixelRatio || 1;
  const x0 = Math.floor(d.left * ratio);
  const y0 = Math.floor(d.top * ratio);
  const w = Math.max(1, Math.ceil((d.left + d.width) * ratio) - x0);
  const h = Math.max(1, Math.ceil((d.top + d.height) * ratio) - y0);
  if (view.width !== w) view.width = w;
  if (view.height !== h) view.height = h;
  Object.assign(view.style, {
    left: `${x0 / ratio - d.left}px`, top: `${y0 / ratio - d.top}px`,
    width: `${w / ratio}px`, height: `${h / ratio}px`,
  });
  const sx = payload.width / (window.innerWidth * ratio);
  const sy = payload.height / (window.innerHeight * ratio);
  const drawn = [x0, y0, w, h, sx, sy].join(' ');
  if (drawn === frameViewDrawn) return;
  frameViewDrawn = drawn;
  const ctx = view.getContext('2d');
  ctx.clearRect(0, 0, w, h);
  ctx.drawImage(screenCanvas, x0 * sx, y0 * sy, w * sx, h * sy, 0, 0, w, h);
}

function renderFrame() {
  const d = drawnFrame();
  const sel = $('#selection');
  Object.assign(sel.style, {
    left: `${d.left}px`, top: `${d.top}px`, width: `${d.width}px`, height: `${d.height}px`,
  });
  drawFrameView(d);
  const size = `${Math.round(region.frame.width)} × ${Math.round(region.frame.height)} px`;
  const dimensions = $('#dimensions');
  if (dimensions.textContent !== size) dimensions.textContent = size;
  show(sel, true);
  show($('#frame-dim'), true);
  if (region.variable) return;
  for (const h of handleCentres()) {
    const el = document.querySelector(`.handle[data-handle="${h.name}"]`);
    el.style.left = `${h.x}px`;
    el.style.top = `${h.y}px`;
    show(el, true);
  }
}

function renderAnchor() {
  if (!region.start) return;
  const c = clientPoint(region.start.x, region.start.y);
  const anchor = $('#variable-anchor');
  anchor.style.left = `${c.x}px`;
  anchor.style.top = `${c.y}px`;
  show(anchor, true);
}

function insideFrame(p) {
  const f = region.frame;
  return p.x >= f.x && p.x <= f.x + f.width && p.y >= f.y && p.y <= f.y + f.height;
}

function handleAt(clientX, clientY) {
  const hit = handleCentres().find((h) => Math.hypot(h.x - clientX, h.y - clientY) <= HANDLE_REACH);
  return hit ? hit.name : null;
}

function overControls(target) {
  return Boolean(target.closest && target.closest('#size-menu, #region-toolbar'));
}

function popoverOpen() {
  return !$('#size-menu').hidden;
}

function openPopover(clientX, clientY) {
  const menu = $('#size-menu');
  $('#custom-width').value = Math.round(region.frame.width);
  $('#custom-height').value = Math.round(region.frame.height);
  menu.style.left = `${clamp(clientX, 10, window.innerWidth - 304)}px`;
  menu.style.top = `${clamp(clientY, 10, window.innerHeight - 390)}px`;
  show(menu, true);
}

function closePopover() {
  show($('#size-menu'), false);
}

// A double click is two clicks and a double click, a held Enter repeats: one capture is sent
// for one gesture, and none while one is unanswered, so the backend never stores, sounds and
// opens the preview three times. Once answered, a new press captures again (an overlay the
// backend could not close stays usable).
let captureSent = false;
let gesture = 0;
let capturedGesture = -1;

function startsGesture(event) {
  if (event.type === 'keydown' ? !event.repeat : event.detail <= 1) gesture += 1;
}
window.addEventListener('mousedown', startsGesture, true);
window.addEventListener('keydown', startsGesture, true);

function captureRegion() {
  if (captureSent || capturedGesture === gesture) return;
  captureSent = true;
  capturedGesture = gesture;
  const f = region.frame;
  const rect = {
    x: Math.round(f.x), y: Math.round(f.y), width: Math.round(f.width), height: Math.round(f.height),
  };
  // The frame holds still: the workspace draws its picture under this window in the same web
  // process, and needs that time.
  keepStill(true);
  nativeBridge.invoke('complete_region', { rect }).then(
    () => {
      captureSent = false;
      follow.still = false;
    },
    (error) => {
      captureSent = false;
      capturedGesture = -1;
      keepStill(false);
      notify(String(error), true);
    },
  );
}

function sizeValue(field) {
  const n = Number(field.value);
  return Number.isFinite(n) && n !== 0 ? n : FIXED_MIN;
}

function applySize(width, height) {
  const f = region.frame;
  const cx = f.x + f.width / 2;
  const cy = f.y + f.height / 2;
  f.width = clamp(width, FIXED_MIN, payload.width);
  f.height = clamp(height, FIXED_MIN, payload.height);
  f.x = cx - f.width / 2;
  f.y = cy - f.height / 2;
  bringInside(f);
  renderFrame();
  const size = { width: Math.round(f.width), height: Math.round(f.height) };
  nativeBridge.invoke('update_selection_size', size).then(closePopover, () => {});
}

function updateRegionMagnifier(p) {
  const centre = drawCrispZoom($('#region-zoom'), p, 21, true);
  const colour = hexText(readColor(centre.x, centre.y));
  $('#magnifier-position').textContent = `${colour} · ${centre.x}, ${centre.y}`;
}

function spanFromStart(p) {
  const s = region.start;
  region.frame = {
    x: Math.min(s.x, p.x),
    y: Math.min(s.y, p.y),
    width: Math.max(Math.abs(p.x - s.x), VARIABLE_MIN),
    height: Math.max(Math.abs(p.y - s.y), VARIABLE_MIN),
  };
}

function placeGuideX(at) {
  const g = $('#guide-x');
  g.style.top = `${at.clientY}px`;
  show(g, true);
}

function placeGuideY(at) {
  const g = $('#guide-y');
  g.style.left = `${at.clientX}px`;
  show(g, true);
}

// What follows the pointer is drawn once a frame, from the last movement. Where the frame
// stands is worked out at every movement, so a release, a click, Enter or a right click always
// sees where the pointer is; only the drawing waits for the frame.
//
// In the two-click tool it is drawn on alternate frames: the full-height guide on one, the
// full-width guide with the frame and the magnifier on the next. WebKit's software path hands
// each frame over in a fresh shared bitmap the size of the bounding box of what changed, filled
// page by page; both guides together make that box the whole screen, and the full-height one
// touches every row of it. Apart, each frame's box is a strip or the part of the screen the
// fixed frame's tool also repaints.
//
// The frame's pulse repaints the frame on every frame it runs, which would widen the guide's
// box again, and join the magnifier's corner to the frame in the fixed frame's tool: while the
// pointer moves it is held. The two-click tool sets it to its time on the frames that repaint
// the frame anyway; the fixed frame, when a gesture redraws it, just pulses on (setting the
// time on every frame cost a drag more than the pulse's own repaints).
const follow = {
  guideY: null, rest: null, frame: false, zoom: null, turn: 'y', queued: false, pulse: null,
  still: false, pulseKept: false,
};

function holdPulse() {
  if (follow.pulse) return;
  const pulse = document.getAnimations().find((a) => a.animationName === 'frame-pulse');
  // One that has not started yet has no start time to run on from: it is left to start.
  if (!pulse || pulse.playState !== 'running' || pulse.startTime === null) return;
  follow.pulse = { animation: pulse, start: pulse.startTime };
  pulse.pause();
}

function stepPulse(release) {
  const held = follow.pulse;
  if (!held || follow.pulseKept) return;
  if (release) {
    // Its old start time lets it run on at once, in step.
    held.animation.startTime = held.start;
    follow.pulse = null;
  } else {
    held.animation.currentTime = document.timeline.currentTime - held.start;
  }
}

// A sent region holds the pulse where it stands (stopped, it would repaint the whole frame)
// until the backend refuses it, and follows the pointer again once answered.
function keepStill(still) {
  follow.still = still;
  follow.pulseKept = still;
  if (still) holdPulse();
  else stepPulse(true);
}

function drawFollowing() {
  follow.queued = false;
  if (follow.still) {
    follow.guideY = null;
    follow.rest = null;
    follow.frame = false;
    follow.zoom = null;
    return;
  }
  if (region.variable) drawTwoClickFollowing();
  else drawFixedFollowing();
}

function drawFixedFollowing() {
  const moved = follow.frame || follow.zoom;
  // A frame that is redrawn anyway pulses on as it is.
  if (moved && !follow.frame) holdPulse();
  else stepPulse(true);
  if (follow.frame) renderFrame();
  if (follow.zoom) timedMove(updateRegionMagnifier, follow.zoom);
  follow.frame = false;
  follow.zoom = null;
  // One more frame lets the pulse go once the pointer rests.
  if (moved) queueFollowing();
}

function drawTwoClickFollowing() {
  const rest = follow.rest || follow.zoom;
  if (follow.guideY || rest) holdPulse();
  if (follow.guideY && (!rest || follow.turn === 'y')) {
    placeGuideY(follow.guideY);
    follow.guideY = null;
    follow.turn = 'rest';
  } else if (rest) {
    if (follow.rest) {
      placeGuideX(follow.rest);
      if (region.phase === 1) renderFrame();
    }
    if (follow.zoom) timedMove(updateRegionMagnifier, follow.zoom);
    follow.rest = null;
    follow.zoom = null;
    follow.turn = 'y';
  }
  const more = follow.guideY || follow.rest || follow.zoom;
  if (!more || follow.turn === 'y') stepPulse(!more);
  if (more) queueFollowing();
}

function queueFollowing() {
  if (follow.queued) return;
  follow.queued = true;
  requestAnimationFrame(drawFollowing);
}

function followLater(event) {
  if (follow.still) return;
  const at = { clientX: event.clientX, clientY: event.clientY };
  follow.guideY = at;
  follow.rest = at;
  if (region.phase === 1) spanFromStart(sourcePoint(event.clientX, event.clientY));
  queueFollowing();
}

function zoomLater(p) {
  if (follow.still) return;
  follow.zoom = p;
  queueFollowing();
}

// A press draws at once what the pointer's place shows.
function followPointer(event) {
  follow.guideY = null;
  follow.rest = null;
  placeGuideX(event);
  placeGuideY(event);
  if (region.phase === 1) {
    spanFromStart(sourcePoint(event.clientX, event.clientY));
    renderFrame();
  }
}

function startGesture(event) {
  const p = sourcePoint(event.clientX, event.clientY);
  const handle = handleAt(event.clientX, event.clientY);
  const frame = { ...region.frame };
  if (handle) {
    region.gesture = { kind: 'resize', handle, start: p, frame };
  } else if (insideFrame(p)) {
    region.gesture = { kind: 'move', start: p, frame, moved: false };
  } else {
    region.frame = { x: p.x, y: p.y, width: FIXED_MIN, height: FIXED_MIN };
    bringInside(region.frame);
    region.gesture = { kind: 'draw', start: p };
    renderFrame();
  }
}

function resizedFrame(g, dx, dy) {
  const f = g.frame;
  let left = f.x;
  let right = f.x + f.width;
  let top = f.y;
  let bottom = f.y + f.height;
  if (g.handle.includes('w')) left = clamp(f.x + dx, 0, right - FIXED_MIN);
  if (g.handle.includes('e')) right = clamp(f.x + f.width + dx, left + FIXED_MIN, payload.width);
  if (g.handle.includes('n')) top = clamp(f.y + dy, 0, bottom - FIXED_MIN);
  if (g.handle.includes('s')) bottom = clamp(f.y + f.height + dy, top + FIXED_MIN, payload.height);
  return { x: left, y: top, width: right - left, height: bottom - top };
}

function continueGesture(event) {
  const g = region.gesture;
  const p = sourcePoint(event.clientX, event.clientY);
  const dx = p.x - g.start.x;
  const dy = p.y - g.start.y;
  if (g.kind === 'move') {
    region.frame = { ...g.frame, x: g.frame.x + dx, y: g.frame.y + dy };
    if (Math.abs(dx) > MOVE_THRESHOLD || Math.abs(dy) > MOVE_THRESHOLD) g.moved = true;
  } else if (g.kind === 'draw') {
    region.frame = {
      x: Math.min(g.start.x, p.x),
      y: Math.min(g.start.y, p.y),
      width: Math.max(Math.abs(dx), FIXED_MIN),
      height: Math.max(Math.abs(dy), FIXED_MIN),
    };
  } else {
    region.frame = resizedFrame(g, dx, dy);
  }
  bringInside(region.frame);
  follow.frame = true;
  queueFollowing();
}

function initFixedFrame() {
  const w = Math.min(payload.selectionWidth || DEFAULT_SIDE, payload.width);
  const h = Math.min(payload.selectionHeight || DEFAULT_SIDE, payload.height);
  region.frame = {
    x: Math.round((payload.width - w) / 2), y: Math.round((payload.height - h) / 2), width: w, height: h,
  };
  setText($('#region-title'), 'select_region');
  setText($('#region-hint'), 'select_region_hint');
  renderFrame();

  window.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || overControls(event.target)) return;
    closePopover();
    startGesture(event);
  });
  window.addEventListener('mousemove', (event) => {
    if (region.gesture) continueGesture(event);
  });
  window.addEventListener('mouseup', () => {
    const g = region.gesture;
    region.gesture = null;
    if (g && g.kind === 'move' && !g.moved) captureRegion();
  });
  window.addEventListener('dblclick', (event) => {
    if (event.button === 0 && !overControls(event.target)
        && insideFrame(sourcePoint(event.clientX, event.clientY))) {
      captureRegion();
    }
  });
}

function initTwoClick() {
  region.variable = true;
  document.body.classList.add('variable-mode');
  show($('#capture-region'), false);
  setText($('#region-title'), 'region');
  setText($('#region-hint'), 'region_start');

  window.addEventListener('mousemove', (event) => {
    if (!overControls(event.target) && !popoverOpen()) followLater(event);
  });
  window.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || overControls(event.target)) return;
    if (popoverOpen()) {
      captureRegion();
      return;
    }
    if (region.phase === 0) {
      region.start = sourcePoint(event.clientX, event.clientY);
      region.phase = 1;
      renderAnchor();
      setText($('#region-hint'), 'region_end');
      followPointer(event);
      return;
    }
    // Sent before it is drawn: the frame spans to this point either way.
    spanFromStart(sourcePoint(event.clientX, event.clientY));
    captureRegion();
    followPointer(event);
  });
}

function initRegion() {
  show($('#region-ui'), true);
  preparePixelCanvas($('#region-zoom'), 168);
  if (mode === 'variable') initTwoClick();
  else initFixedFrame();

  // The magnifier is drawn, and timed, with what else follows the pointer.
  window.addEventListener('mousemove', (event) => zoomLater(sourcePoint(event.clientX, event.clientY)));
  window.addEventListener('contextmenu', (event) => {
    if (overControls(event.target)) return;
    const inside = insideFrame(sourcePoint(event.clientX, event.clientY));
    if (inside && (!region.variable || region.phase === 1)) openPopover(event.clientX, event.clientY);
  });
  window.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      closeOverlay();
    } else if (event.key === 'Enter') {
      const active = document.activeElement;
      if (popoverOpen() && active && active.closest && active.closest('#size-menu')) return;
      event.preventDefault();
      if (!region.variable || region.phase === 1) captureRegion();
    }
  });
  window.addEventListener('resize', () => {
    if (!$('#selection').hidden) renderFrame();
    renderAnchor();
  });

  $('#cancel-region').addEventListener('click', closeOverlay);
  $('#capture-region').addEventListener('click', captureRegion);
  $('#close-size').addEventListener('click', closePopover);
  $('#apply-size').addEventListener('click', () => {
    applySize(sizeValue($('#custom-width')), sizeValue($('#custom-height')));
  });
  for (const preset of document.querySelectorAll('.preset')) {
    preset.addEventListener('click', () => {
      const [w, h] = preset.dataset.size.split('x').map(Number);
      applySize(w, h);
    });
  }
}

// ---- colour picker ----

const picker = {
  current: { r: 0, g: 0, b: 0, hex: '#000000', rgb: 'rgb(0, 0, 0)', hsl: 'hsl(0, 0%, 0%)' },
  locked: false,
};

// Returns [hue in degrees, saturation %, lightness %], each rounded; a hue of 360 stays 360.
function rgbToHsl(r, g, b) {
  const [rn, gn, bn] = [r / 255, g / 255, b / 255];
  const max = Math.max(rn, gn, bn);
  const min = Math.min(rn, gn, bn);
  const l = (max + min) / 2;
  let h = 0;
  let s = 0;
  if (max !== min) {
    const d = max - min;
    s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
    if (max === rn) h = (gn - bn) / d + (gn < bn ? 6 : 0);
    else if (max === gn) h = (bn - rn) / d + 2;
    else h = (rn - gn) / d + 4;
    h /= 6;
  }
  return [Math.round(h * 360), Math.round(s * 100), Math.round(l * 100)];
}

function colorTexts(c) {
  const [h, s, l] = rgbToHsl(c.r, c.g, c.b);
  return {
    ...c,
    hex: hexText(c),
    rgb: `rgb(${c.r}, ${c.g}, ${c.b})`,
    hsl: `hsl(${h}, ${s}%, ${l}%)`,
  };
}

// The live card's last laid-out size (0 x 0 while hidden), kept by a ResizeObserver so that
// placing the card never forces a layout in the middle of a pointer movement.
const liveCard = { width: 0, height: 0, at: null };

function watchLiveCard() {
  new ResizeObserver(([entry]) => {
    const box = entry.borderBoxSize[0];
    liveCard.width = Math.round(box.inlineSize);
    liveCard.height = Math.round(box.blockSize);
    // Placed before its size was known: place it again, still before this frame paints.
    if (liveCard.at) positionPreview(liveCard.at.x, liveCard.at.y);
  }).observe($('#live-color'));
}

function positionPreview(px, py) {
  const card = $('#live-color');
  const w = liveCard.width || 176;
  const h = liveCard.height || 48;
  liveCard.at = { x: px, y: py };
  const below = py + 89 + h + 12 <= window.innerHeight;
  const left = clamp(px - w / 2, 12, Math.max(12, window.innerWidth - w - 12));
  const top = below ? py + 89 : Math.max(12, py - 89 - h);
  card.style.left = `${left}px`;
  card.style.top = `${top}px`;
  return { left, top };
}

function overColorControls(target) {
  return Boolean(target.closest && target.closest('#color-result, .color-tip'));
}

function sample(event) {
  const p = sourcePoint(event.clientX, event.clientY);
  const px = pixelAt(p.x, p.y);
  picker.current = colorTexts(readColor(px.x, px.y));
  const ring = $('#color-ring');
  ring.style.left = `${event.clientX - 75}px`;
  ring.style.top = `${event.clientY - 75}px`;
  ring.style.borderColor = picker.current.hex;
  $('#live-swatch').style.background = picker.current.hex;
  $('#live-hex').textContent = picker.current.hex;
  $('#live-rgb').textContent = picker.current.rgb;
  show(ring, true);
  if (!picker.locked) show($('#live-color'), true);
  positionPreview(event.clientX, event.clientY);
}

function copyText(text) {
  nativeBridge.invoke('copy_text', { text }).then(
    () => notify(`${text} ${I18N.t('copied')}`, false),
    () => notify(text, false),
  );
}

function chooseColor(event) {
  event.preventDefault();
  picker.locked = true;
  sample(event);
  document.body.classList.add('locked');
  show($('#live-color'), false);
  const c = picker.current;
  $('#result-swatch').style.background = c.hex;
  $('#result-hex').textContent = c.hex;
  $('#result-rgb').textContent = c.rgb;
  $('#result-hsl').textContent = c.hsl;
  show($('#color-result'), true);
  copyText(c.hex);
}

function installInspectionKeys() {
  window.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    closeOverlay();
  });
  $('#cancel-color').addEventListener('click', closeOverlay);
}

function initColorPicker() {
  show($('#color-ui'), true);
  document.body.classList.add('color-mode');
  watchLiveCard();
  window.addEventListener('mousemove', (event) => {
    if (!picker.locked && !overColorControls(event.target)) timedMove(sample, event);
  });
  window.addEventListener('click', (event) => {
    if (event.button === 0 && !overColorControls(event.target)) chooseColor(event);
  }, true);
  for (const row of document.querySelectorAll('.value-row')) {
    row.addEventListener('click', () => copyText(picker.current[row.dataset.copy]));
  }
  $('#pick-again').addEventListener('click', () => {
    picker.locked = false;
    show($('#color-result'), false);
    document.body.classList.remove('locked');
    show($('#live-color'), true);
  });
  $('#done-color').addEventListener('click', closeOverlay);
  installInspectionKeys();
}

// ---- magnifier ----

const magnifier = { level: 1, last: null };

function showZoomFactor() {
  const text = `${ZOOM_LEVELS[magnifier.level]}×`;
  const factor = $('#zoom-factor');
  // Rewriting the same text would still invalidate the readout's layout on every move.
  if (factor.textContent !== text) factor.textContent = text;
}

function placeLens(px, py) {
  const right = px + 322 < window.innerWidth;
  const below = py + 332 < window.innerHeight;
  const lens = { left: right ? px + 24 : px - 318, top: below ? py + 24 : py - 318 };
  const readout = {
    left: Math.max(Math.min(lens.left + 68, window.innerWidth - 178), 10),
    top: below ? lens.top + 302 : lens.top - 44,
  };
  return { lens, readout };
}

function placeMagnifier(lens, readout) {
  Object.assign($('#lens').style, { left: `${lens.left}px`, top: `${lens.top}px` });
  Object.assign($('#magnifier-readout').style, { left: `${readout.left}px`, top: `${readout.top}px` });
}

function drawMagnifier(event) {
  if (event.target.closest && event.target.closest('.color-tip')) return;
  magnifier.last = { clientX: event.clientX, clientY: event.clientY };
  const zoom = ZOOM_LEVELS[magnifier.level];
  drawCrispZoom($('#lens-canvas'), sourcePoint(event.clientX, event.clientY), 288 / zoom, false);
  const place = placeLens(event.clientX, event.clientY);
  placeMagnifier(place.lens, place.readout);
  showZoomFactor();
}

function initMagnifier() {
  show($('#color-ui'), true);
  preparePixelCanvas($('#lens-canvas'), 288);
  document.body.classList.add('magnifier-mode');
  const title = $('#color-title');
  delete title.dataset.i18n;
  title.textContent = 'Magnifier';
  setText($('#color-hint'), 'magnifier_hint');
  setText($('#zoom-hint'), 'zoom_help');
  show($('#live-color'), false);
  show($('#lens'), true);
  show($('#magnifier-readout'), true);
  // Before the first movement the empty lens waits in the middle of the window.
  const mid = { left: window.innerWidth / 2 - 147, top: window.innerHeight / 2 - 147 };
  placeMagnifier(mid, { left: Math.max(mid.left + 68, 10), top: mid.top + 302 });
  showZoomFactor();

  window.addEventListener('mousemove', (event) => timedMove(drawMagnifier, event));
  window.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || (event.target.closest && event.target.closest('.color-tip'))) return;
    magnifier.level = (magnifier.level + 1) % ZOOM_LEVELS.length;
    showZoomFactor();
    drawMagnifier(event);
  });
  window.addEventListener('wheel', (event) => {
    event.preventDefault();
    const step = event.deltaY < 0 ? 1 : -1;
    magnifier.level = clamp(magnifier.level + step, 0, ZOOM_LEVELS.length - 1);
    showZoomFactor();
    drawMagnifier(magnifier.last ? { ...magnifier.last, target: document.body } : event);
  }, { passive: false });
  installInspectionKeys();
}

// The system menu never opens over the frozen screen, not even while it loads.
window.addEventListener('contextmenu', (event) => event.preventDefault());

// Until the canvas holds the frozen screen the page draws nothing: the window's own
// backdrop, the same picture, shows through. The loading layer tells of a start that
// failed, or of one slow enough for the wait to need a word.
const SLOW_START_MS = 600;

// The shell keeps its web view out of sight until the page has drawn something of its own
// (the frozen screen, or the loading layer), `frames` frames after this call.
function reportDrawn(frames) {
  if (typeof nativeBridge.painted !== 'function') return;
  const next = (left) => {
    if (left <= 0) nativeBridge.painted();
    else requestAnimationFrame(() => next(left - 1));
  };
  next(frames);
}

function showLoading() {
  show($('#loading'), true);
  reportDrawn(1);
}

const slowStart = setTimeout(showLoading, SLOW_START_MS);

loadScreen().catch((error) => {
  if (toolStarted) throw error;
  clearTimeout(slowStart);
  const text = $('#loading-text');
  if (text) text.textContent = failureText(error);
  showLoading();
});

// A closed page's canvases go only when the script heap is next collected, which an idle
// process may put off for minutes: the frozen screen alone is a screen's worth of memory.
window.addEventListener('pagehide', () => {
  for (const canvas of document.querySelectorAll('canvas')) {
    canvas.width = 0;
    canvas.height = 0;
  }
});
