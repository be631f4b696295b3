# Decodes an image file in a WebKitGTK web view (through a canvas) and prints
# "ok:" and the RGBA bytes, or "error". Usage: webkit_decode.py FILE WIDTH HEIGHT
import sys, base64, gi
gi.require_version('Gtk', '3.0'); gi.require_version('WebKit2', '4.1')
from gi.repository import Gtk, WebKit2, GLib
w, h = int(sys.argv[2]), int(sys.argv[3])
data = base64.b64encode(open(sys.argv[1], 'rb').read()).decode()
html = f"""<canvas id=c width={w} height={h}></canvas><script>
const img = new Image();
img.onload = () => {{ const x = document.getElementById('c').getContext('2d');
  x.drawImage(img, 0, 0); const d = x.getImageData(0, 0, {w}, {h}).data;
  document.title = 'ok:' + Array.from(d).join(','); }};
img.onerror = () => {{ document.title = 'error'; }};
img.src = 'data:application/octet-stream;base64,{data}';</script>"""
win = Gtk.OffscreenWindow(); view = WebKit2.WebView(); win.add(view); win.show_all()
def done(*_):
    t = view.get_title() or ''
    if t.startswith('ok:') or t == 'error':
        print(t); Gtk.main_quit()
view.connect('notify::title', done)
GLib.timeout_add_seconds(20, lambda: (print('timeout'), Gtk.main_quit()))
view.load_html(html, 'http://localhost/')
Gtk.main()
