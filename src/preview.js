// The preview workspace: shows the current capture and saves, copies or discards it.
// The backend reloads this page for every new capture, so it starts from nothing each time.
'use strict';

const TOAST_MS = 2600;
const ZOOM_MIN = 10;
const ZOOM_MAX = 200;
// The viewport's padding (34 a side) and the image's border (1 a side).
const VIEWPORT_INSET = 70;

let data = null;
let selectedFormat = 'png';
let toastTimer = null;

const $ = (selector) => document.querySelector(selector);
const bridge = () => window.nativeBridge;

function notify(message, error = false) {
  const toast = $('#toast');
  toast.textContent = message;
  toast.classList.toggle('error', error === true);
  toast.classList.add('visible');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => toast.classList.remove('visible'), TOAST_MS);
}

function showFailure(error) {
  notify(String(error), true);
}

// The raw pixel size, whatever the format: the files differ too much to guess better.
function estimatedSize(width, height) {
  const bytes = width * height * 4;
  if (bytes < 1048576) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / 1048576).toFixed(1)} MB`;
}

function physicalPixelScale() {
  return Math.max(1, window.devicePixelRatio || 1);
}

function updateZoom(value) {
  const number = Number(value);
  const percent = Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, Number.isFinite(number) ? number : 100));
  $('#zoom').value = String(percent);
  $('#zoom-value').textContent = `${percent}%`;
  if (!data) return;
  // 100 % puts one image pixel on one device pixel.
  $('#preview-image').style.width = `${(data.width * percent) / 100 / physicalPixelScale()}px`;
}

function fitImage() {
  if (!data) return;
  const viewport = $('#viewport');
  const scale = physicalPixelScale();
  const roomWidth = viewport.clientWidth - VIEWPORT_INSET;
  const roomHeight = viewport.clientHeight - VIEWPORT_INSET;
  const ratio = Math.min(roomWidth / (data.width / scale), roomHeight / (data.height / scale));
  // Never enlarged beyond 100 %, never shrunk below the slider's floor.
  const fit = Math.min(100, Math.floor(100 * ratio));
  updateZoom(Math.max(ZOOM_MIN, fit));
}

function setFormat(format) {
  selectedFormat = format;
  for (const button of document.querySelectorAll('[data-format]')) {
    button.classList.toggle('active', button.dataset.format === format);
  }
  bridge().invoke('set_format', { format }).catch(showFailure);
}

function showSaveDirectory(folder) {
  const label = $('#save-directory');
  label.textContent = folder;
  label.title = folder;
}

// The capture's URL (with a query, so that a reloaded page never shows an older image); its
// bytes read by the web process straight into memory when the bridge offers that, which spares
// the image the round trip through the cache scheme. The pixels are still decoded by <img>.
function imageSource(path) {
  const url = `${bridge().fileUrl(path)}?v=${Date.now()}`;
  if (typeof bridge().readFile !== 'function') return url;
  const read = bridge().readFile(url);
  if (!read || read.status !== 200) return url;
  return URL.createObjectURL(new Blob([read.buffer], { type: 'image/png' }));
}

// Tells the shell once the page shows what it has: the overlay of a region stays over this
// window until then. Two frames: the first one that holds the picture has then gone out (the
// shell's draw after a note from that frame itself comes before the frame reaches the window).
let paintedSent = false;

function reportPainted(decoded) {
  if (paintedSent || typeof bridge().painted !== 'function') return;
  paintedSent = true;
  decoded.then(() => {
    requestAnimationFrame(() => requestAnimationFrame(() => bridge().painted()));
  });
}

function showPreview(payload) {
  data = payload;
  I18N.apply(payload.language);
  const image = $('#preview-image');
  // Fitted while still hidden, so that scroll bars of the unscaled image don't shrink the room.
  // Decoded while it loads, not after.
  let decoded = Promise.resolve();
  image.addEventListener('load', () => {
    if (image.src.startsWith('blob:')) URL.revokeObjectURL(image.src);
    fitImage();
    image.hidden = false;
    reportPainted(decoded);
  });
  image.addEventListener('error', () => reportPainted(Promise.resolve()));
  image.src = imageSource(payload.imagePath);
  decoded = image.decode().catch(() => {});
  const dimensions = $('#dimensions');
  dimensions.removeAttribute('data-i18n');
  dimensions.textContent = `${payload.width} × ${payload.height} pixels`;
  $('#detail-size').textContent = `${payload.width} × ${payload.height} px`;
  $('#detail-memory').textContent = estimatedSize(payload.width, payload.height);
  showSaveDirectory(payload.saveDirectory);
  setFormat(payload.format);
}

// Asks for the main window first so the application always keeps a window open.
async function returnToMain() {
  await bridge().invoke('reopen_main');
  await bridge().invoke('close_window', { label: 'preview' });
}

function isCancel(error, words) {
  const text = String(error).toLowerCase();
  return words.some((word) => text.includes(word));
}

// One save, save-as or copy at a time: a double click must not write a second file or ask
// twice. A request while one runs is dropped.
let busy = false;

async function exclusive(work) {
  if (busy) return;
  busy = true;
  let closing = false;
  try {
    closing = await work();
  } finally {
    // A finished save closes the workspace: nothing more is sent from it.
    if (!closing) busy = false;
  }
}

function save(saveAs) {
  return exclusive(async () => {
    try {
      await bridge().invoke('save_preview', { format: selectedFormat, saveAs });
      notify(I18N.t('image_saved'));
      await returnToMain();
      return true;
    } catch (error) {
      if (!isCancel(error, ['geannuleerd', 'cancel'])) showFailure(error);
      return false;
    }
  });
}

async function chooseFolder() {
  try {
    showSaveDirectory(String(await bridge().invoke('choose_save_directory')));
  } catch (error) {
    if (!isCancel(error, ['cancel'])) showFailure(error);
  }
}

function copyImage() {
  return exclusive(async () => {
    try {
      await bridge().invoke('copy_capture');
      notify(I18N.t('image_copied'));
    } catch (error) {
      showFailure(error);
    }
    return false;
  });
}

function closePreview() {
  returnToMain().catch(() => {});
}

function onKeyDown(event) {
  if (event.key === 'Escape') {
    closePreview();
  } else if (event.key === 'Enter' && !event.target.closest?.('button, input, select, textarea')) {
    event.preventDefault();
    save(false);
  }
}

function bind() {
  const zoom = $('#zoom');
  zoom.addEventListener('input', () => updateZoom(zoom.value));
  $('#zoom-out').addEventListener('click', () => updateZoom(Number(zoom.value) - 10));
  $('#zoom-in').addEventListener('click', () => updateZoom(Number(zoom.value) + 10));
  window.addEventListener('resize', () => {
    if (data) updateZoom(zoom.value);
  });
  for (const button of document.querySelectorAll('[data-format]')) {
    button.addEventListener('click', () => setFormat(button.dataset.format));
  }
  $('#save').addEventListener('click', () => save(false));
  $('#save-as').addEventListener('click', () => save(true));
  $('#cancel-preview').addEventListener('click', closePreview);
  $('#close').addEventListener('click', closePreview);
  $('#open-folder').addEventListener('click', chooseFolder);
  $('#copy-image').addEventListener('click', copyImage);
  $('#new-region').addEventListener('click', () => {
    bridge().invoke('start_tool', { mode: 'region' }).catch(() => {});
  });
  window.addEventListener('keydown', onKeyDown);
}

bind();
bridge()
  .invoke('get_preview')
  .then(showPreview, (error) => {
    showFailure(error);
    reportPainted(Promise.resolve());
  });
