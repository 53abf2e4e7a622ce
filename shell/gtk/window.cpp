// Windows: the builder, operations by label, the web context and the embedded-page scheme.
#include <cstdio>

#include "internal.h"
#include "url.h"

namespace shell {

std::string embedded_url(std::string_view page_name) {
  std::string out(embedded_scheme);
  out += "://";
  out += embedded_host;
  out += '/';
  out += page_name;
  return out;
}

namespace detail {
namespace {

// Joins the parts with the platform separator: base/id/leaf.
std::string dir_for(const char* base, const std::string& id, const char* leaf) {
  gchar* p = g_build_filename(base, id.c_str(), leaf, nullptr);
  std::string out(p);
  g_free(p);
  return out;
}

// Serves the embedded scheme. The request path, leading slash included, is the key into
// config.pages. build() checks "/" + name, so both use the same key. An unknown path finishes with
// a not-found error.
void serve_embedded(WebKitURISchemeRequest* request, gpointer data) {
  auto* s = static_cast<AppState*>(data);
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  std::optional<std::string_view> page;
  if (path && s->config.pages) page = s->config.pages(path);
  if (!page) {
    GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "pagina non trovata: %s",
                              path ? path : "");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  // Table entries are static: the stream can point into them without a copy.
  GRef<GInputStream> stream = GRef<GInputStream>::adopt(
      g_memory_input_stream_new_from_data(page->data(), static_cast<gssize>(page->size()), nullptr));
  std::string_view p(path);
  // Only paths ending in ".html" are served as text/html; everything else is sent as octet-stream.
  const char* mime = p.ends_with(".html") ? "text/html" : "application/octet-stream";
  webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(page->size()), mime);
}

// Linear search by view pointer; nullptr for views this app does not track.
WindowEntry* entry_for_view(AppState& s, WebKitWebView* view) {
  for (auto& [label, e] : s.windows)
    if (e->view == view) return e.get();
  return nullptr;
}

// Attached to a download in on_download_started. The label is looked up again on each event, so a
// closed window simply stops receiving events.
struct DownloadCtx {
  AppState* s;
  std::string label;
};

// The handler of the window the download came from, if that window still exists.
WindowEntry* download_owner(WebKitDownload* d) {
  auto* c = static_cast<DownloadCtx*>(g_object_get_data(G_OBJECT(d), "zt-ctx"));
  WindowEntry* e = c ? c->s->find(c->label) : nullptr;
  return e && e->options.on_download ? e : nullptr;
}

std::string download_url(WebKitDownload* d) {
  WebKitURIRequest* r = webkit_download_get_request(d);
  const gchar* u = r ? webkit_uri_request_get_uri(r) : nullptr;
  return u ? u : "";
}

// Returning FALSE lets WebKit choose the destination. Returning TRUE means it was handled here,
// either set or cancelled. A URL that does not parse cancels the download.
gboolean on_decide_destination(WebKitDownload* d, gchar* suggested, gpointer) {
  WindowEntry* e = download_owner(d);
  if (!e) return FALSE;
  const std::string url = download_url(d);
  if (!parse_url(url)) {
    webkit_download_cancel(d);
    return TRUE;
  }
  // The proposal: the suggested name in the downloads folder, numbered when taken.
  std::string name = suggested && *suggested ? suggested : "download";
  // Keeps only the part after the last '/': "a/b/report.pdf" becomes "report.pdf". Empty, "." and
  // ".." fall back to "download".
  if (name.find('/') != std::string::npos) name = name.substr(name.rfind('/') + 1);
  if (name.empty() || name == "." || name == "..") name = "download";
  std::string folder = downloads_folder().value_or(join_path(g_get_home_dir(), "Downloads"));
  // The existence test counts symlinks as taken even when they are broken, because
  // G_FILE_TEST_EXISTS follows links and would miss a dangling one.
  DownloadEvent ev{DownloadEvent::Kind::Requested, url,
                   unique_path_first_dot(folder, name, [](const std::string& p) {
                     return g_file_test(p.c_str(), G_FILE_TEST_EXISTS) ||
                            g_file_test(p.c_str(), G_FILE_TEST_IS_SYMLINK);
                   })};
  bool go_ahead = true;
  // The handler may change ev.destination. If it throws before returning, go_ahead stays true and
  // the download goes on.
  guarded([&] { go_ahead = e->options.on_download(ev); });
  if (!go_ahead) {
    webkit_download_cancel(d);
    return TRUE;
  }
  // A destination cleared by the handler leaves the choice to WebKit.
  if (!ev.destination || ev.destination->empty()) return FALSE;
  webkit_download_set_destination(d, ev.destination->c_str());
  return TRUE;
}

// The flag set by on_download_failed keeps a failed download from also being reported as Finished.
void on_download_finished(WebKitDownload* d, gpointer) {
  if (g_object_get_data(G_OBJECT(d), "zt-failed")) return;
  WindowEntry* e = download_owner(d);
  if (!e) return;
  std::optional<std::string> path;
  if (const gchar* dest = webkit_download_get_destination(d)) path = std::string(dest);
  DownloadEvent ev{DownloadEvent::Kind::Finished, download_url(d), path};
  guarded([&] { e->options.on_download(ev); });
}

void on_download_failed(WebKitDownload* d, GError*, gpointer) {
  g_object_set_data(G_OBJECT(d), "zt-failed", GINT_TO_POINTER(1));
  WindowEntry* e = download_owner(d);
  if (!e) return;
  DownloadEvent ev{DownloadEvent::Kind::Failed, download_url(d), std::nullopt};
  guarded([&] { e->options.on_download(ev); });
}

// Attaches the context and handlers only for downloads from one of this app's views whose window
// has a download handler. Other downloads are left to WebKit's defaults.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* s = static_cast<AppState*>(data);
  WindowEntry* e = entry_for_view(*s, webkit_download_get_web_view(download));
  if (!e || !e->options.on_download) return;
  g_object_set_data_full(G_OBJECT(download), "zt-ctx", new DownloadCtx{s, e->label},
                         [](gpointer p) { delete static_cast<DownloadCtx*>(p); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
}

// Accepts a TLS failure only when the server's certificate is the configured extra certificate,
// the URL is https, and the host passes config.extra_certificate_host. The certificate is then
// allowed for that host and the URI is loaded again. FALSE keeps WebKit's error.
gboolean on_tls_error(WebKitWebView* view, gchar* failing_uri, GTlsCertificate* cert,
                      GTlsCertificateFlags, gpointer data) {
  auto* s = static_cast<AppState*>(data);
  if (!s->extra_certificate || !cert || !g_tls_certificate_is_same(cert, s->extra_certificate.get()))
    return FALSE;
  auto url = parse_url(failing_uri ? failing_uri : "");
  if (!url || url->scheme != "https" || !s->config.extra_certificate_host ||
      !s->config.extra_certificate_host(url->host))
    return FALSE;
  webkit_web_context_allow_tls_certificate_for_host(web_context(*s), cert, url->host.c_str());
  webkit_web_view_load_uri(view, failing_uri);
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  // Response decisions pass through. Navigation and new-window decisions go to on_navigation,
  // where an exception counts as Cancel.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* s = static_cast<AppState*>(data);
  WindowEntry* e = entry_for_view(*s, view);
  if (!e || !e->options.on_navigation) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  NavigationDecision d = NavigationDecision::Proceed;
  try {
    d = e->options.on_navigation(uri ? uri : "");
  } catch (...) {
    d = NavigationDecision::Cancel;
  }
  if (d == NavigationDecision::Cancel) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// Only the Started and Finished load events are forwarded; redirect and commit events are dropped.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  auto* s = static_cast<AppState*>(data);
  WindowEntry* e = entry_for_view(*s, view);
  if (!e || !e->options.on_page_load) return;
  const gchar* uri = webkit_web_view_get_uri(view);
  // Copies: the handler may close the window and so destroy the entry.
  PageLoadHandler handler = e->options.on_page_load;
  // Window refers to the entry by label, so it stays usable even if the handler destroys the
  // entry.
  Window w(AppHandle(s->self.lock()), e->label);
  try {
    handler(w, uri ? uri : "",
            event == WEBKIT_LOAD_STARTED ? PageLoadEvent::Started : PageLoadEvent::Finished);
  } catch (...) {
  }
}

}  // namespace

// Created once on first use and cached in s.context. Website data and cache go under <data or
// cache dir>/<identifier>/webkit; cookies go to an SQLite file beside them.
WebKitWebContext* web_context(AppState& s) {
  if (s.context) return s.context.get();
  const std::string& id = s.config.identifier;
  GRef<WebKitWebsiteDataManager> data = GRef<WebKitWebsiteDataManager>::adopt(
      webkit_website_data_manager_new("base-data-directory",
                                      dir_for(g_get_user_data_dir(), id, "webkit").c_str(),
                                      "base-cache-directory",
                                      dir_for(g_get_user_cache_dir(), id, "webkit").c_str(), nullptr));
  s.context = GRef<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(data.get()));
  WebKitWebContext* ctx = s.context.get();
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(data.get()),
      dir_for(g_get_user_data_dir(), id, "cookies.sqlite").c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  const std::string scheme(embedded_scheme);
  // &s is given with no destroy notify, so the AppState must outlive the context.
  webkit_web_context_register_uri_scheme(ctx, scheme.c_str(), serve_embedded, &s, nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
  // The embedded scheme is marked secure and local, so pages served through it are treated as
  // both.
  webkit_security_manager_register_uri_scheme_as_secure(sec, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_local(sec, scheme.c_str());

  if (!s.config.extra_certificate_pem.empty()) {
    GError* err = nullptr;
    GTlsCertificate* cert =
        g_tls_certificate_new_from_pem(s.config.extra_certificate_pem.c_str(), -1, &err);
    // A PEM that does not parse leaves extra_certificate empty, so on_tls_error accepts nothing.
    if (cert) s.extra_certificate = GRef<GTlsCertificate>::adopt(cert);
    g_clear_error(&err);
    // Known hosts are trusted up front, so their first load does not fail and retry.
    if (cert)
      for (const auto& host : s.config.extra_certificate_known_hosts)
        webkit_web_context_allow_tls_certificate_for_host(ctx, cert, host.c_str());
  }
  // Connected once per context, so every view's downloads pass through on_download_started.
  g_signal_connect(ctx, "download-started", G_CALLBACK(on_download_started), &s);
  return ctx;
}

}  // namespace detail

namespace detail {
namespace {

std::string css_color(const Color& c) {
  char buf[64];
  // Alpha 0–255 is scaled to 0–1 with three decimals: a=128 gives 0.502.
  std::snprintf(buf, sizeof buf, "rgba(%d,%d,%d,%.3f)", c.r, c.g, c.b, c.a / 255.0);
  return buf;
}

// Paints the window, and its header bar when it has one, in the background colour.
void style_window(GtkWindow* w, const std::string& label, const WindowOptions& opts) {
  // Naming the widget after its label lets the CSS select only this window, even though the
  // provider is added for the whole screen.
  const std::string name = "zt-window-" + label;
  gtk_widget_set_name(GTK_WIDGET(w), name.c_str());
  const std::string bg = css_color(opts.background);
  std::string css = "#" + name + " { background-color: " + bg + "; }\n";
  // A transparent title bar paints the header bar in the background colour, with no border or
  // shadow, and white title and menu text.
  if (opts.title_bar == TitleBarStyle::Transparent) {
    css += "#" + name + " headerbar { background-image: none; background-color: " + bg +
           "; border: none; box-shadow: none; }\n";
    css += "#" + name + " headerbar .title, #" + name + " headerbar menubar > menuitem { color: #ffffff; }\n";
    css += "#" + name + " headerbar .title { font-weight: 600; }\n";
  }
  GRef<GtkCssProvider> provider = GRef<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr);
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(GTK_WIDGET(w)),
                                            GTK_STYLE_PROVIDER(provider.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Rectangles of every monitor on the window's display, used to check that a saved position is
// still on screen.
std::vector<window_state::Rect> monitor_rects(GtkWindow* w) {
  std::vector<window_state::Rect> out;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle r;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &r);
    out.push_back({r.x, r.y, r.width, r.height});
  }
  return out;
}

// Applies the saved geometry of this label over the builder's values. Never shows or
// hides the window.
void restore_geometry(AppState& s, WindowEntry& e) {
  // Acts only when window state is enabled and this label has a saved entry. state_flags chooses
  // which parts are restored.
  if (!s.window_state) return;
  auto it = s.geometry.find(e.label);
  if (it == s.geometry.end()) return;
  const auto& g = it->second;
  const unsigned f = s.state_flags;
  if ((f & state_flags::decorations) != 0) gtk_window_set_decorated(e.window, g.decorated);
  // Saved sizes are applied only to resizable windows; fixed windows keep the builder's size.
  if ((f & state_flags::size) != 0 && e.options.resizable) gtk_window_resize(e.window, g.width, g.height);
  if ((f & state_flags::position) != 0) {
    // The on-screen check uses the size the window will have: saved for resizable windows, the
    // builder's for fixed ones. An unreachable position leaves the window centred.
    int w = g.width, h = g.height;
    if (!e.options.resizable) {
      w = e.options.width;
      h = e.options.height;
    }
    if (window_state::reachable({g.x, g.y, w, h}, monitor_rects(e.window))) {
      // Clearing the centre policy set by build() lets the explicit move take effect.
      gtk_window_set_position(e.window, GTK_WIN_POS_NONE);
      gtk_window_move(e.window, g.x, g.y);
    }
  }
  if ((f & state_flags::maximized) != 0 && g.maximized) gtk_window_maximize(e.window);
  if ((f & state_flags::fullscreen) != 0 && g.fullscreen) gtk_window_fullscreen(e.window);
  // Starting from the saved record keeps parts not restored here, so the next save does not lose
  // them.
  e.geometry = g;
}

// Records size and position only in the normal state. A maximized or fullscreen window keeps its
// last normal rectangle, which is what gets restored.
gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data) {
  auto* e = static_cast<WindowEntry*>(data);
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(e->window));
  GdkWindowState ws = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  if (!(ws & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN))) {
    gtk_window_get_size(e->window, &e->geometry.width, &e->geometry.height);
    gtk_window_get_position(e->window, &e->geometry.x, &e->geometry.y);
    e->geometry.prev_x = e->geometry.x;
    e->geometry.prev_y = e->geometry.y;
  }
  return FALSE;
}

// Tracks the maximized and fullscreen flags from each state change, for the next snapshot.
gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* e = static_cast<WindowEntry*>(data);
  e->geometry.maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  e->geometry.fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
  return FALSE;
}

struct DestroyCtx {
  AppState* s;
  std::string label;
};

// Taken while the window is still on screen: by destruction it is unmapped.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* c = static_cast<DestroyCtx*>(data);
  if (WindowEntry* e = c->s->find(c->label)) snapshot_geometry(*c->s, *e);
  return FALSE;
}

// Takes a final snapshot, then removes the entry. The window pointer is cleared first because GTK
// is already destroying it.
void on_destroy(GtkWidget*, gpointer data) {
  auto* c = static_cast<DestroyCtx*>(data);
  auto it = c->s->windows.find(c->label);
  if (it == c->s->windows.end()) return;
  snapshot_geometry(*c->s, *it->second);
  it->second->window = nullptr;
  c->s->windows.erase(it);
}

// An entry is live only on the main thread and only while its window has not been destroyed. Every
// Window operation goes through this check.
WindowEntry* live(const std::shared_ptr<AppState>& s, const std::string& label) {
  if (!s || !s->on_main_thread()) return nullptr;
  WindowEntry* e = s->find(label);
  return e && e->window ? e : nullptr;
}

// Failure for a label with no live window.
Status gone(const std::string& label) { return Status::failure("nessuna finestra '" + label + "'"); }

}  // namespace
}  // namespace detail

using detail::WindowEntry;

// The builder collects options; nothing is created until build().
WindowBuilder::WindowBuilder(AppHandle app, std::string label, Content content)
    : app_(std::move(app)) {
  options_.label = std::move(label);
  options_.content = std::move(content);
}

WindowBuilder& WindowBuilder::title(std::string t) { options_.title = std::move(t); return *this; }
WindowBuilder& WindowBuilder::inner_size(int w, int h) { options_.width = w; options_.height = h; return *this; }
WindowBuilder& WindowBuilder::min_inner_size(int w, int h) { options_.min_size = {w, h}; return *this; }
WindowBuilder& WindowBuilder::resizable(bool on) { options_.resizable = on; return *this; }
WindowBuilder& WindowBuilder::decorations(bool on) { options_.decorations = on; return *this; }
WindowBuilder& WindowBuilder::always_on_top(bool on) { options_.always_on_top = on; return *this; }
WindowBuilder& WindowBuilder::center() { options_.center = true; return *this; }
WindowBuilder& WindowBuilder::visible(bool on) { options_.visible = on; return *this; }
WindowBuilder& WindowBuilder::focused(bool on) { options_.focused = on; return *this; }
WindowBuilder& WindowBuilder::background(Color c) { options_.background = c; return *this; }
WindowBuilder& WindowBuilder::title_bar(TitleBarStyle s) { options_.title_bar = s; return *this; }
WindowBuilder& WindowBuilder::appearance(Appearance a) { options_.appearance = a; return *this; }
// Scripts accumulate. Each is injected into the top frame at document start, after the bridge
// scripts, in the order added.
WindowBuilder& WindowBuilder::initialization_script(std::string js) { options_.init_scripts.push_back(std::move(js)); return *this; }
WindowBuilder& WindowBuilder::on_navigation(NavigationHandler h) { options_.on_navigation = std::move(h); return *this; }
WindowBuilder& WindowBuilder::on_download(DownloadHandler h) { options_.on_download = std::move(h); return *this; }
WindowBuilder& WindowBuilder::on_page_load(PageLoadHandler h) { options_.on_page_load = std::move(h); return *this; }

// Validates everything before creating any widget. Requires the main thread, a non-empty label not
// already in use, and either a known embedded page or a URL that parses.
Result<Window> WindowBuilder::build() {
  auto state = app_.state();
  if (!state || !state->on_main_thread() || !state->app)
    return Status::failure("le finestre si creano solo sul thread principale");
  auto& s = *state;
  const std::string label = options_.label;
  if (label.empty()) return Status::failure("etichetta della finestra vuota");
  if (s.find(label)) return Status::failure("una finestra con etichetta '" + label + "' esiste già");
  std::string uri;
  if (options_.content.is_embedded) {
    if (!s.config.pages || !s.config.pages("/" + options_.content.value))
      return Status::failure("pagina incorporata sconosciuta: " + options_.content.value);
    uri = embedded_url(options_.content.value);
  } else {
    if (!parse_url(options_.content.value)) return Status::failure("URL non valido: " + options_.content.value);
    uri = options_.content.value;
  }

  auto entry = std::make_unique<WindowEntry>();
  WindowEntry& e = *entry;
  e.label = label;
  // options_ is moved out, so the builder is spent after this.
  e.options = std::move(options_);

  // Dark appearance sets the preference on the default settings, which affects the whole
  // application.
  if (e.options.appearance == Appearance::Dark)
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);

  GtkWidget* win = gtk_application_window_new(s.app.get());
  e.window = GTK_WINDOW(win);
  // The menu lives in the window's header bar, so the web view keeps its inner size.
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(win), FALSE);
  gtk_window_set_title(e.window, e.options.title.c_str());
  gtk_window_set_role(e.window, label.c_str());
  // The icon is used only when the buffer holds exactly width×height×4 RGBA bytes; a 64×64 icon
  // needs 16384.
  if (s.config.icon_rgba.size() ==
      static_cast<size_t>(s.config.icon_width) * static_cast<size_t>(s.config.icon_height) * 4) {
    // The pixels are static: the pixbuf points into them.
    GRef<GdkPixbuf> icon = GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
        reinterpret_cast<const guchar*>(s.config.icon_rgba.data()), GDK_COLORSPACE_RGB, TRUE, 8,
        s.config.icon_width, s.config.icon_height, s.config.icon_width * 4, nullptr, nullptr));
    gtk_window_set_icon(e.window, icon.get());
  }
  detail::style_window(e.window, label, e.options);

  // Decorated windows get a header bar with a close button. When the app already has a menu bar,
  // the menu goes into it.
  if (e.options.decorations) {
    e.header = gtk_header_bar_new();
    gtk_header_bar_set_title(GTK_HEADER_BAR(e.header), e.options.title.c_str());
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(e.header), TRUE);
    if (GMenuModel* model = gtk_application_get_menubar(s.app.get())) {
      GtkWidget* bar = gtk_menu_bar_new_from_model(model);
      gtk_header_bar_pack_start(GTK_HEADER_BAR(e.header), bar);
      gtk_widget_show(bar);
    }
    gtk_window_set_titlebar(e.window, e.header);
    gtk_widget_show(e.header);
  }
  gtk_window_set_decorated(e.window, e.options.decorations);
  gtk_window_set_keep_above(e.window, e.options.always_on_top);
  gtk_window_set_resizable(e.window, e.options.resizable);
  // Without a saved position the window opens centred on the screen.
  gtk_window_set_position(e.window, GTK_WIN_POS_CENTER);

  // A fresh content manager per window keeps the bridge and init scripts separate for each view.
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  e.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", detail::web_context(s),
                                        "user-content-manager", ucm, nullptr));
  g_object_unref(ucm);  // the view holds it
  // The view's background uses the same colour as the window, scaled from 0–255 to 0–1.
  GdkRGBA bg{e.options.background.r / 255.0, e.options.background.g / 255.0, e.options.background.b / 255.0,
             e.options.background.a / 255.0};
  webkit_web_view_set_background_color(e.view, &bg);
  // The bridge is installed before the first load so its scripts apply to the initial page.
  detail::install_bridge(s, e, ucm);
  for (const auto& js : e.options.init_scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(js.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
  }

  // Inner size: the web view's area. GTK adds the header bar above it.
  if (e.options.resizable) {
    // Resizable windows get a default size and an optional minimum on the view. Fixed windows have
    // their view's size request set to the requested size.
    gtk_window_set_default_size(e.window, e.options.width, e.options.height);
    if (e.options.min_size)
      gtk_widget_set_size_request(GTK_WIDGET(e.view), e.options.min_size->first, e.options.min_size->second);
  } else {
    gtk_widget_set_size_request(GTK_WIDGET(e.view), e.options.width, e.options.height);
  }
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(e.view));
  gtk_widget_show(GTK_WIDGET(e.view));

  g_signal_connect(e.view, "load-changed", G_CALLBACK(detail::on_load_changed), &s);
  g_signal_connect(e.view, "decide-policy", G_CALLBACK(detail::on_decide_policy), &s);
  g_signal_connect(e.view, "load-failed-with-tls-errors", G_CALLBACK(detail::on_tls_error), &s);
  // &e stays valid after the move into the map, because the entry lives on the heap behind the
  // unique_ptr.
  g_signal_connect(win, "configure-event", G_CALLBACK(detail::on_configure), &e);
  g_signal_connect(win, "window-state-event", G_CALLBACK(detail::on_window_state), &e);
  // One context is shared by delete and destroy, and it is freed only with the destroy connection.
  auto* ctx = new detail::DestroyCtx{&s, label};
  g_signal_connect(win, "delete-event", G_CALLBACK(detail::on_delete), ctx);
  g_signal_connect_data(win, "destroy", G_CALLBACK(detail::on_destroy), ctx,
                        [](gpointer p, GClosure*) { delete static_cast<detail::DestroyCtx*>(p); },
                        GConnectFlags(0));

  // Inserted before the geometry restore and the load, so callbacks fired by either can find the
  // entry.
  s.windows.emplace(label, std::move(entry));
  // Runs after the centre policy is set, so a saved position overrides it.
  detail::restore_geometry(s, e);
  webkit_web_view_load_uri(e.view, uri.c_str());
  // A hidden window is loaded but not shown; show() or focus() handle it later.
  if (e.options.visible) {
    gtk_window_set_focus_on_map(e.window, e.options.focused);
    gtk_widget_show(win);
    if (e.options.focused) gtk_window_present(e.window);
  }
  return Window(app_, label);
}

Window::Window(const AppHandle& app, std::string label) : state_(app.state()), label_(std::move(label)) {}

AppHandle Window::app() const { return AppHandle(state_); }

Status Window::show() const {
  WindowEntry* e = detail::live(state_, label_);
  if (!e) return detail::gone(label_);
  // Showing never takes the focus; focus() does. The window also refuses the focus for
  // a moment, so a window manager that hands it on when another window closes (the
  // splash, right after this) passes it by.
  if (!gtk_widget_get_visible(GTK_WIDGET(e->window))) {
    gtk_window_set_focus_on_map(e->window, FALSE);
    gtk_window_set_accept_focus(e->window, FALSE);
    gtk_widget_show(GTK_WIDGET(e->window));
    gtk_window_set_focus_on_map(e->window, TRUE);
    // Accepting focus is restored after 1000 ms. The timeout holds its own window reference,
    // released by g_object_unref.
    g_timeout_add_full(G_PRIORITY_DEFAULT, 1000,
                       [](gpointer w) -> gboolean {
                         gtk_window_set_accept_focus(GTK_WINDOW(w), TRUE);
                         return G_SOURCE_REMOVE;
                       },
                       g_object_ref(e->window), g_object_unref);
  }
  return {};
}

Status Window::focus() const {
  WindowEntry* e = detail::live(state_, label_);
  if (!e) return detail::gone(label_);
  // A hidden window cannot be focused; show() must come first.
  if (!gtk_widget_get_visible(GTK_WIDGET(e->window))) return Status::failure("finestra nascosta");
  gtk_window_set_accept_focus(e->window, TRUE);
  gtk_window_present(e->window);
  gtk_widget_grab_focus(GTK_WIDGET(e->view));
  return {};
}

Status Window::unminimize() const {
  WindowEntry* e = detail::live(state_, label_);
  if (!e) return detail::gone(label_);
  gtk_window_deiconify(e->window);
  return {};
}

Status Window::close() const {
  WindowEntry* e = detail::live(state_, label_);
  if (!e) return detail::gone(label_);
  gtk_window_close(e->window);
  return {};
}

Status Window::reload() const {
  WindowEntry* e = detail::live(state_, label_);
  if (!e) return detail::gone(label_);
  webkit_web_view_reload(e->view);
  return {};
}

Status Window::navigate(const std::string& url) const {
  WindowEntry* e = detail::live(state_, label_);
  if (!e) return detail::gone(label_);
  if (!parse_url(url)) return Status::failure("URL non valido: " + url);
  webkit_web_view_load_uri(e->view, url.c_str());
  return {};
}

Status Window::eval(const std::string& script) const {
  WindowEntry* e = detail::live(state_, label_);
  if (!e) return detail::gone(label_);
  webkit_web_view_evaluate_javascript(e->view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  return {};
}

Status Window::clear_website_data(std::function<void(Status)> done) const {
  WindowEntry* e = detail::live(state_, label_);
  if (!e) return detail::gone(label_);
  WebKitWebsiteDataManager* mgr = webkit_web_view_get_website_data_manager(e->view);
  auto* cb = new std::function<void(Status)>(std::move(done));
  // Clears every kind of website data from all time (timespan 0). cb is owned on the heap until
  // the async callback takes it back.
  webkit_website_data_manager_clear(
      mgr, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::function<void(Status)>> cb(static_cast<std::function<void(Status)>*>(data));
        GError* err = nullptr;
        Status st;
        // A failed clear reports the GError text. done is called only when non-empty, and its
        // exceptions are swallowed.
        if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(src), res, &err))
          st = Status::failure(err ? err->message : "pulizia non riuscita");
        g_clear_error(&err);
        if (*cb) {
          try {
            (*cb)(st);
          } catch (...) {
          }
        }
      },
      cb);
  return {};
}

Status Window::print() const {
  WindowEntry* e = detail::live(state_, label_);
  if (!e) return detail::gone(label_);
  // The print operation runs its dialog over this window; the local reference is released
  // afterwards.
  GRef<WebKitPrintOperation> op = GRef<WebKitPrintOperation>::adopt(webkit_print_operation_new(e->view));
  webkit_print_operation_run_dialog(op.get(), e->window);
  return {};
}

// The queries answer false, or nullopt for url(), when the window is gone or the call is off the
// main thread.
bool Window::is_minimized() const {
  WindowEntry* e = detail::live(state_, label_);
  GdkWindow* gdk = e ? gtk_widget_get_window(GTK_WIDGET(e->window)) : nullptr;
  return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

bool Window::has_focus() const {
  WindowEntry* e = detail::live(state_, label_);
  return e && gtk_window_has_toplevel_focus(e->window);
}

bool Window::is_visible() const {
  WindowEntry* e = detail::live(state_, label_);
  return e && gtk_widget_get_visible(GTK_WIDGET(e->window));
}

std::optional<std::string> Window::url() const {
  WindowEntry* e = detail::live(state_, label_);
  if (!e) return std::nullopt;
  const gchar* uri = webkit_web_view_get_uri(e->view);
  if (!uri) return std::nullopt;
  return std::string(uri);
}

}  // namespace shell
