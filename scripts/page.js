// Page script of the main window. The build writes in "@SERVICE_DOMAIN@",
// "@STORAGE_SUFFIX@" and the primary modifier "@PRIMARY_MODIFIER@".
// Runs at document start in the top frame: loading overlay, offline banner,
// zoom and history shortcuts, new-window links as navigations, preview buttons
// beside stored-file links, and notifications when the sidebar badges rise.
(function () {
  "use strict";

  var DOMAIN = "@SERVICE_DOMAIN@";
  var STORAGE = "@STORAGE_SUFFIX@";
  var PRIMARY = "@PRIMARY_MODIFIER@";
  var TOP = "2147483647";
  var FONT = "-apple-system,system-ui,sans-serif";

  // 1. Service pages only, once per document.
  var host = String(location.hostname);
  if (host.length < DOMAIN.length || host.slice(host.length - DOMAIN.length) !== DOMAIN) return;
  if (window.__clDesktopInit === true) return;
  window.__clDesktopInit = true;

  function el(tag, style, text) {
    var e = document.createElement(tag);
    if (style) e.setAttribute("style", style);
    if (text) e.appendChild(document.createTextNode(text));
    return e;
  }

  // 2. Loading overlay.
  var splash = el("div");
  splash.id = "__cl_splash";
  var box = el("div", "text-align:center");
  var brand = el("div", "font:800 40px " + FONT + ";letter-spacing:-.03em;color:#111827", "Zent");
  brand.appendChild(el("span", "color:#f97316", "rova"));
  box.appendChild(brand);
  box.appendChild(el("div", "margin-top:8px;font:500 14px " + FONT + ";color:#6b7280", "Analisi tattica video"));
  var spin = el("div", "width:28px;height:28px;margin:34px auto 0;border:3px solid rgba(0,0,0,.12);" +
    "border-top-color:#f97316;border-radius:50%");
  spin.id = "__cl_spin";
  box.appendChild(spin);
  splash.appendChild(box);
  var ss = splash.style;
  ss.position = "fixed";
  ss.inset = "0";
  ss.zIndex = TOP;
  ss.display = "flex";
  ss.alignItems = "center";
  ss.justifyContent = "center";
  ss.background = "#ffffff";
  ss.transition = "opacity .35s ease";
  var root = document.documentElement || document.body;
  if (root) root.appendChild(splash);
  try {
    document.getElementById("__cl_spin").animate(
      [{ transform: "rotate(0)" }, { transform: "rotate(360deg)" }],
      { duration: 800, iterations: Infinity });
  } catch (e) { /* no animation */ }

  function hideSplash() {
    if (!splash) return;
    splash.style.opacity = "0";
    setTimeout(function () {
      if (splash && splash.parentNode) splash.parentNode.removeChild(splash);
      splash = null;
    }, 400);
  }
  window.addEventListener("load", function () { setTimeout(hideSplash, 150); });
  setTimeout(hideSplash, 8000);

  // 3. Offline banner: made once, attached when the body exists.
  var banner = null;

  function showBanner() {
    if (!banner) {
      banner = el("div", "", "Sei offline \u2014 alcune funzioni non sono disponibili. " +
        "Riconnessione automatica al ritorno della rete.");
      banner.setAttribute("role", "status");
      var bs = banner.style;
      bs.position = "fixed";
      bs.top = "0";
      bs.left = "0";
      bs.right = "0";
      bs.zIndex = TOP;
      bs.background = "#b91c1c";
      bs.color = "#ffffff";
      bs.font = "500 13px -apple-system, system-ui, sans-serif";
      bs.padding = "8px 16px";
      bs.textAlign = "center";
      bs.boxShadow = "0 1px 4px rgba(0,0,0,.25)";
      bs.transform = "translateY(-100%)";
      bs.transition = "transform .25s ease";
    }
    if (!document.contains(banner) && document.body) document.body.appendChild(banner);
    var shown = banner;
    requestAnimationFrame(function () { shown.style.transform = "translateY(0)"; });
  }

  function hideBanner() {
    if (banner) banner.style.transform = "translateY(-100%)";
  }
  window.addEventListener("offline", function () { showBanner(); });
  window.addEventListener("online", function () { hideBanner(); });
  document.addEventListener("DOMContentLoaded", function () {
    if (!navigator.onLine) showBanner();
  });

  // 4. Zoom, a multiple of 0.1 from 0.5 to 3.
  var _zoom = 1;

  function setZoom(v) {
    _zoom = Math.min(3, Math.max(0.5, Math.round(v * 10) / 10));
    document.documentElement.style.zoom = String(_zoom);
  }

  // 5. Shortcuts: the primary modifier alone among ctrl, meta and alt; shift is not looked at.
  window.addEventListener("keydown", function (e) {
    var held = { ctrl: e.ctrlKey, meta: e.metaKey, alt: e.altKey };
    for (var k in held) {
      if ((k === PRIMARY) !== !!held[k]) return;
    }
    switch (e.key) {
      case "[": history.back(); break;
      case "]": history.forward(); break;
      case "=": case "+": setZoom(_zoom + 0.1); break;
      case "-": case "_": setZoom(_zoom - 0.1); break;
      case "0": setZoom(1); break;
      default: return;
    }
    e.preventDefault();
  });

  // 6. No new windows: links and window.open navigate this page.
  document.addEventListener("click", function (e) {
    var a = null;
    try {
      a = e.target && e.target.closest ? e.target.closest("a[href]") : null;
    } catch (x) { a = null; }
    if (a && a.target === "_blank" && typeof a.href === "string" && a.href) {
      e.preventDefault();
      window.location.href = a.href;
    }
  }, true);

  var _open = window.open;
  window.open = function (url) {
    if (url !== undefined && url !== "") {
      var dest = null;
      try { dest = new URL(String(url), location.href).href; } catch (x) { dest = null; }
      if (dest !== null) {
        window.location.href = dest;
        return null;
      }
    }
    return _open.apply(window, arguments);
  };

  // 7. "Anteprima" beside every stored-file link.
  function isStorageRef(s) {
    return typeof s === "string" && s !== "" &&
      (s.indexOf(STORAGE) !== -1 || s.indexOf("/storage/v1/object/") !== -1);
  }

  function enhance(a) {
    if (a.__clAnte) return;
    var ref = a.getAttribute("href") || a.href;
    if (!isStorageRef(ref)) return;
    a.__clAnte = true;
    var b = el("button", "", "Anteprima");
    b.type = "button";
    var s = b.style;
    s.marginLeft = "6px";
    s.padding = "2px 10px";
    s.font = "600 12px " + FONT;
    s.color = "#0891b2";
    s.background = "transparent";
    s.border = "1px solid #0891b2";
    s.borderRadius = "8px";
    s.cursor = "pointer";
    s.verticalAlign = "middle";
    b.addEventListener("click", function (e) {
      e.preventDefault();
      e.stopPropagation();
      var href = String(a.href);
      var cut = href.indexOf("#");
      window.location.href = (cut === -1 ? href : href.slice(0, cut)) + "#clpreview";
    });
    if (a.parentNode) a.parentNode.insertBefore(b, a.nextSibling);
  }

  function __clScan() {
    var list = document.querySelectorAll("a[href]");
    for (var i = 0; i < list.length; i++) enhance(list[i]);
  }

  var __clQueued = false;

  function __clScanSoon() {
    if (__clQueued) return;
    __clQueued = true;
    requestAnimationFrame(function () {
      __clQueued = false;
      __clScan();
    });
  }
  document.addEventListener("DOMContentLoaded", function () { __clScan(); });
  window.addEventListener("load", function () { __clScan(); });
  try {
    new MutationObserver(function () { __clScanSoon(); })
      .observe(document.documentElement, { childList: true, subtree: true });
  } catch (e) { /* the two event scans remain */ }

  // 8. Unread badges in the sidebar.
  var __clLast = { n: -1, m: -1 };
  var BADGE = /^[0-9]+\+?$/;

  function __clCount(path) {
    var a = document.querySelector('a[href="' + path + '"]');
    if (!a) return 0;
    var spans = a.getElementsByTagName("span");
    for (var i = 0; i < spans.length; i++) {
      var t = (spans[i].textContent || "").trim();
      if (t.length <= 3 && BADGE.test(t)) return t === "9+" ? 10 : parseInt(t, 10);
    }
    return 0;
  }

  function __clInvoke(command, args) {
    try {
      var bridge = window.__ZENTROVA__;
      if (bridge && typeof bridge.invoke === "function") bridge.invoke(command, args);
    } catch (e) { /* dropped */ }
  }

  function __clCheckBadges() {
    var n = __clCount("/notifiche");
    var m = __clCount("/messaggi");
    if (__clLast.n >= 0 && n > __clLast.n) {
      __clInvoke("zt_notify", {
        title: "Zentrova",
        body: n === 1 ? "Hai 1 nuova notifica" : "Hai " + (n >= 10 ? "diverse" : String(n)) + " notifiche non lette"
      });
    }
    if (__clLast.m >= 0 && m > __clLast.m) {
      __clInvoke("zt_notify", {
        title: "Zentrova \u2014 Messaggi",
        body: m === 1 ? "Hai 1 nuovo messaggio" : "Hai " + (m >= 10 ? "diversi" : String(m)) + " messaggi non letti"
      });
    }
    __clLast = { n: n, m: m };
  }

  setInterval(__clCheckBadges, 8000);
  __clCheckBadges();
})();
