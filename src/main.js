// The main window: tool launcher, settings panel and shortcut recorder. Every setting shown
// here comes from the settings object the backend answered last.
'use strict';

const TOAST_MS = 2600;

// Action name, translation key of its label (null: the fixed text).
const shortcutActions = [
  { action: 'region', key: 'region' },
  { action: 'fixed_region', key: 'fixed_region' },
  { action: 'fullscreen', key: 'fullscreen' },
  { action: 'color', key: 'color_picker' },
  { action: 'magnifier', key: null, text: 'Magnifier' },
  { action: 'ruler', key: null, text: 'Pixel Ruler' },
];

const MODIFIER_KEYS = new Set(['Control', 'Shift', 'Alt', 'Meta']);
const SHORTCUT_KEY = /^(?:[A-Z0-9]|F(?:[1-9]|1[0-2]))$/;

let settings = null;
let recordingAction = null;
let toastTimer = null;

const $ = (selector) => document.querySelector(selector);
const $$ = (selector) => Array.from(document.querySelectorAll(selector));

function notify(message, error = false) {
  const toast = $('#toast');
  toast.textContent = message;
  toast.classList.toggle('error', error === true);
  toast.classList.add('visible');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => toast.classList.remove('visible'), TOAST_MS);
}

// Shows a failure and fails in turn, so that the caller's next steps do not run.
async function run(command, args) {
  try {
    return await window.nativeBridge.invoke(command, args);
  } catch (error) {
    notify(String(error), true);
    throw error;
  }
}

// The failure is already in the toast; only the steps after it are skipped.
function quietly(promise) {
  promise.catch(() => {});
}

function reflectFormat() {
  for (const button of $$('[data-format]')) {
    button.classList.toggle('active', button.dataset.format === settings.format);
  }
}

function reflectSettings() {
  I18N.apply(settings.language);
  reflectFormat();
  for (const button of $$('[data-language]')) {
    button.classList.toggle('active', button.dataset.language === settings.language);
  }
  $('#autostart').checked = settings.autostart === true;
  $('#capture-sound').value = settings.capture_sound;
  const shortcuts = settings.shortcuts || {};
  for (const chip of $$('[data-shortcut]')) {
    chip.textContent = shortcuts[chip.dataset.shortcut] || '';
  }
  renderShortcuts();
}

function actionName(row) {
  return row.key === null ? row.text : I18N.t(row.key);
}

function renderShortcuts() {
  if (!settings) return;
  const list = $('#shortcut-list');
  list.replaceChildren();
  const shortcuts = settings.shortcuts || {};
  for (const row of shortcutActions) {
    const entry = document.createElement('div');
    entry.className = 'shortcut-entry';
    const label = document.createElement('span');
    label.textContent = actionName(row);
    const button = document.createElement('button');
    button.type = 'button';
    button.dataset.recordAction = row.action;
    button.textContent = shortcuts[row.action] || '';
    button.addEventListener('click', () => startRecording(button));
    // An answer for an earlier press redraws the list while this button may be listening.
    if (row.action === recordingAction) showListening(button);
    entry.append(label, button);
    list.append(entry);
  }
}

function startRecording(button) {
  for (const other of $$('[data-record-action]')) other.classList.remove('recording');
  recordingAction = button.dataset.recordAction;
  showListening(button);
}

function showListening(button) {
  button.classList.add('recording');
  button.textContent = I18N.t('listening');
}

// Returns the shortcut text for a key press, or the reason it is refused.
function shortcutText(event) {
  const key = String(event.key).toUpperCase();
  if (!SHORTCUT_KEY.test(key)) return { error: 'Use A-Z, 0-9 or F1-F12' };
  const modifiers = [];
  if (event.ctrlKey) modifiers.push('Ctrl');
  if (event.altKey) modifiers.push('Alt');
  if (event.shiftKey) modifiers.push('Shift');
  if (event.metaKey) modifiers.push('Super');
  if (modifiers.length === 0) return { error: 'Add Ctrl, Alt, Shift or Super' };
  return { text: [...modifiers, key].join('+') };
}

async function saveShortcut(action, shortcut) {
  settings = await run('set_shortcut', { action, shortcut });
  reflectSettings();
  notify(I18N.t('shortcut_saved'));
}

function keyboardShortcut(event) {
  event.preventDefault();
  event.stopPropagation();
  if (MODIFIER_KEYS.has(event.key)) return;
  const result = shortcutText(event);
  if (result.error) {
    notify(result.error, true);
    return;
  }
  const action = recordingAction;
  recordingAction = null;
  quietly(saveShortcut(action, result.text));
}

function hidePanels() {
  $('#settings-panel').hidden = true;
  $('#shortcuts-panel').hidden = true;
}

function onKeyDown(event) {
  if (recordingAction !== null) {
    keyboardShortcut(event);
  } else if (event.key === 'Escape') {
    hidePanels();
  }
}

async function changeSetting(command, args) {
  settings = await run(command, args);
  reflectSettings();
}

async function changeFormat(format) {
  settings = await run('set_format', { format });
  reflectFormat();
}

async function changeAutostart(checkbox) {
  const enabled = checkbox.checked;
  try {
    settings = await run('set_autostart', { enabled });
  } catch (error) {
    checkbox.checked = !enabled;
    throw error;
  }
  notify(I18N.t(enabled ? 'autostart_on' : 'autostart_off'));
}

async function loadSettings() {
  settings = await run('get_settings');
  reflectSettings();
}

async function checkSnap() {
  if ((await run('is_snap')) === true) {
    $('#autostart-switch').hidden = true;
    $('#startup-unavailable').hidden = false;
  }
}

function bind() {
  for (const card of $$('[data-tool]')) {
    card.addEventListener('click', () => quietly(run('start_tool', { mode: card.dataset.tool })));
  }
  $('#ruler').addEventListener('click', () => quietly(run('show_ruler')));
  $('#minimize').addEventListener('click', () => quietly(run('minimize_main')));
  $('#close').addEventListener('click', () => quietly(run('close_window', { label: 'main' })));
  for (const button of $$('[data-format]')) {
    button.addEventListener('click', () => quietly(changeFormat(button.dataset.format)));
  }
  for (const button of $$('[data-language]')) {
    button.addEventListener('click', () =>
      quietly(changeSetting('set_language', { language: button.dataset.language })),
    );
  }
  const sound = $('#capture-sound');
  sound.addEventListener('change', () => quietly(changeSetting('set_capture_sound', { sound: sound.value })));
  const autostart = $('#autostart');
  autostart.addEventListener('change', () => quietly(changeAutostart(autostart)));
  $('#startup-unavailable').addEventListener('click', () => quietly(run('open_tessvane_website')));
  $('#open-folder').addEventListener('click', () => quietly(run('open_save_folder')));

  $('#settings-button').addEventListener('click', () => ($('#settings-panel').hidden = false));
  $('#settings-close').addEventListener('click', () => ($('#settings-panel').hidden = true));
  $('#shortcuts-open').addEventListener('click', () => ($('#shortcuts-panel').hidden = false));
  $('#shortcuts-close').addEventListener('click', () => {
    $('#shortcuts-panel').hidden = true;
    recordingAction = null;
  });
  // Capture phase: a press being recorded must reach no other handler.
  window.addEventListener('keydown', onKeyDown, true);
}

bind();
quietly(loadSettings());
quietly(checkSnap());
