// A stand-in for the backend behind window.nativeBridge, installed before a page's scripts.
// It records every call and answers the way the real commands do: settings objects in their
// compact form, get_preview's payload, failures as rejections with the error text.
import zlib from 'node:zlib';

export const DEFAULT_SETTINGS = {
  language: 'en',
  shortcuts: {
    region: 'Ctrl+Shift+1',
    fixed_region: 'Ctrl+Shift+2',
    fullscreen: 'Ctrl+Shift+4',
    color: 'Ctrl+Shift+C',
    magnifier: 'Ctrl+Shift+M',
    ruler: 'Ctrl+Shift+R',
  },
  capture_sound: 'shutter',
  selection_width: 440,
  selection_height: 440,
  format: 'png',
  autostart: true,
  ruler_horizontal: true,
  ruler_length: 820,
  ruler_thickness: 126,
  ruler_ppi: 96.0,
  ruler_compacted: true,
  ruler_readout_fit: true,
  ruler_slimmed: true,
  ruler_top_unit: 'cm',
  ruler_bottom_unit: 'px',
  last_save_dir: null,
};

// Runs inside the page. `config`: settings, snap, preview, folder, fail {command: text},
// hold [command]: held calls wait for window.standIn.release(command, outcome).
function installStandIn(config) {
  const settings = JSON.parse(JSON.stringify(config.settings));
  const fail = { ...config.fail };
  const held = new Set(config.hold || []);
  const waiting = [];
  const calls = [];
  const answer = (value) => JSON.parse(JSON.stringify(value === undefined ? null : value));
  const refuse = (text) => {
    throw text;
  };

  const commands = {
    get_settings: () => settings,
    is_snap: () => config.snap === true,
    set_format({ format }) {
      const name = String(format).toLowerCase();
      if (!['png', 'webp', 'bmp'].includes(name)) refuse('Choose PNG, WebP or BMP');
      settings.format = name;
      return settings;
    },
    set_language({ language }) {
      settings.language = language === 'nl' ? 'nl' : 'en';
      return settings;
    },
    set_capture_sound({ sound }) {
      settings.capture_sound = sound === 'pop' || sound === 'off' ? sound : 'shutter';
      return settings;
    },
    set_autostart({ enabled }) {
      settings.autostart = enabled;
      return settings;
    },
    set_shortcut({ action, shortcut }) {
      if (!(action in settings.shortcuts)) refuse('Unknown shortcut action');
      for (const [other, text] of Object.entries(settings.shortcuts)) {
        if (other !== action && text === shortcut) refuse('That shortcut is already assigned');
      }
      settings.shortcuts[action] = shortcut;
      return settings;
    },
    get_preview: () =>
      config.preview ? { ...config.preview, format: settings.format, language: settings.language } : refuse('There is no capture yet'),
    save_preview({ format }) {
      settings.format = String(format).toLowerCase();
      return `${config.preview.saveDirectory}Tessvane_2026-12-16_08-00-00.${settings.format}`;
    },
    choose_save_directory: () => (config.folder ? config.folder : refuse('Folder selection cancelled')),
    resize_ruler({ horizontal, length, thickness, ppi, topUnit, bottomUnit }) {
      const unit = (text) => text === 'px' || text === 'cm';
      if (!unit(topUnit) || !unit(bottomUnit)) refuse('Choose pixels or centimeters for each ruler edge');
      Object.assign(settings, {
        ruler_horizontal: horizontal,
        ruler_length: limit(length, 240, 2400),
        ruler_thickness: limit(thickness, 44, 240),
        ruler_ppi: limit(ppi, 40, 400),
        ruler_top_unit: topUnit,
        ruler_bottom_unit: bottomUnit,
      });
      return settings;
    },
    remember_ruler_size({ width, height }) {
      const [length, thickness] = settings.ruler_horizontal ? [width, height] : [height, width];
      settings.ruler_length = limit(length, 240, 2400);
      settings.ruler_thickness = limit(thickness, 44, 240);
      return settings;
    },
  };
  function limit(value, low, high) {
    return Math.min(high, Math.max(low, value));
  }

  async function invoke(command, args) {
    calls.push(args === undefined ? { command } : { command, args: answer(args) });
    if (held.has(command)) {
      const outcome = await new Promise((resolve) => waiting.push({ command, resolve }));
      if ('error' in outcome) throw outcome.error;
      return answer(outcome.value);
    }
    if (command in fail) throw fail[command];
    const body = commands[command];
    return answer(body ? body(args || {}) : null);
  }

  window.nativeBridge = {
    invoke,
    fileUrl: (path) => `${location.origin}/cache${path}`,
  };
  window.standIn = {
    calls,
    settings,
    fail,
    release(command, outcome) {
      const index = waiting.findIndex((entry) => entry.command === command);
      if (index < 0) return false;
      waiting.splice(index, 1)[0].resolve(outcome);
      return true;
    },
  };
}

// Opens `file` in a fresh context with the stand-in installed. Options: settings (merged onto
// the defaults), snap, preview, folder, fail, hold, viewport, scale, clock (a paused page.clock
// at this time, installed before the page loads), init (a further script run before the page's).
export async function openPage(browser, server, file, options = {}) {
  const context = await browser.newContext({
    viewport: options.viewport || { width: 460, height: 700 },
    deviceScaleFactor: options.scale || 1,
  });
  const page = await context.newPage();
  // Script errors fail the test when the page is closed.
  page.scriptErrors = [];
  page.on('pageerror', (error) => page.scriptErrors.push(String(error)));
  // A paused clock: toast timers move only with page.clock.runFor.
  if (options.clock !== undefined) {
    await page.clock.install({ time: options.clock });
    await page.clock.pauseAt(options.clock + 1000);
  }
  const settings = { ...DEFAULT_SETTINGS, ...options.settings };
  settings.shortcuts = { ...DEFAULT_SETTINGS.shortcuts, ...options.settings?.shortcuts };
  await page.addInitScript(installStandIn, {
    settings,
    snap: options.snap,
    preview: options.preview,
    folder: options.folder,
    fail: options.fail || {},
    hold: options.hold || [],
  });
  if (options.init) await page.addInitScript(options.init);
  await page.goto(server.base + file);
  return page;
}

export const calls = (page) => page.evaluate(() => window.standIn.calls);
export const commandNames = async (page) => (await calls(page)).map((call) => call.command);

// Waits until the stand-in has seen `count` calls of `command`; returns their arguments.
export async function callsOf(page, command, count = 1) {
  await page.waitForFunction(
    ([name, n]) => window.standIn.calls.filter((call) => call.command === name).length >= n,
    [command, count],
  );
  return (await calls(page)).filter((call) => call.command === command).map((call) => call.args);
}

export async function closePage(page) {
  const errors = page.scriptErrors;
  await page.context().close();
  if (errors.length) throw new Error(`script errors in the page: ${errors.join('; ')}`);
}

// A solid RGBA PNG of the given size, for the pages' image fetches.
export function solidPng(width, height, rgba = [40, 120, 200, 255]) {
  const row = Buffer.alloc(1 + width * 4);
  for (let x = 0; x < width; x++) row.set(rgba, 1 + x * 4);
  const raw = Buffer.concat(Array.from({ length: height }, () => row));
  const chunk = (type, body) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(body.length);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(Buffer.concat([Buffer.from(type), body])));
    return Buffer.concat([length, Buffer.from(type), body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}
