#!/usr/bin/python3
"""Local HTTPS stand-in for the Zentrova service and its storage provider.

Serves the service pages (home, dashboard, notifications, messages), stored
files for any host under the storage suffix, slow and never-answering
resources for load-timing scenarios, and JSON endpoints that tests use as an
oracle (request log, observations, run-time controls).

Standard library only; see demo/README.md for the command line and endpoints.
"""

import argparse
import os
import errno
import gzip
import hashlib
import html
import io
import json
import select
import signal
import socket
import ssl
import struct
import sys
import threading
import time
import traceback
import zipfile
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from socketserver import TCPServer
from urllib.parse import urlencode, parse_qs, unquote, urlsplit

HANDSHAKE_TIMEOUT = 15.0  # seconds a client gets to finish the TLS handshake
IDLE_TIMEOUT = 60.0       # keep-alive connections idle longer than this are closed
MAX_BODY = 1 << 20        # largest request body accepted
MAX_STORED = 64 << 20     # largest stored file made with ?dimensione=
MAX_LOG = 50000           # entries kept in each in-memory log
POLL = 0.2                # how often held requests look at the client and at shutdown

# Endpoints that read or reset the logs are kept out of the request log.
UNLOGGED = {"/__requests", "/__observe", "/__observations", "/__reset", "/__control", "/__comandi"}


# --------------------------------------------------------------------------
# Shared state


class State:
    """Everything the request handlers share; guarded by one lock."""

    def __init__(self, origin, storage_suffix, dashboard_delay, dashboard_hang, stop):
        self.origin = origin
        self.storage_suffix = storage_suffix
        parts = urlsplit(origin)
        port = parts.port or 443
        self.port_suffix = "" if port == 443 else ":%d" % port
        self.storage_origin = "https://files%s%s" % (storage_suffix, self.port_suffix)
        self.lock = threading.Lock()
        self.stop = stop
        self.requests = []
        self.observations = []
        self.dashboard_delay = dashboard_delay
        self.dashboard_hang = dashboard_hang
        self.cookie_counter = 0
        self.page_counter = 0
        self.redirect = None  # one-shot: the next /dashboard answers 302 to it
        self.commands = []    # scripts queued for probe pages (/__comandi)
        self.command_counter = 0
        self.commands_ready = threading.Condition(self.lock)

    def log_request(self, entry):
        with self.lock:
            self.requests.append(entry)
            del self.requests[:-MAX_LOG]

    def add_observation(self, body):
        with self.lock:
            self.observations.append({"t": time.time(), "body": body})
            del self.observations[:-MAX_LOG]
            return len(self.observations)

    def reset(self):
        with self.lock:
            self.requests.clear()
            self.observations.clear()
            self.commands.clear()

    def control(self):
        with self.lock:
            return {"dashboard_delay": self.dashboard_delay,
                    "dashboard_hang": self.dashboard_hang,
                    "redirect": self.redirect}

    def take_redirect(self):
        with self.lock:
            target, self.redirect = self.redirect, None
            return target

    def add_command(self, js, doc):
        with self.lock:
            self.command_counter += 1
            self.commands.append({"id": self.command_counter, "js": js, "doc": doc})
            self.commands_ready.notify_all()
            return self.command_counter

    def take_commands(self, doc, wait):
        """Commands for the probe page `doc` (or for any page); waits up to `wait` s for one."""
        deadline = time.monotonic() + wait
        with self.lock:
            while True:
                mine = [c for c in self.commands if c["doc"] in (None, doc)]
                left = deadline - time.monotonic()
                if mine or left <= 0 or self.stop.is_set():
                    break
                self.commands_ready.wait(min(left, POLL))
            self.commands = [c for c in self.commands if c not in mine]
            return [{"id": c["id"], "js": c["js"]} for c in mine]

    def next_cookie(self):
        with self.lock:
            self.cookie_counter += 1
            return self.cookie_counter

    def next_page(self):
        with self.lock:
            self.page_counter += 1
            return self.page_counter


# --------------------------------------------------------------------------
# Stored file contents (deterministic for a given path)


def png_1x1():
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    ihdr = struct.pack(">IIBBBBB", 1, 1, 8, 6, 0, 0, 0)
    idat = zlib.compress(b"\x00\x08\x91\xb2\xff", 9)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", idat) + chunk(b"IEND", b"")


PNG = png_1x1()


def pdf_document(lines):
    """A one-page PDF showing the given lines in Helvetica."""
    def lit(text):
        raw = text.encode("cp1252", "replace")
        return b"(" + raw.replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)") + b")"

    ops = [b"BT /F1 20 Tf 72 760 Td 26 TL", lit(lines[0]) + b" Tj", b"/F1 12 Tf 18 TL T*"]
    ops += [lit(line) + b" Tj T*" for line in lines[1:]]
    ops.append(b"ET")
    content = b"\n".join(ops)
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
        b"/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
    ]
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def filler(seed, size):
    out = bytearray()
    block = hashlib.sha256(seed.encode()).digest()
    while len(out) < size:
        out += block
        block = hashlib.sha256(block).digest()
    return bytes(out[:size])


def fake_mp4(name):
    ftyp = struct.pack(">I", 24) + b"ftypisom" + struct.pack(">I", 0x200) + b"isomiso2"
    payload = filler("mp4:" + name, 4096)
    return ftyp + struct.pack(">I", 8 + len(payload)) + b"free" + payload


CSV_ROWS = [
    ("minuto", "squadra", "evento", "giocatore", "zona", "xG"),
    ("3", "Zentrova FC", "tiro", "Bianchi", "area", "0,08"),
    ("11", "Atletico Riva", "recupero", "Gallo", "trequarti", ""),
    ("17", "Zentrova FC", "gol", "Ferri", "area piccola", "0,41"),
    ("24", "Zentrova FC", "pressing riuscito", "Colombo", "metà campo", ""),
    ("38", "Atletico Riva", "tiro", "Marini", "fuori area", "0,05"),
    ("52", "Atletico Riva", "gol", "Greco", "area", "0,33"),
    ("61", "Zentrova FC", "cambio", "Russo", "", ""),
    ("74", "Zentrova FC", "gol", "Bianchi", "area", "0,27"),
    ("88", "Atletico Riva", "ammonizione", "Fontana", "metà campo", ""),
]


def stored_file(name):
    """(content type, bytes) of the stored file called name."""
    stem, _, ext = name.rpartition(".")
    ext = ext.lower() if stem else ""
    title = (stem or name).replace("-", " ").replace("_", " ").strip().capitalize() or "File"
    if ext == "pdf":
        return "application/pdf", pdf_document([
            "Zentrova — %s" % title,
            "Analisi tattica video",
            "",
            "Partita: Zentrova FC – Atletico Riva 2–1",
            "Competizione: Serie D, girone B — 12ª giornata",
            "Possesso palla: 56% – 44%",
            "Tiri (in porta): 14 (6) – 9 (3)",
            "xG: 1,84 – 0,97",
            "Modulo: 4-3-3 (fase di possesso), 4-4-2 (fase di non possesso)",
            "",
            "File: %s" % name,
        ])
    if ext == "mp4":
        return "video/mp4", fake_mp4(name)
    if ext == "csv":
        text = "".join(";".join(row) + "\r\n" for row in CSV_ROWS)
        return "text/csv; charset=utf-8", text.encode("utf-8")
    if ext == "png":
        return "image/png", PNG
    if ext == "txt":
        return "text/plain; charset=utf-8", ("Zentrova — %s\nFile: %s\n" % (title, name)).encode("utf-8")
    if ext == "json":
        return "application/json", json.dumps({"file": name, "titolo": title}, ensure_ascii=False).encode("utf-8")
    return "application/octet-stream", filler("bin:" + name, 1024)


def analysis_zip():
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in (("statistiche.csv", stored_file("statistiche.csv")[1]),
                           ("report.pdf", stored_file("report-partita.pdf")[1])):
            info = zipfile.ZipInfo(name, date_time=(2024, 10, 12, 18, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data)
    return buffer.getvalue()


# --------------------------------------------------------------------------
# Service pages

CSS = """
*{box-sizing:border-box}
html,body{margin:0;height:100%}
body{font:14px/1.5 -apple-system,BlinkMacSystemFont,"Segoe UI",system-ui,sans-serif;color:#0f172a;background:#eef2f6}
a{color:#0891b2;text-decoration:none}
a:hover{text-decoration:underline}
.app{display:flex;min-height:100%}
.side{width:232px;flex:none;background:#0b1f33;color:#cbd5e1;display:flex;flex-direction:column;padding:18px 12px}
.brand{display:flex;align-items:center;gap:10px;padding:4px 8px 22px;color:#fff;font-weight:700;font-size:17px;letter-spacing:.2px}
.brand small{display:block;font-weight:500;font-size:11px;color:#7dd3fc;letter-spacing:.4px}
.nav a{display:flex;align-items:center;gap:10px;padding:9px 10px;border-radius:9px;color:#cbd5e1;margin-bottom:2px}
.nav a:hover{background:rgba(255,255,255,.06);text-decoration:none}
.nav a.attiva{background:rgba(8,145,178,.22);color:#fff}
.nav svg{width:18px;height:18px;flex:none;opacity:.85}
.nav .etichetta{flex:1}
.badge{min-width:22px;padding:1px 7px;border-radius:999px;background:#ef4444;color:#fff;font-size:11px;font-weight:700;text-align:center}
.nav .sezione{font-size:11px;text-transform:uppercase;letter-spacing:.8px;color:#64748b;padding:16px 10px 6px}
.side .piede{margin-top:auto;font-size:11px;color:#64748b;padding:10px}
.main{flex:1;min-width:0;display:flex;flex-direction:column}
.top{height:60px;background:#fff;border-bottom:1px solid #e2e8f0;display:flex;align-items:center;gap:16px;padding:0 26px}
.top h1{font-size:18px;margin:0;flex:1}
.cerca{width:280px;padding:8px 12px;border:1px solid #e2e8f0;border-radius:9px;background:#f8fafc;color:#64748b}
.utente{display:flex;align-items:center;gap:10px;font-size:13px}
.avatar{width:34px;height:34px;border-radius:50%;background:#0891b2;color:#fff;display:grid;place-items:center;font-weight:700}
.contenuto{padding:24px 26px;display:grid;gap:18px;grid-template-columns:repeat(12,1fr)}
.card{background:#fff;border-radius:14px;box-shadow:0 1px 3px rgba(15,23,42,.08);padding:18px 20px}
.card h2{font-size:15px;margin:0 0 12px}
.s3{grid-column:span 3}.s4{grid-column:span 4}.s5{grid-column:span 5}.s7{grid-column:span 7}.s8{grid-column:span 8}.s12{grid-column:span 12}
.kpi .valore{font-size:26px;font-weight:700}
.kpi .nota{font-size:12px;color:#64748b}
.kpi .su{color:#16a34a}
table{width:100%;border-collapse:collapse}
td:first-child,td:nth-child(3){white-space:nowrap}
th{font-size:11px;text-transform:uppercase;letter-spacing:.6px;color:#64748b;text-align:left;padding:6px 8px;border-bottom:1px solid #e2e8f0}
td{padding:9px 8px;border-bottom:1px solid #f1f5f9;vertical-align:middle}
.stato{white-space:nowrap;font-size:12px;padding:2px 8px;border-radius:999px;background:#dcfce7;color:#166534}
.stato.attesa{background:#fef9c3;color:#854d0e}
.clip{display:grid;grid-template-columns:repeat(3,1fr);gap:12px}
.clip .anteprima{height:88px;border-radius:10px;background:linear-gradient(135deg,#15803d,#166534);position:relative;overflow:hidden}
.clip .anteprima:after{content:"";position:absolute;inset:10px;border:2px solid rgba(255,255,255,.35);border-radius:4px}
.clip .durata{position:absolute;right:8px;bottom:6px;background:rgba(0,0,0,.55);color:#fff;font-size:11px;padding:0 6px;border-radius:4px;z-index:1}
.clip .titolo{font-weight:600;font-size:13px;margin-top:6px}
.clip .meta{font-size:12px;color:#64748b}
.file{list-style:none;margin:0;padding:0}
.file li{display:flex;align-items:center;gap:10px;padding:8px 0;border-bottom:1px solid #f1f5f9}
.file .tipo{width:34px;height:34px;border-radius:8px;display:grid;place-items:center;font-size:10px;font-weight:700;color:#fff;background:#64748b;flex:none}
.tipo.pdf{background:#dc2626}.tipo.mp4{background:#7c3aed}.tipo.csv{background:#16a34a}.tipo.zip{background:#d97706}
.file .nome{flex:1;min-width:0}
.file .meta{display:block;font-size:12px;color:#64748b}
.risorse a,.risorse button{display:block;margin-bottom:8px}
.pulsante{display:inline-block;padding:8px 14px;border-radius:9px;background:#0891b2;color:#fff;border:0;font:600 13px -apple-system,system-ui,sans-serif;cursor:pointer}
.pulsante.chiaro{background:#e0f2fe;color:#075985}
.lista{list-style:none;margin:0;padding:0}
.lista li{display:flex;gap:12px;padding:12px 0;border-bottom:1px solid #f1f5f9}
.lista .punto{width:9px;height:9px;border-radius:50%;background:#0891b2;margin-top:6px;flex:none}
.lista .letto .punto{background:#cbd5e1}
.lista .quando{font-size:12px;color:#64748b}
.pitch{width:100%;height:auto;border-radius:10px;display:block}
.nuovo{animation:comparsa .6s ease}
@keyframes comparsa{from{background:#e0f2fe}to{background:transparent}}
.nascosto{position:absolute;width:1px;height:1px;opacity:0}
footer{padding:0 26px 20px;font-size:12px;color:#94a3b8}
"""

LOGO = ('<svg width="30" height="30" viewBox="0 0 32 32" aria-hidden="true">'
        '<rect width="32" height="32" rx="8" fill="#0891b2"/>'
        '<path d="M9 10h14L10 22h14" fill="none" stroke="#fff" stroke-width="3" '
        'stroke-linecap="round" stroke-linejoin="round"/></svg>')

ICONS = {
    "dashboard": '<path d="M3 3h6v8H3zM11 3h6v5h-6zM11 10h6v7h-6zM3 13h6v4H3z"/>',
    "partite": '<circle cx="10" cy="10" r="7"/><path d="M10 3v14M3 10h14"/>',
    "clip": '<rect x="2" y="4" width="16" height="12" rx="2"/><path d="M8 7l5 3-5 3z"/>',
    "file": '<path d="M5 2h7l4 4v12H5z"/><path d="M12 2v4h4"/>',
    "notifiche": '<path d="M10 2a5 5 0 015 5v4l2 3H3l2-3V7a5 5 0 015-5zM8 16a2 2 0 004 0"/>',
    "messaggi": '<path d="M3 4h14v9H8l-4 3v-3H3z"/>',
}


def icon(name):
    return ('<svg viewBox="0 0 20 20" fill="none" stroke="currentColor" stroke-width="1.6" '
            'aria-hidden="true">%s</svg>' % ICONS[name])


def badge_text(value):
    """Badge text for a count (9+ from ten up); other text is shown as given."""
    if isinstance(value, int):
        return "9+" if value >= 10 else str(value)
    return value


def badge(value, ident):
    text = badge_text(value)
    if text in ("", "0"):
        return ""
    return '<span class="badge" id="%s">%s</span>' % (ident, html.escape(text))


def sidebar(active, counts):
    def link(href, key, label, extra=""):
        cls = ' class="attiva"' if key == active else ""
        return ('<a href="%s"%s>%s<span class="etichetta">%s</span>%s</a>'
                % (href, cls, icon(key), label, extra))
    return "".join([
        '<aside class="side"><div class="brand">', LOGO,
        '<div>Zentrova<small>ANALISI TATTICA VIDEO</small></div></div><nav class="nav">',
        link("/dashboard", "dashboard", "Dashboard"),
        link("/dashboard#partite", "partite", "Partite"),
        link("/dashboard#clip", "clip", "Clip"),
        link("/dashboard#file", "file", "File condivisi"),
        '<div class="sezione">Comunicazioni</div>',
        link("/notifiche", "notifiche", "Notifiche", badge(counts[0], "badge-notifiche")),
        link("/messaggi", "messaggi", "Messaggi", badge(counts[1], "badge-messaggi")),
        '</nav><div class="piede">Zentrova FC · Stagione 2024/25</div></aside>',
    ])


def page(title, active, counts, body, extra_head="", extra_body="", footer=""):
    return "".join([
        '<!DOCTYPE html><html lang="it"><head><meta charset="utf-8">',
        '<meta name="viewport" content="width=device-width,initial-scale=1">',
        "<title>%s — Zentrova</title><style>%s</style>%s</head><body>" % (html.escape(title), CSS, extra_head),
        '<div class="app">', sidebar(active, counts), '<div class="main"><header class="top">',
        "<h1>%s</h1>" % html.escape(title),
        '<div class="cerca">Cerca partite, clip, giocatori…</div>',
        '<div class="utente"><div><strong>Marco Rinaldi</strong><br>',
        '<span style="color:#64748b;font-size:12px">Match analyst</span></div>',
        '<div class="avatar">MR</div></div></header>',
        body,
        "<footer>%s</footer>" % footer if footer else "",
        "</div></div>", extra_body, "</body></html>",
    ])


PITCH = """<svg class="pitch" viewBox="0 0 420 270" role="img" aria-label="Schieramento 4-3-3">
<rect width="420" height="270" fill="#15803d"/>
<g fill="none" stroke="rgba(255,255,255,.7)" stroke-width="2">
<rect x="10" y="10" width="400" height="250"/><line x1="210" y1="10" x2="210" y2="260"/>
<circle cx="210" cy="135" r="34"/><rect x="10" y="72" width="62" height="126"/>
<rect x="348" y="72" width="62" height="126"/><rect x="10" y="106" width="22" height="58"/>
<rect x="388" y="106" width="22" height="58"/></g>
<g fill="#0891b2" stroke="#fff" stroke-width="2">
<circle cx="28" cy="135" r="8"/><circle cx="90" cy="48" r="8"/><circle cx="80" cy="106" r="8"/>
<circle cx="80" cy="164" r="8"/><circle cx="90" cy="222" r="8"/><circle cx="150" cy="80" r="8"/>
<circle cx="140" cy="135" r="8"/><circle cx="150" cy="190" r="8"/><circle cx="240" cy="52" r="8"/>
<circle cx="255" cy="135" r="8"/><circle cx="240" cy="218" r="8"/></g>
<g fill="#f8fafc" stroke="#0f172a" stroke-width="1.5">
<circle cx="392" cy="135" r="8"/><circle cx="330" cy="60" r="8"/><circle cx="338" cy="110" r="8"/>
<circle cx="338" cy="160" r="8"/><circle cx="330" cy="210" r="8"/><circle cx="285" cy="85" r="8"/>
<circle cx="290" cy="185" r="8"/><circle cx="270" cy="115" r="8"/><circle cx="270" cy="160" r="8"/>
<circle cx="225" cy="100" r="8"/><circle cx="225" cy="170" r="8"/></g>
<path d="M255 135 Q300 100 330 60" stroke="#facc15" stroke-width="2.5" fill="none" stroke-dasharray="6 5"/>
</svg>"""

RISE_JS = """<script>
(function () {
  var step = %(step)d;
  var counts = {"/notifiche": %(n)d, "/messaggi": %(m)d};
  var ids = {"/notifiche": "badge-notifiche", "/messaggi": "badge-messaggi"};
  function show(href) {
    var link = document.querySelector('a[href="' + href + '"]');
    if (!link) return;
    var span = document.getElementById(ids[href]);
    if (!span) {
      span = document.createElement("span");
      span.className = "badge";
      span.id = ids[href];
      link.appendChild(span);
    }
    span.textContent = counts[href] >= 10 ? "9+" : String(counts[href]);
  }
  function rise(href) {
    if (counts[href] < 10) { counts[href] += 1; show(href); }
  }
  setInterval(function () { rise("/notifiche"); }, step);
  setInterval(function () { rise("/messaggi"); }, Math.round(step * 2.5));
})();
</script>"""

LATE_JS = """<script>
window.addEventListener("load", function () {
  setTimeout(function () {
    var list = document.getElementById("lista-file");
    var item = document.createElement("li");
    item.className = "nuovo";
    item.innerHTML = '<div class="tipo pdf">PDF</div><div class="nome">' +
      '<a id="link-tardivo" href="%(href)s">verbale-allenamento.pdf</a>' +
      '<span class="meta">Condiviso ora da Luca Bellini · 86 KB</span></div>';
    list.insertBefore(item, list.firstChild);
  }, 2000);
});
</script>"""


def count_param(query, key, default):
    """Initial badge count from the query: a number, or a raw badge text."""
    raw = query.get(key, [None])[0]
    if raw is None:
        return default
    raw = raw.strip()
    if raw.isdigit():
        return int(raw)
    return raw[:8]


def numeric(value):
    """The number behind a badge value, for scripts that keep counting."""
    if isinstance(value, int):
        return value
    digits = "".join(ch for ch in value if ch.isdigit())
    return 10 if value.endswith("+") else int(digits or 0)


def dashboard_page(state, query):
    counts = (count_param(query, "n", 3), count_param(query, "m", 1))
    serial = state.next_page()
    control = state.control()
    storage = state.storage_origin
    report = storage + "/report-partita.pdf"
    dati = storage + "/dati.csv"
    clip = "/storage/v1/object/public/clip/azione-12.mp4"

    matches = [
        ("12 ott", "Zentrova FC – Atletico Riva", "2–1", "Serie D", "Analisi completata", report),
        ("5 ott", "Virtus Castello – Zentrova FC", "0–0", "Serie D", "Analisi completata", None),
        ("28 set", "Zentrova FC – Sporting Lago", "3–2", "Coppa Italia D", "In revisione", None),
        ("21 set", "Pro Valle – Zentrova FC", "1–1", "Serie D", "Analisi completata", None),
    ]
    rows = []
    for day, teams, score, comp, status, link in matches:
        cls = "stato" if status.startswith("Analisi") else "stato attesa"
        cell = ('<a id="link-report" href="%s">PDF</a>' % html.escape(report)) if link else \
            '<span style="color:#94a3b8">—</span>'
        rows.append("<tr><td>%s</td><td><strong>%s</strong></td><td>%s</td><td>%s</td>"
                    '<td><span class="%s">%s</span></td><td>%s</td></tr>'
                    % (day, teams, score, comp, cls, status, cell))

    clips = [
        ("Azione 12 — pressing alto", "Atletico Riva · 17'", "0:42", clip, "link-clip"),
        ("Transizione negativa", "Atletico Riva · 34'", "1:05", None, None),
        ("Uscita dal basso 4-3-3", "Virtus Castello · 8'", "0:58", None, None),
    ]
    clip_html = []
    for title, meta, length, href, ident in clips:
        name = ('<a id="%s" href="%s">%s</a>' % (ident, href, title)) if href else title
        clip_html.append('<div><div class="anteprima"><span class="durata">%s</span></div>'
                         '<div class="titolo">%s</div><div class="meta">%s</div></div>'
                         % (length, name, meta))

    body = "".join([
        '<main class="contenuto">',
        '<section class="card s3 kpi"><div class="nota">Partite analizzate</div>'
        '<div class="valore">24</div><div class="nota"><span class="su">+3</span> questo mese</div></section>',
        '<section class="card s3 kpi"><div class="nota">Clip salvate</div>'
        '<div class="valore">138</div><div class="nota"><span class="su">+17</span> questa settimana</div></section>',
        '<section class="card s3 kpi"><div class="nota">Possesso medio</div>'
        '<div class="valore">56%</div><div class="nota">ultime 5 partite</div></section>',
        '<section class="card s3 kpi"><div class="nota">xG medio per partita</div>'
        '<div class="valore">1,84</div><div class="nota">contro 0,97 concessi</div></section>',
        '<section class="card s8" id="partite"><h2>Ultime partite</h2><table>'
        "<tr><th>Data</th><th>Partita</th><th>Risultato</th><th>Competizione</th><th>Stato</th><th>Report</th></tr>",
        "".join(rows), "</table></section>",
        '<section class="card s4"><h2>Lavagna tattica — 4-3-3</h2>', PITCH, "</section>",
        '<section class="card s7" id="clip"><h2>Clip recenti</h2><div class="clip">', "".join(clip_html),
        "</div></section>",
        '<section class="card s5" id="file"><h2>File condivisi</h2><ul class="file" id="lista-file">',
        '<li><div class="tipo pdf">PDF</div><div class="nome"><a href="%s">report-partita.pdf</a>'
        '<span class="meta">Zentrova FC – Atletico Riva · 212 KB</span></div></li>' % html.escape(report),
        '<li><div class="tipo mp4">MP4</div><div class="nome"><a href="%s">azione-12.mp4</a>'
        '<span class="meta">Clip · 0:42 · 4 MB</span></div></li>' % clip,
        '<li><div class="tipo csv">CSV</div><div class="nome"><a id="link-dati" href="%s">dati.csv</a>'
        '<span class="meta">Eventi della partita · 3 KB</span></div></li>' % html.escape(dati),
        "</ul></section>",
        '<section class="card s7"><h2>Esportazioni</h2>',
        '<p style="margin-top:0;color:#475569">Scarica le statistiche della stagione o il pacchetto completo '
        "per lo staff.</p>",
        '<a class="pulsante" id="link-esporta" href="/esporta/statistiche.csv" download="statistiche-stagione.csv">'
        "Esporta statistiche (CSV)</a> ",
        '<a class="pulsante chiaro" id="link-pacchetto" href="/esporta/pacchetto-analisi.zip">'
        "Pacchetto analisi (ZIP)</a></section>",
        '<section class="card s5 risorse"><h2>Risorse</h2>',
        '<a id="link-esterno" href="https://www.example.org/" target="_blank" rel="noopener">'
        "Regolamento di gioco (sito esterno) ↗</a>",
        '<a id="link-mail" href="mailto:supporto@zentrova.localhost">Scrivi al supporto: '
        "supporto@zentrova.localhost</a>",
        '<button class="pulsante chiaro" id="apri-finestra" type="button" '
        "onclick=\"window.open('https://www.example.org/tattica', '_blank')\">"
        "Apri la guida tattica in una nuova finestra</button></section>",
        "</main>",
    ])

    extra = []
    if control["dashboard_delay"] > 0:
        extra.append('<img class="nascosto" alt="" src="/__lento?s=%g&amp;n=%d">'
                     % (control["dashboard_delay"], serial))
    if control["dashboard_hang"]:
        extra.append('<img class="nascosto" alt="" src="/__appeso?n=%d">' % serial)
    if query.get("rise", ["0"])[0] not in ("", "0"):
        try:
            step = float(query.get("passo", ["3"])[0])
        except ValueError:
            step = 3.0
        extra.append(RISE_JS % {"step": max(100, int(step * 1000)),
                                "n": numeric(counts[0]), "m": numeric(counts[1])})
    if query.get("late", ["0"])[0] not in ("", "0"):
        extra.append(LATE_JS % {"href": html.escape(storage + "/verbale-allenamento.pdf")})
    if query.get("rete", ["0"])[0] not in ("", "0"):
        extra.append(NETWORK_JS)

    return page("Dashboard", "dashboard", counts, body, extra_body="".join(extra),
                footer="Zentrova demo · pagina n. %d" % serial)


NOTIFICATIONS = [
    (True, "Luca Bellini ha condiviso la clip «Transizione negativa 34'»", "10 minuti fa"),
    (True, "Analisi di Zentrova FC – Atletico Riva completata", "1 ora fa"),
    (True, "Nuovo commento sul report della partita", "3 ore fa"),
    (False, "Promemoria: riunione tecnica alle 18:00", "ieri"),
    (False, "Caricamento del video di Virtus Castello – Zentrova FC completato", "2 giorni fa"),
]

MESSAGES = [
    (True, "Giulia Ferraro (preparatrice atletica)", "Ti mando i dati GPS dell'ultimo allenamento.", "09:12"),
    (False, "Staff tecnico", "Domani rivediamo insieme le palle inattive.", "ieri"),
    (False, "Andrea Colombo", "Ho taggato le azioni di pressing del primo tempo.", "lun"),
]


def list_page(title, active, items, counts):
    lines = []
    for unread, *text in items:
        if len(text) == 3:
            content = "<strong>%s</strong><br>%s" % (html.escape(text[0]), html.escape(text[1]))
        else:
            content = html.escape(text[0])
        lines.append('<li class="%s"><span class="punto"></span><div style="flex:1">%s</div>'
                     '<span class="quando">%s</span></li>'
                     % ("" if unread else "letto", content, html.escape(text[-1])))
    body = ('<main class="contenuto"><section class="card s12"><h2>%s</h2><ul class="lista">%s</ul>'
            '<p><a href="/dashboard">← Torna alla dashboard</a></p></section></main>'
            % (html.escape(title), "".join(lines)))
    return page(title, active, counts, body)


def home_page():
    return """<!DOCTYPE html><html lang="it"><head><meta charset="utf-8">
<title>Zentrova — Analisi tattica video</title><style>
body{margin:0;min-height:100vh;display:grid;place-items:center;font:16px/1.6 -apple-system,system-ui,sans-serif;
background:radial-gradient(circle at 30% 20%,#134e6f,#0b1f33 60%);color:#e2e8f0}
.box{max-width:560px;padding:40px;text-align:center}
h1{font-size:40px;margin:18px 0 6px;color:#fff}
p{color:#94a3b8}
a.pulsante{display:inline-block;margin-top:18px;padding:12px 22px;border-radius:10px;background:#0891b2;
color:#fff;font-weight:600;text-decoration:none}
</style></head><body><div class="box">{logo}
<h1>Zentrova</h1><div style="color:#7dd3fc;letter-spacing:2px;font-size:13px">ANALISI TATTICA VIDEO</div>
<p>Carica le partite, tagga le azioni, condividi clip e report con il tuo staff.</p>
<a class="pulsante" id="vai-dashboard" href="/dashboard">Vai alla dashboard</a>
</div></body></html>""".replace("{logo}", LOGO.replace('width="30" height="30"', 'width="64" height="64"'))


def never_loading_page(counts):
    body = ('<main class="contenuto"><section class="card s12"><h2>Caricamento dei filmati</h2>'
            "<p>Stiamo preparando i video della partita. Questa pagina non termina mai il caricamento.</p>"
            '<img class="nascosto" alt="" src="/__appeso"></section></main>')
    return page("Filmati in caricamento", "clip", counts, body)


def cookie_page(counts):
    body = ('<main class="contenuto"><section class="card s12"><h2>Cookie di prova impostato</h2>'
            "<p>Il browser ha ricevuto il cookie <code>zt_prova=1</code>.</p>"
            '<p><a href="/dashboard">← Torna alla dashboard</a></p></section></main>')
    return page("Cookie di prova", "", counts, body)


def bridge_probe_page(query):
    """Calls the desktop bridge as the query says and posts the outcome to /__observe.

    tag: label of the observation; cmd and args (JSON): the call; delay: ms to wait
    first; frame: the URL of a frame to embed (it runs its own probe); observe:
    where to post (defaults to this origin); next: where to go once reported."""
    def first(key, default=""):
        return query.get(key, [default])[0]
    config = {
        "tag": first("tag", "ponte"),
        "cmd": first("cmd", "app.name"),
        "args": first("args", "{}"),
        "observe": first("observe", ""),
        "delay": int(first("delay", "0") or 0) if first("delay", "0").isdigit() else 0,
        "next": first("next", ""),
    }
    frame = first("frame")
    frame_html = '<iframe src="%s" width="400" height="120"></iframe>' % html.escape(frame, quote=True) if frame else ""
    return """<!DOCTYPE html><html lang="it"><head><meta charset="utf-8"><title>Prova ponte</title></head>
<body><h1>Prova del ponte</h1><p id="esito">in corso…</p>%s
<script>
(function () {
  var cfg = %s;
  var where = cfg.observe || (location.origin + "/__observe");
  function post(result) {
    result.tag = cfg.tag; result.url = location.href; result.top = window === window.top;
    document.getElementById("esito").textContent = JSON.stringify(result);
    fetch(where, {method: "POST", headers: {"Content-Type": "application/json"},
                  body: JSON.stringify(result)}).catch(function () {}).then(function () {
      if (cfg.next) location.href = cfg.next;
    });
  }
  var bridge = window.__ZENTROVA__;
  if (!bridge || typeof bridge.invoke !== "function") { post({bridge: false}); return; }
  var args;
  try { args = JSON.parse(cfg.args); } catch (e) { args = cfg.args; }
  setTimeout(function () {
    var timer = setTimeout(function () { post({bridge: true, pending: true}); }, 5000);
    bridge.invoke(cfg.cmd, args).then(
      function (value) { clearTimeout(timer); post({bridge: true, ok: true, value: value === undefined ? null : value}); },
      function (err) { clearTimeout(timer); post({bridge: true, ok: false, error: String(err && err.message || err)}); });
  }, cfg.delay);
})();
</script></body></html>""" % (frame_html, json.dumps(config).replace("</", "<\\/"))



# --------------------------------------------------------------------------
# Page script scenarios: a probe page that tests can drive, and a busy page


PROBE_JS = r"""<script>
(function () {
  // Runs first among the page's own scripts: what the desktop script left at document start.
  var doc = Math.random().toString(36).slice(2) + Date.now().toString(36);
  var sonda = window.__sonda = {doc: doc, epoch: Date.now() - performance.now(), t0: performance.now(),
    errori: [], chiavi: [], clic: [], stili: [], load: null, dcl: null, rimosso: null, schermo: null};
  function now() { return performance.now(); }
  var splash = document.getElementById("__cl_splash");
  var spin = document.getElementById("__cl_spin");
  var anims = [];
  try {
    anims = spin.getAnimations().map(function (a) {
      var t = a.effect.getTiming();
      return {durata: t.duration, iterazioni: String(t.iterations), easing: t.easing, stato: a.playState,
              keyframes: a.effect.getKeyframes().map(function (k) { return k.transform; })};
    });
  } catch (e) { anims = null; }
  sonda.inizio = {
    flag: window.__clDesktopInit === true,
    corpo: !!document.body,
    quanti: document.querySelectorAll("#__cl_splash").length,
    splash: splash ? {padre: splash.parentNode ? splash.parentNode.nodeName : null, stile: splash.getAttribute("style"),
                      html: splash.innerHTML, testo: splash.textContent, spin: !!spin && splash.contains(spin)} : null,
    animazioni: anims,
    banner: document.querySelectorAll('[role="status"]').length,
    apri: /\[native code\]/.test(String(window.open))
  };
  if (splash) {
    new MutationObserver(function () {
      sonda.stili.push({t: now(), opacita: splash.style.opacity});
    }).observe(splash, {attributes: true, attributeFilter: ["style"]});
    new MutationObserver(function () {
      if (sonda.rimosso === null && !splash.parentNode) sonda.rimosso = now();
    }).observe(document.documentElement, {childList: true});
  }
  window.addEventListener("error", function (e) { sonda.errori.push(String(e.message)); });
  window.addEventListener("unhandledrejection", function (e) { sonda.errori.push("rifiuto: " + String(e.reason)); });
  window.addEventListener("load", function () { sonda.load = now(); });
  document.addEventListener("DOMContentLoaded", function () { sonda.dcl = now(); });
  window.addEventListener("keydown", function (e) {
    sonda.chiavi.push({key: e.key, ctrl: e.ctrlKey, alt: e.altKey, meta: e.metaKey, shift: e.shiftKey,
                       annullato: e.defaultPrevented, zoom: document.documentElement.style.zoom});
  });
  document.addEventListener("click", function (e) {
    var t = e.target && e.target.closest ? e.target.closest("[id]") : null;
    sonda.clic.push({id: t ? t.id : null, annullato: e.defaultPrevented});
  });
  document.addEventListener("mousemove", function (e) {
    sonda.schermo = {x: e.screenX - e.clientX, y: e.screenY - e.clientY};
  });
  function post(body) {
    return fetch("/__observe", {method: "POST", keepalive: true, headers: {"Content-Type": "application/json"},
                                body: JSON.stringify(body)}).catch(function () {});
  }
  sonda.post = post;
  function ready(again) {
    post({sonda: "pronta", doc: doc, url: location.href, epoch: sonda.epoch, t0: sonda.t0, di_nuovo: again});
  }
  ready(false);
  window.addEventListener("pageshow", function (e) { if (e.persisted) ready(true); });
  function run(c) {
    var out;
    try { out = Promise.resolve((0, eval)(c.js)); } catch (e) { out = Promise.reject(e); }
    out.then(function (v) { post({risposta: c.id, doc: doc, ok: true, valore: v === undefined ? null : v}); },
             function (e) { post({risposta: c.id, doc: doc, ok: false, errore: String(e && e.name) + ": " + String(e && e.message || e)}); });
  }
  function loop() {
    fetch("/__comandi?doc=" + doc).then(function (r) { return r.json(); }).then(function (list) {
      list.forEach(run);
    }).catch(function () {}).then(function () { setTimeout(loop, 20); });
  }
  loop();
})();
</script>"""


def probe_page(state, query):
    """A page for the page-script tests: the probe above, a sidebar, links of every kind.

    n, m: badge texts of the sidebar links, several spans separated by "|" (none by
    default); carica=N: "load" after N s; mai=1: "load" never comes; presto=offline: an
    "offline" event before the body exists."""
    def first(key, default=""):
        return query.get(key, [default])[0]

    def spans(texts):
        return "".join('<span class="badge">%s</span>' % html.escape(t) for t in texts.split("|") if texts)
    storage = state.storage_origin
    early = ""
    if first("presto") == "offline":
        early = ('<script>window.dispatchEvent(new Event("offline"));'
                 'window.__sonda.presto = document.querySelectorAll(\'[role="status"]\').length;</script>')
    waits = []
    try:
        seconds = float(first("carica", "0") or 0)
    except ValueError:
        seconds = 0.0
    if seconds > 0:
        waits.append('<img class="nascosto" alt="" src="/__lento?s=%g&amp;n=%d">' % (seconds, state.next_page()))
    if first("mai") not in ("", "0"):
        waits.append('<img class="nascosto" alt="" src="/__appeso?n=%d">' % state.next_page())
    links = [
        ("l-rel", "/storage/v1/object/public/clip/azione-3.mp4", "", "Clip (archivio, relativo)"),
        ("l-abs", storage + "/report-partita.pdf#pagina=2", "", "Report (archivio, assoluto)"),
        ("l-query", "/prova/sonda?via=anteprima&f=/storage/v1/object/x.pdf#sezione", "",
         "Riferimento all'archivio nel percorso (relativo)"),
        ("l-suffix", state.origin + "/prova/sonda?via=anteprima-assoluta&da=files" + state.storage_suffix + "#sezione",
         "", "Riferimento all'archivio per host (assoluto)"),
        ("l-plain", "/dashboard", "", "Dashboard"),
        ("l-blank", "/prova/sonda?via=blank", ' target="_blank"', "Nuova finestra"),
        ("l-self", "#self", ' target="_self"', "Stessa finestra"),
        ("l-nessuno", "#nessuno", "", "Senza target"),
    ]
    items = "".join('<li><a id="%s" href="%s"%s>%s</a></li>' % (i, html.escape(h), t, html.escape(label))
                    for i, h, t, label in links)
    return """<!DOCTYPE html><html lang="it"><head><meta charset="utf-8"><title>Sonda — Zentrova</title>
%s%s<style>body{font:14px/1.6 system-ui,sans-serif;margin:24px;background:#fff}li{margin:8px 0}
.badge{margin-left:6px;padding:0 6px;border-radius:9px;background:#ef4444;color:#fff}
.nascosto{position:absolute;width:1px;height:1px;opacity:0}#zona{height:1400px}</style></head>
<body><nav id="barra"><a id="nav-notifiche" href="/notifiche"><span>Notifiche</span>%s</a>
<a id="nav-messaggi" href="/messaggi"><span>Messaggi</span>%s</a></nav>
<ul id="link">%s<li><a id="l-nome">Senza href</a></li></ul>
<p><input id="campo" type="text" placeholder="Campo di testo"></p><div id="zona"></div>%s</body></html>""" % (
        PROBE_JS, early, spans(first("n")), spans(first("m")), items, "".join(waits))


BUSY_JS = """<script>
(function () {
  var total = %(anchors)d, stored = %(stored)d, every = Math.max(1, Math.floor(total / Math.max(stored, 1)));
  var list = document.getElementById("molti");
  var origin = "%(storage)s";
  var made = 0;
  for (var i = 0; i < total; i++) {
    var li = document.createElement("li");
    var a = document.createElement("a");
    if (stored > 0 && i %% every === 0 && made < stored) {
      a.href = (made %% 2 ? origin + "/file-" : "/storage/v1/object/public/file-") + i + ".pdf";
      made++;
    } else {
      a.href = "/dashboard?voce=" + i;
    }
    a.textContent = "Voce " + i;
    li.appendChild(a);
    list.appendChild(li);
  }
  window.__molti = {pronto: performance.now(), anchors: total, stored: made};
  // Keeps changing its markup: every frame one item's text and one short-lived node.
  var tick = 0, scratch = document.getElementById("orologio");
  function frame() {
    tick++;
    var li = list.children[tick %% list.children.length];
    if (li && li.firstChild) li.firstChild.textContent = "Voce " + tick;
    var span = document.createElement("span");
    span.textContent = String(tick);
    scratch.textContent = "";
    scratch.appendChild(span);
    requestAnimationFrame(frame);
  }
  if (%(mutate)s) requestAnimationFrame(frame);
})();
</script>"""


def busy_page(state, query):
    """Many anchors, some of them stored files, with markup that changes every frame.

    a: anchors (default 10000); s: stored-file links among them (default 1000); muta=0
    keeps the markup still."""
    def number(key, default):
        raw = query.get(key, [str(default)])[0]
        return min(max(int(raw), 0), 100000) if raw.isdigit() else default
    mutate = query.get("muta", ["1"])[0] not in ("", "0")
    script = BUSY_JS % {"anchors": number("a", 10000), "stored": number("s", 1000),
                        "storage": state.storage_origin, "mutate": "true" if mutate else "false"}
    return """<!DOCTYPE html><html lang="it"><head><meta charset="utf-8"><title>Molti link — Zentrova</title>
<style>body{font:13px system-ui,sans-serif;margin:20px}</style></head>
<body><h1>Molti link</h1><p id="orologio"></p><ul id="molti"></ul>%s</body></html>""" % script


NETWORK_JS = """<div id="simula-rete" style="position:fixed;right:16px;bottom:16px;z-index:10;display:flex;gap:8px">
<button class="pulsante" type="button" id="simula-offline"
 onclick="window.dispatchEvent(new Event('offline'))">Simula offline</button>
<button class="pulsante chiaro" type="button" id="simula-online"
 onclick="window.dispatchEvent(new Event('online'))">Simula online</button></div>"""


def not_found_page(path):
    return """<!DOCTYPE html><html lang="it"><head><meta charset="utf-8"><title>Pagina non trovata — Zentrova</title>
<style>body{margin:0;min-height:100vh;display:grid;place-items:center;background:#eef2f6;
font:16px/1.6 -apple-system,system-ui,sans-serif;color:#0f172a}.box{text-align:center;background:#fff;
padding:40px 56px;border-radius:16px;box-shadow:0 1px 3px rgba(15,23,42,.08)}
h1{font-size:56px;margin:0;color:#0891b2}code{background:#f1f5f9;padding:2px 6px;border-radius:6px}
a{color:#0891b2}</style></head><body><div class="box"><h1>404</h1><h2>Pagina non trovata</h2>
<p>La pagina <code>%s</code> non esiste o è stata spostata.</p>
<p><a href="/dashboard">Torna alla dashboard</a></p></div></body></html>""" % html.escape(path)


# --------------------------------------------------------------------------
# Request handling


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "ZentrovaDemo/1.0"
    timeout = IDLE_TIMEOUT

    def version_string(self):
        return self.server_version

    @property
    def state(self):
        return self.server.state

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("demo: %s %s\n" % (self.address_string(), fmt % args))

    def do_GET(self):
        self.dispatch()

    def do_HEAD(self):
        self.dispatch()

    def do_POST(self):
        self.dispatch()

    def do_OPTIONS(self):
        self.dispatch()

    # -- helpers --

    def host(self):
        raw = (self.headers.get("Host") or "").strip().lower()
        if raw.startswith("["):
            return raw[1:raw.find("]")] if "]" in raw else raw
        return raw.rsplit(":", 1)[0] if raw.count(":") == 1 else raw

    response_started = False

    def send(self, status, ctype, data, headers=()):
        self.response_started = True
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def send_html(self, status, text, headers=()):
        headers = [("Cache-Control", "no-store")] + list(headers)
        self.send(status, "text/html; charset=utf-8", text.encode("utf-8"), headers)

    def send_json(self, status, value):
        data = json.dumps(value, ensure_ascii=False).encode("utf-8")
        self.send(status, "application/json; charset=utf-8", data,
                  [("Cache-Control", "no-store")] + cors_headers())

    def read_body(self):
        try:
            length = int(self.headers.get("Content-Length") or 0)
        except ValueError:
            raise ValueError("Content-Length non valido") from None
        if length < 0 or length > MAX_BODY:
            raise ValueError("corpo della richiesta troppo grande")
        return self.rfile.read(length) if length else b""

    def hold(self, deadline=None):
        """Hold the request open until deadline (None: for ever).

        True when the deadline came; False when the client went away (or sent
        anything else on this connection) or the server is stopping."""
        while not self.state.stop.is_set():
            wait = POLL if deadline is None else min(POLL, deadline - time.monotonic())
            if wait <= 0:
                return True
            try:
                ready, _, _ = select.select([self.connection], [], [], wait)
            except (OSError, ValueError):
                break
            if ready:
                break
        self.close_connection = True
        return False

    # -- dispatch --

    def dispatch(self):
        self.response_started = False
        try:
            self.route()
        except (OSError, ssl.SSLError):
            self.close_connection = True
        except Exception:
            # A fault of this server: say so, and answer 500 if nothing went out yet.
            self.close_connection = True
            traceback.print_exc()
            if not self.response_started:
                try:
                    self.send(500, "text/plain; charset=utf-8", b"errore interno del server demo\n")
                except OSError:
                    pass

    def route(self):
        split = urlsplit(self.path)
        path = unquote(split.path) or "/"
        host = self.host()
        if path not in UNLOGGED:
            self.state.log_request({
                "t": time.time(),
                "method": self.command,
                "host": host,
                "path": self.path,
                "cookie": self.headers.get("Cookie"),
                "user_agent": self.headers.get("User-Agent"),
            })
        if self.command == "OPTIONS":
            self.send_response(204)
            for name, value in cors_headers():
                self.send_header(name, value)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if host.endswith(self.state.storage_suffix):
            self.storage(path)
        elif "/storage/v1/object/" in path:
            self.storage(path)
        else:
            self.service(path, parse_qs(split.query, keep_blank_values=True))

    def storage(self, path):
        name = path.rstrip("/").rsplit("/", 1)[-1]
        if self.command not in ("GET", "HEAD"):
            self.close_connection = True  # the body, if any, is left unread
            self.send_json(405, {"error": "metodo non consentito"})
            return
        if not name:
            self.send_json(404, {"error": "file non trovato"})
            return
        query = parse_qs(urlsplit(self.path).query, keep_blank_values=True)
        if "appeso" in query:
            # Accepted and never answered: the client waits until it gives up.
            self.hold()
            return
        if path.startswith("/prova/ponte"):
            # A page served by the storage host, for access checks in the preview window.
            self.send_html(200, bridge_probe_page(query))
            return
        status = query.get("stato", [""])[0]
        if status.isdigit() and int(status) >= 400:
            self.send_json(int(status), {"error": "accesso negato"})
            return
        hops = query.get("rimanda", [""])[0]
        if hops.isdigit() and int(hops) > 0:
            # A chain of redirects: each hop takes one off the count.
            rest = [(k, v) for k, vs in query.items() for v in vs if k != "rimanda"]
            rest.append(("rimanda", str(int(hops) - 1)))
            self.send(302, "text/plain; charset=utf-8", b"",
                      [("Location", urlsplit(self.path).path + "?" + urlencode(rest))])
            return
        ctype, data = stored_file(name)
        if "taglia" in query:
            # Promises the whole file, sends half of it, and hangs up.
            self.send_response(200)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[:len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if "gzip" in query:
            packed = gzip.compress(data)
            self.send(200, ctype, packed, [("Content-Encoding", "gzip"), ("Cache-Control", "no-cache")])
            return
        size = query.get("dimensione", [""])[0]
        if size.isdigit():
            ctype, data = "application/octet-stream", filler("dimensione:" + name, min(int(size), MAX_STORED))
        headers = [("Cache-Control", "no-cache"), ("Accept-Ranges", "bytes"),
                   ("ETag", '"%s"' % hashlib.sha256(data).hexdigest()[:16]),
                   ("Access-Control-Allow-Origin", "*")]
        if "download" in query:
            saved = (query["download"][0] or name).encode("ascii", "replace").decode().replace('"', "")
            headers.append(("Content-Disposition", 'attachment; filename="%s"' % saved))
        byte_range = parse_range(self.headers.get("Range"), len(data))
        if byte_range is None:
            self.send(200, ctype, data, headers)
        elif byte_range is False:
            self.send(416, ctype, b"", headers + [("Content-Range", "bytes */%d" % len(data))])
        else:
            start, end = byte_range
            headers.append(("Content-Range", "bytes %d-%d/%d" % (start, end, len(data))))
            self.send(206, ctype, data[start:end + 1], headers)

    def service(self, path, query):
        state = self.state
        counts = (count_param(query, "n", 3), count_param(query, "m", 1))
        method = self.command
        if method == "POST":
            self.service_post(path)
            return
        if path == "/":
            self.send_html(200, home_page())
        elif path == "/dashboard" and state.redirect:
            target = state.take_redirect()
            if target:
                self.send(302, "text/plain; charset=utf-8", b"", [("Location", target), ("Cache-Control", "no-store")])
            else:
                self.send_html(200, dashboard_page(state, query))
        elif path == "/dashboard":
            cookie = "zt_demo=%d; Path=/; Secure; SameSite=Lax" % state.next_cookie()
            self.send_html(200, dashboard_page(state, query), [("Set-Cookie", cookie)])
        elif path == "/notifiche":
            self.send_html(200, list_page("Notifiche", "notifiche", NOTIFICATIONS, counts))
        elif path == "/messaggi":
            self.send_html(200, list_page("Messaggi", "messaggi", MESSAGES, counts))
        elif path == "/mai-caricata":
            self.send_html(200, never_loading_page(counts))
        elif path == "/imposta-cookie":
            self.send_html(200, cookie_page(counts),
                           [("Set-Cookie", "zt_prova=1; Path=/; Max-Age=31536000; Secure; SameSite=Lax")])
        elif path == "/esporta/statistiche.csv":
            self.send(200, "text/csv; charset=utf-8", stored_file("statistiche.csv")[1],
                      [("Cache-Control", "no-store")])
        elif path == "/esporta/pacchetto-analisi.zip":
            self.send(200, "application/zip", analysis_zip(),
                      [("Cache-Control", "no-store"),
                       ("Content-Disposition", 'attachment; filename="pacchetto-analisi.zip"')])
        elif path == "/prova/ponte":
            self.send_html(200, bridge_probe_page(query))
        elif path == "/prova/sonda":
            self.send_html(200, probe_page(state, query))
        elif path == "/prova/molti":
            self.send_html(200, busy_page(state, query))
        elif path == "/__comandi":
            doc = query.get("doc", [""])[0]
            self.send_json(200, state.take_commands(doc, 1.0))
        elif path == "/__appeso":
            self.hold()
        elif path == "/__lento":
            try:
                seconds = min(max(float(query.get("s", ["0"])[0]), 0.0), 3600.0)
            except ValueError:
                seconds = 0.0
            if self.hold(time.monotonic() + seconds):
                self.send(200, "image/png", PNG, [("Cache-Control", "no-store")])
        elif path == "/__requests":
            with state.lock:
                entries = list(state.requests)
            self.send_json(200, entries)
        elif path == "/__observations":
            with state.lock:
                entries = list(state.observations)
            self.send_json(200, entries)
        elif path == "/__control":
            self.send_json(200, state.control())
        elif path == "/favicon.ico":
            self.send(200, "image/png", PNG, [("Cache-Control", "max-age=86400")])
        else:
            self.send_html(404, not_found_page(path))

    def service_post(self, path):
        state = self.state
        try:
            raw = self.read_body()
        except ValueError as error:
            self.close_connection = True
            self.send_json(400, {"error": str(error)})
            return
        if path not in ("/__observe", "/__reset", "/__control", "/__comandi"):
            self.send_html(404, not_found_page(path))
            return
        try:
            value = json.loads(raw.decode("utf-8")) if raw.strip() else None
        except (ValueError, UnicodeDecodeError) as error:
            self.send_json(400, {"error": "JSON non valido: %s" % error})
            return
        if path == "/__observe":
            if not raw.strip():
                self.send_json(400, {"error": "corpo JSON mancante"})
                return
            self.send_json(200, {"ok": True, "count": state.add_observation(value)})
        elif path == "/__comandi":
            if not isinstance(value, dict) or not isinstance(value.get("js"), str):
                self.send_json(400, {"error": "atteso {\"js\": testo, \"doc\": facoltativo}"})
                return
            doc = value.get("doc")
            self.send_json(200, {"id": state.add_command(value["js"], doc if isinstance(doc, str) else None)})
        elif path == "/__reset":
            state.reset()
            self.send_json(200, {"ok": True})
        else:
            error = apply_control(state, value)
            if error:
                self.send_json(400, {"error": error})
            else:
                self.send_json(200, state.control())


def cors_headers():
    return [("Access-Control-Allow-Origin", "*"),
            ("Access-Control-Allow-Methods", "GET, POST, OPTIONS"),
            ("Access-Control-Allow-Headers", "Content-Type"),
            ("Access-Control-Allow-Private-Network", "true"),
            ("Access-Control-Max-Age", "600")]


def parse_range(header, size):
    """(start, end) for a single "bytes=" range, None without one, False when unsatisfiable."""
    if not header or not header.startswith("bytes=") or "," in header:
        return None
    first, _, last = header[6:].strip().partition("-")
    try:
        if first == "":
            length = int(last)
            if length <= 0:
                return False
            return max(size - length, 0), size - 1
        start = int(first)
        end = int(last) if last else size - 1
    except ValueError:
        return None
    if start >= size or end < start:
        return False
    return start, min(end, size - 1)


def apply_control(state, value):
    if not isinstance(value, dict):
        return "atteso un oggetto JSON"
    delay = value.get("dashboard_delay", state.dashboard_delay)
    hang = value.get("dashboard_hang", state.dashboard_hang)
    if isinstance(delay, bool) or not isinstance(delay, (int, float)) or delay < 0:
        return "dashboard_delay deve essere un numero di secondi >= 0"
    if not isinstance(hang, bool):
        return "dashboard_hang deve essere true o false"
    redirect = value.get("redirect", state.redirect)
    if redirect is not None and not isinstance(redirect, str):
        return "redirect deve essere un URL o null"
    with state.lock:
        state.dashboard_delay = delay
        state.dashboard_hang = hang
        state.redirect = redirect
    return None


# --------------------------------------------------------------------------
# Servers


class TLSServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, family, tls, verbose):
        self.address_family = family
        self.tls = tls
        self.state = None  # set once both sockets are bound
        self.verbose = verbose
        super().__init__(address, Handler)

    def server_bind(self):
        if self.address_family == socket.AF_INET6:
            self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        TCPServer.server_bind(self)
        self.server_name = "localhost"
        self.server_port = self.server_address[1]

    def finish_request(self, request, client_address):
        # The handshake runs here, in the connection's own thread, so that a
        # slow or silent client never holds up the accept loop.
        request.settimeout(HANDSHAKE_TIMEOUT)
        try:
            conn = self.tls.wrap_socket(request, server_side=True) if self.tls else request
        except (OSError, ssl.SSLError):
            return
        try:
            conn.settimeout(IDLE_TIMEOUT)
            self.RequestHandlerClass(conn, client_address, self)
        except (OSError, ssl.SSLError):
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def handle_error(self, request, client_address):
        if self.verbose:
            super().handle_error(request, client_address)


def bind(host, family, port, tls, verbose):
    """A server on host:port; None when ::1 is not available on this machine."""
    try:
        return TLSServer((host, port), family, tls, verbose)
    except OSError as error:
        if error.errno == errno.EADDRINUSE:
            fail("la porta %d è già in uso su %s" % (port, host))
        if family == socket.AF_INET6 and error.errno in (errno.EADDRNOTAVAIL, errno.EAFNOSUPPORT):
            return None
        fail("impossibile ascoltare su %s porta %d: %s" % (host, port, error.strerror or error))


def listen(port, tls, verbose):
    """Servers on 127.0.0.1 and ::1 with the same port (port 0: a free one)."""
    for attempt in range(20):
        v4 = bind("127.0.0.1", socket.AF_INET, port, tls, verbose)
        chosen = v4.server_port
        if port == 0 and attempt < 19:
            try:
                v6 = TLSServer(("::1", chosen), socket.AF_INET6, tls, verbose)
            except OSError as error:
                if error.errno == errno.EADDRINUSE:
                    v4.server_close()
                    continue
                v6 = bind("::1", socket.AF_INET6, chosen, tls, verbose)
        else:
            v6 = bind("::1", socket.AF_INET6, chosen, tls, verbose)
        if v6 is None:
            sys.stderr.write("demo: ::1 non disponibile, ascolto solo su 127.0.0.1\n")
            return [v4]
        return [v4, v6]
    raise AssertionError("unreachable")


def fail(message):
    sys.stderr.write("demo: %s\n" % message)
    sys.stderr.flush()
    sys.exit(2)


def parse_args(argv):
    parser = argparse.ArgumentParser(
        prog="demo/server.py",
        description="Servizio Zentrova dimostrativo (HTTPS locale) con archivio file e endpoint di prova.")
    parser.add_argument("--port", type=int, required=True, help="porta su 127.0.0.1 e ::1 (0: una libera)")
    parser.add_argument("--cert", required=True, help="certificato PEM")
    parser.add_argument("--key", required=True, help="chiave privata PEM")
    parser.add_argument("--origin", help="origine del servizio (predefinita https://zentrova.localhost:PORTA)")
    parser.add_argument("--storage-suffix", default=".storage.localhost",
                        help="suffisso degli host dell'archivio file (predefinito .storage.localhost)")
    parser.add_argument("--dashboard-delay", type=float, default=0.0, metavar="SECONDI",
                        help="la dashboard finisce di caricare dopo SECONDI")
    parser.add_argument("--dashboard-hang", action="store_true", help="la dashboard non finisce mai di caricare")
    parser.add_argument("--extra-port", action="append", default=[], metavar="PORTA[:http]",
                        help="un'altra porta con le stesse pagine (https, o http semplice con :http)")
    parser.add_argument("--verbose", "-v", action="store_true", help="registro delle richieste su stderr")
    args = parser.parse_args(argv)
    if not 0 <= args.port <= 65535:
        parser.error("porta non valida: %d" % args.port)
    if args.dashboard_delay < 0:
        parser.error("--dashboard-delay deve essere >= 0")
    if args.origin:
        parts = urlsplit(args.origin)
        if parts.scheme != "https" or not parts.hostname or parts.path not in ("", "/"):
            parser.error("--origin deve essere un'origine https, ad esempio https://zentrova.localhost:8443")
        args.origin = "https://" + parts.netloc
    suffix = args.storage_suffix.strip().lower()
    args.storage_suffix = suffix if suffix.startswith(".") else "." + suffix
    return args


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    try:
        tls.load_cert_chain(args.cert, args.key)
    except (OSError, ssl.SSLError) as error:
        fail("impossibile caricare certificato e chiave: %s" % error)
    tls.set_alpn_protocols(["http/1.1"])

    stopping = threading.Event()
    signal.signal(signal.SIGTERM, lambda signum, frame: stopping.set())
    signal.signal(signal.SIGINT, lambda signum, frame: stopping.set())

    servers = listen(args.port, tls, args.verbose)
    port = servers[0].server_port
    for extra in args.extra_port:
        number, _, kind = extra.partition(":")
        try:
            servers += listen(int(number), None if kind == "http" else tls, args.verbose)
        except ValueError:
            fail("porta aggiuntiva non valida: %s" % extra)
    origin = args.origin or "https://zentrova.localhost" + ("" if port == 443 else ":%d" % port)
    state = State(origin, args.storage_suffix, args.dashboard_delay, args.dashboard_hang, stopping)
    for server in servers:
        server.state = state

    threads = [threading.Thread(target=s.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True)
               for s in servers]
    for thread in threads:
        thread.start()
    sys.stdout.write("demo ready %s\n" % origin)
    sys.stdout.flush()

    while not stopping.wait(0.5):
        pass

    def close_all():
        for server in servers:
            server.shutdown()
            server.server_close()
    closer = threading.Thread(target=close_all, daemon=True)
    closer.start()
    closer.join(2.0)
    # A connection thread stuck in a read must not keep the process alive.
    sys.stdout.flush()
    os._exit(0)


if __name__ == "__main__":
    sys.exit(main())
