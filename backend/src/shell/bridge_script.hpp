// The script that every embedded page runs before its own scripts.
#pragma once

namespace tess::shell::detail {

// Sets up window.nativeBridge once per page, and does nothing where the tessInvoke handler is
// absent. invoke sends the command with its arguments as JSON text and reads the answer by its
// first character: "1" resolves with the rest parsed, anything else rejects with the rest as text,
// so '1{"a":2}' gives {a: 2} and '0no' throws "no". The extension's read functions are taken off
// window and wrapped in the frozen bridge, which converts the URL and offset first. A primary
// press whose target itself carries data-drag-region posts "move", or "toggle" from the second
// click on, unless it lies within a control.
inline constexpr const char* kBridgeScript = R"JS((() => {
  if (window.nativeBridge) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (!handlers || !handlers.tessInvoke) return;
  const invoke = (command, args) => {
    let text;
    try {
      text = JSON.stringify(args === undefined ? {} : args);
    } catch (e) {
      return Promise.reject(String(e));
    }
    return handlers.tessInvoke.postMessage({ command: String(command), args: text }).then((r) => {
      if (typeof r === 'string' && r[0] === '1') return JSON.parse(r.slice(1));
      throw typeof r === 'string' ? r.slice(1) : 'No answer';
    });
  };
  const fileUrl = (path) =>
    'tessfile://localhost' + String(path).split('/').map(encodeURIComponent).join('/');
  // The web-process extension's direct read of cache files, when it is loaded.
  const direct = window.__tessReadFile;
  const directInto = window.__tessReadFileInto;
  delete window.__tessReadFile;
  delete window.__tessReadFileInto;
  // The page has drawn what it shows; the shell passes it on once the window has drawn too.
  const painted = () => {
    handlers.tessPainted.postMessage('').catch(() => {});
  };
  const bridge = { invoke, fileUrl, painted };
  if (typeof direct === 'function') bridge.readFile = (url) => direct(String(url));
  if (typeof directInto === 'function') {
    bridge.readFileInto = (url, offset, target) => directInto(String(url), Number(offset), target);
  }
  Object.defineProperty(window, 'nativeBridge', {
    value: Object.freeze(bridge), writable: false, configurable: false,
  });
  const excluded = 'button, a, input, textarea, select, option, label, [contenteditable]';
  window.addEventListener('mousedown', (e) => {
    const t = e.target;
    if (e.button !== 0 || !(t instanceof Element) || !t.hasAttribute('data-drag-region')) return;
    if (t.closest(excluded)) return;
    handlers.tessDrag.postMessage(e.detail >= 2 ? 'toggle' : 'move').catch(() => {});
  }, true);
})();)JS";

}  // namespace tess::shell::detail
