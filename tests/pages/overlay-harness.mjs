// Opens overlay.html in headless Chromium with a stand-in bridge that records commands and
// answers the way the backend does, over a frozen screen served as a BMP.
import { launch, serve } from './browser.mjs';

// Default fixture: every pixel tells where it is (red = x, green = y, blue = high bits).
export function coordinatePixel(x, y) {
  return [x & 255, y & 255, ((x >> 8) & 15) | (((y >> 8) & 15) << 4), 255];
}

// A 32-bit BMP: 'bitfields' (BITMAPV4, bottom-up, alpha mask), 'frozen' (BITMAPV4, top-down,
// bytes R, G, B, A as the backend writes its frozen screens), 'rgb' (BITMAPINFOHEADER,
// top-down, no alpha) or 'rgb24' (24 bits a pixel, left to the browser's decoder); `gap`
// bytes between the headers and the pixels move the pixel data's alignment.
export function makeBmp(width, height, pixel = coordinatePixel, variant = 'bitfields', gap = 0) {
  const bpp = variant === 'rgb24' ? 3 : 4;
  const stride = Math.ceil((width * bpp) / 4) * 4;
  const v4 = variant === 'bitfields' || variant === 'frozen';
  const topDown = variant === 'rgb' || variant === 'frozen';
  const header = v4 ? 108 : 40;
  const offset = 14 + header + gap;
  const buf = Buffer.alloc(offset + stride * height);
  buf.write('BM', 0, 'latin1');
  buf.writeUInt32LE(buf.length, 2);
  buf.writeUInt32LE(offset, 10);
  buf.writeUInt32LE(header, 14);
  buf.writeInt32LE(width, 18);
  buf.writeInt32LE(topDown ? -height : height, 22);
  buf.writeUInt16LE(1, 26);
  buf.writeUInt16LE(bpp * 8, 28);
  buf.writeUInt32LE(v4 ? 3 : 0, 30);
  buf.writeUInt32LE(stride * height, 34);
  const masks = variant === 'frozen'
    ? [0x000000ff, 0x0000ff00, 0x00ff0000] : [0x00ff0000, 0x0000ff00, 0x000000ff];
  if (v4) {
    masks.forEach((m, i) => buf.writeUInt32LE(m, 54 + i * 4));
    buf.writeUInt32LE(0xff000000, 66);
    buf.write('BGRs', 70, 'latin1');
  }
  for (let y = 0; y < height; y += 1) {
    const row = topDown ? y : height - 1 - y;
    for (let x = 0; x < width; x += 1) {
      const [r, g, b, a] = pixel(x, y);
      const at = offset + row * stride + x * bpp;
      const order = variant === 'frozen' ? [r, g, b] : [b, g, r];
      buf.set(order, at);
      if (bpp === 4) buf[at + 3] = a;
    }
  }
  return buf;
}

// Runs before the page's scripts; the case's setup travels in the URL fragment.
function installBridge() {
  if (!location.hash.startsWith('#setup=')) return;
  const { payload, failures, base, direct, holdCapture, holdRegion } = JSON.parse(decodeURIComponent(location.hash.slice(7)));
  const calls = [];
  window.__calls = calls;
  window.__reads = [];
  const answer = (command, args) => {
    if (command in failures) return Promise.reject(failures[command]);
    switch (command) {
      case 'get_capture':
        // A held capture answers when the test calls window.__releaseCapture().
        if (holdCapture) return new Promise((resolve) => { window.__releaseCapture = () => resolve(payload); });
        return Promise.resolve(payload);
      case 'complete_region': {
        const r = args.rect;
        if (r.width < 2 || r.height < 2) return Promise.reject('The selection is too small');
        if (r.x + r.width > payload.width || r.y + r.height > payload.height) {
          return Promise.reject('The selection falls outside the display');
        }
        // A held region answers when the test calls window.__answerRegion(error or nothing).
        if (holdRegion) {
          return new Promise((resolve, reject) => {
            window.__answerRegion = (error) => (error ? reject(error) : resolve(null));
          });
        }
        return Promise.resolve(null);
      }
      case 'update_selection_size':
        return Promise.resolve({
          selection_width: Math.min(Math.max(args.width, 16), 16384),
          selection_height: Math.min(Math.max(args.height, 16), 16384),
        });
      case 'copy_text':
      case 'reopen_main':
      case 'close_window':
        return Promise.resolve(null);
      default:
        return Promise.reject(`Command ${command} not found`);
    }
  };
  window.nativeBridge = {
    invoke(command, args) {
      calls.push(args === undefined ? { command } : { command, args: JSON.parse(JSON.stringify(args)) });
      return answer(command, args);
    },
    fileUrl: (path) => `${base}cache${path}`,
  };
  // The backend's direct reads: answer at once with the status and the bytes of the file;
  // direct 'into' adds the read into a buffer of the page's, from an offset.
  const fetched = new Map();
  const fileBytes = (url) => {
    if (!fetched.has(url)) {
      const xhr = new XMLHttpRequest();
      xhr.open('GET', url, false);
      xhr.overrideMimeType('text/plain; charset=x-user-defined');
      xhr.send();
      let bytes = null;
      if (xhr.status === 200) {
        bytes = new Uint8Array(xhr.responseText.length);
        for (let i = 0; i < bytes.length; i += 1) bytes[i] = xhr.responseText.charCodeAt(i) & 0xff;
      }
      fetched.set(url, { status: xhr.status, bytes });
    }
    return fetched.get(url);
  };
  if (direct) {
    window.nativeBridge.readFile = (url) => {
      window.__reads.push(url);
      const { status, bytes } = fileBytes(url);
      return { status, buffer: bytes ? bytes.slice().buffer : null };
    };
  }
  if (direct === 'into') {
    window.nativeBridge.readFileInto = (url, offset, target) => {
      window.__reads.push([url, offset, target.length]);
      const { status, bytes } = fileBytes(url);
      if (!bytes) return { status, size: 0, read: 0 };
      const part = bytes.subarray(offset, offset + target.length);
      target.set(part);
      return { status: 200, size: bytes.length, read: part.length };
    };
  }
}

let served = 0;

export async function startOverlayServer() {
  const extra = {};
  const server = await serve(extra);
  const browser = await launch();
  // One page per device scale, reused: creating pages is the slow part of these tests.
  const pages = new Map();
  // A page with `clock` runs on the test's fake clock (page.clock) from its first load on.
  // Pauses the page's clock a second ahead of both clocks: the page is shared between tests,
  // and an earlier test may have run its clock on past the wall's.
  async function pauseAhead(page) {
    const pageNow = await page.evaluate(() => Date.now()).catch(() => 0);
    await page.clock.pauseAt(Math.max(Date.now(), pageNow) + 1000);
  }

  async function pageFor(scale, clock) {
    const key = `${scale}${clock ? '-clock' : ''}`;
    if (!pages.has(key)) {
      const context = await browser.newContext({ deviceScaleFactor: scale });
      await context.addInitScript(installBridge);
      const page = await context.newPage();
      if (clock) await page.clock.install();
      const errors = [];
      page.on('pageerror', (e) => errors.push(String(e)));
      pages.set(key, { page, errors });
    }
    return pages.get(key);
  }

  // Opens one overlay. `image` is [type, bytes], or null for a missing file (404).
  async function open({
    mode = 'region', width = 400, height = 300, viewport, image, selection = [0, 0],
    language = 'en', failures = {}, scale = 1, clock = false, waitForTool = true, direct = false,
    holdCapture = false, holdRegion = false,
  } = {}) {
    served += 1;
    const imagePath = `/frames/capture-${served}.bmp`;
    const bytes = image === undefined ? ['image/bmp', makeBmp(width, height)] : image;
    if (bytes) extra[`/cache${imagePath}`] = bytes;
    const payload = {
      imagePath, width, height, screenX: 0, screenY: 0,
      selectionWidth: selection[0], selectionHeight: selection[1], language,
    };
    const { page, errors } = await pageFor(scale, clock);
    errors.length = 0;
    const [vw, vh] = viewport || [width, height];
    await page.setViewportSize({ width: vw, height: vh });
    const query = mode === null ? `?case=${served}` : `?mode=${encodeURIComponent(mode)}&case=${served}`;
    const setup = encodeURIComponent(JSON.stringify({ payload, failures, base: server.base, direct, holdCapture, holdRegion }));
    // A paused clock runs the page's timers only when the test moves it on.
    if (clock === 'paused') await pauseAhead(page);
    await page.goto(`${server.base}overlay.html${query}#setup=${setup}`);
    if (waitForTool) await page.waitForSelector('#loading', { state: 'detached' });
    return {
      page,
      errors,
      calls: (command) => page.evaluate((c) => window.__calls.filter((x) => !c || x.command === c), command),
      reads: () => page.evaluate(() => window.__reads),
      close: async () => {
        delete extra[`/cache${imagePath}`];
      },
    };
  }

  return {
    open,
    pauseAhead,
    close: async () => {
      await browser.close();
      await server.close();
    },
  };
}

// Lets pending bridge promises and their handlers run.
// The two-click tool draws what follows the pointer on the next frames: wait until it drew all.
export function followed(page) {
  return page.waitForFunction(() => !follow.queued);
}

export function settle(page) {
  return page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
}
