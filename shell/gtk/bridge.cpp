// The command bridge. Pages call window.__ZENTROVA__.invoke(command, args). The call
// crosses into an isolated script world that exists in the top frame only, and from
// there to the native side; a frame cannot reach that world, so every call the native
// side sees comes from the top frame. The native side then checks the window's label
// and the top frame's URL against the access rules.
#include <nlohmann/json.hpp>

#include "internal.h"
#include "url.h"

namespace shell::detail {
namespace {

// Name of the isolated script world. The relay script is injected into it and the message handler
// is registered for it, so the handler and the relay meet only in that world.
constexpr const char* kWorld = "zentrova-bridge";
// Handler name. The relay posts through window.webkit.messageHandlers.zt, and install_bridge
// builds the signal detail from this constant, so all three must stay equal.
constexpr const char* kHandler = "zt";

// Main world, every frame: the page-side API.
constexpr const char* kPageApi = R"JS((function () {
  if (window.__ZENTROVA__) return;
  var pending = new Map();
  var next = 1;
  var isTop = window === window.top;
  window.addEventListener('zt:reply', function (e) {
    var r;
    try { r = JSON.parse(e.detail); } catch (_) { return; }
    var p = r && pending.get(r.id);
    if (!p) return;
    pending.delete(r.id);
    if (r.ok) p.resolve(r.value); else p.reject(new Error(r.error));
  });
  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      if (!isTop) { reject(new Error('comando non consentito: ' + cmd)); return; }
      var id = next++;
      var text;
      try {
        text = JSON.stringify({ id: id, cmd: String(cmd), args: args === undefined ? {} : args });
      } catch (err) { reject(err); return; }
      pending.set(id, { resolve: resolve, reject: reject });
      window.dispatchEvent(new CustomEvent('zt:invoke', { detail: text }));
    });
  }
  Object.defineProperty(window, '__ZENTROVA__', {
    value: Object.freeze({ invoke: invoke }), writable: false, configurable: false
  });
  // Pressing on an element marked as drag region (itself, not its children) drags the window.
  document.addEventListener('mousedown', function (e) {
    if (e.button !== 0 || !isTop) return;
    var t = e.target;
    if (t && t.hasAttribute && t.hasAttribute('data-zt-drag-region')) {
      e.preventDefault();
      invoke('window.start_dragging').catch(function () {});
    }
  }, true);
})();)JS";

// Isolated world, top frame only: relays calls to the native side.
constexpr const char* kRelay = R"JS((function () {
  function reply(r) {
    window.dispatchEvent(new CustomEvent('zt:reply', { detail: JSON.stringify(r) }));
  }
  window.addEventListener('zt:invoke', function (e) {
    var text = e.detail;
    if (typeof text !== 'string') return;
    var id;
    try { id = JSON.parse(text).id; } catch (_) { return; }
    window.webkit.messageHandlers.zt.postMessage(text).then(
      function (v) { reply({ id: id, ok: true, value: v === undefined ? null : v }); },
      function (err) { reply({ id: id, ok: false, error: String(err && err.message || err) }); });
  });
})();)JS";

// Data for one handler connection: the app state and the label of the window whose content manager
// received the connection. The window is looked up again by label on each message, so a window
// destroyed in the meantime shows up as a failed lookup.
struct BridgeCtx {
  AppState* s;
  std::string label;
};

// The relay's error callback turns this into {ok:false,error}, which rejects the page's pending
// promise with that message.
void reject(WebKitScriptMessageReply* reply, const std::string& msg) {
  webkit_script_message_reply_return_error_message(reply, msg.c_str());
}

// Reads the pointer's root position on the display's default seat and asks the window manager to
// start a move with the primary button from that point.
void start_dragging(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
}

// The shell's own commands; std::nullopt for any other name.
std::optional<nlohmann::json> builtin(AppState& s, WindowEntry& e, const std::string& cmd) {
  using nlohmann::json;
  // Each branch matches one named command constant and returns the JSON value that becomes the
  // promise's result; start_dragging has no result and answers null.
  if (cmd == cmd_start_dragging) {
    start_dragging(e.window);
    return json(nullptr);
  }
  if (cmd == cmd_app_name) return json(s.config.product_name);
  if (cmd == cmd_app_version) return json(s.config.version);
  if (cmd == cmd_app_identifier) return json(s.config.identifier);
  if (cmd == cmd_inner_size) {
    // A window not shown yet has no allocation; its requested size stands for it.
    int w = 0, h = 0;
    if (gtk_widget_get_mapped(GTK_WIDGET(e.view))) {
      w = gtk_widget_get_allocated_width(GTK_WIDGET(e.view));
      h = gtk_widget_get_allocated_height(GTK_WIDGET(e.view));
    } else {
      gtk_window_get_size(e.window, &w, &h);
    }
    // For example {"width":800,"height":600}. When mapped, the view's allocation excludes the
    // header bar, so this is the page area.
    return json{{"width", w}, {"height", h}};
  }
  if (cmd == cmd_outer_position) {
    int x = 0, y = 0;
    gtk_window_get_position(e.window, &x, &y);
    return json{{"x", x}, {"y", y}};
  }
  // The integer widget scale, for example 2 on a display drawn at double density.
  if (cmd == cmd_scale_factor) return json(gtk_widget_get_scale_factor(GTK_WIDGET(e.window)));
  if (cmd == cmd_title) {
    const gchar* t = gtk_window_get_title(e.window);
    // A window with no title answers an empty string rather than null.
    return json(t ? t : "");
  }
  if (cmd == cmd_is_maximized) return json(static_cast<bool>(gtk_window_is_maximized(e.window)));
  if (cmd == cmd_is_fullscreen) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(e.window));
    // Before the window is realized there is no GdkWindow, and the answer is false.
    return json(gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  }
  // nullopt tells on_message to pass the call on to the application's command handler.
  return std::nullopt;
}

// Converts JSON text to a JS value in the message's own context. Text that does not parse becomes
// null, so the page still gets an answer. The local reference is dropped after the value is handed
// to the reply.
void resolve(WebKitScriptMessageReply* reply, JSCValue* message, const std::string& json_text) {
  JSCContext* ctx = jsc_value_get_context(message);
  JSCValue* value = jsc_value_new_from_json(ctx, json_text.c_str());
  if (!value) value = jsc_value_new_null(ctx);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

// Every path answers the reply exactly once, either with a value or an error, and returns TRUE so
// WebKit treats the message as handled here.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* c = static_cast<BridgeCtx*>(data);
  // A closed window, a window with no GtkWindow, or a non-string message all get the same generic
  // rejection.
  WindowEntry* e = c->s->find(c->label);
  if (!e || !e->window || !jsc_value_is_string(message)) {
    reject(reply, "chiamata non valida");
    return TRUE;
  }
  gchar* raw = jsc_value_to_string(message);
  // Third argument false: parsing does not throw, and bad text yields a discarded value. That
  // value is not an object, so it is rejected just below. A null string is parsed as "".
  nlohmann::json call = nlohmann::json::parse(raw ? raw : "", nullptr, false);
  g_free(raw);
  if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
    reject(reply, "chiamata non valida");
    return TRUE;
  }
  const std::string cmd = call["cmd"].get<std::string>();
  // Missing args default to an empty object. The args are passed to the command handler as JSON
  // text.
  const nlohmann::json args = call.contains("args") ? call["args"] : nlohmann::json::object();

  // The calling frame is the top frame; its page is what the web view shows now.
  const gchar* uri = webkit_web_view_get_uri(e->view);
  // The URL comes from the view, not from the message, so nothing in the message text decides
  // which page is checked. embedded is true only when both scheme and host match, as in a URL
  // built by embedded_url.
  CallingPage page;
  page.url = uri ? uri : "";
  auto parsed = parse_url(page.url);
  page.embedded = parsed && parsed->scheme == embedded_scheme && parsed->host == embedded_host;
  // The access rules are checked before anything runs, builtins included. A refused command gets
  // the same message as one nobody handles, so the page cannot tell the two apart.
  if (!admits(c->s->config.access, cmd, page, e->label)) {
    reject(reply, "comando non consentito: " + cmd);
    return TRUE;
  }
  if (auto value = builtin(*c->s, *e, cmd)) {
    // Dumped compactly. Invalid UTF-8, for example in a window title, is replaced instead of
    // throwing.
    resolve(reply, message, value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return TRUE;
  }
  std::optional<CommandReply> answer;
  // With no command handler installed, every non-builtin command ends in the rejection below.
  if (c->s->command_handler) {
    try {
      // The handle is built from the weak self pointer. An exception from the handler becomes a
      // failed reply carrying its what() text.
      answer = c->s->command_handler(AppHandle(c->s->self.lock()), Invocation{e->label, cmd, args.dump()});
    } catch (const std::exception& ex) {
      answer = CommandReply{false, ex.what()};
    }
  }
  // No answer (no handler, or the handler returned nullopt) means not allowed. ok=false sends
  // value as the error text. ok with an empty value resolves to null.
  if (!answer) {
    reject(reply, "comando non consentito: " + cmd);
  } else if (!answer->ok) {
    reject(reply, answer->value);
  } else {
    resolve(reply, message, answer->value.empty() ? "null" : answer->value);
  }
  return TRUE;
}

}  // namespace

// Installs the page API into the main world of every frame and the relay into the top frame's
// isolated world, both at document start. This way __ZENTROVA__ exists before page scripts run,
// and the handler is registered for the relay's world.
void install_bridge(AppState& s, WindowEntry& e, WebKitUserContentManager* ucm) {
  WebKitUserScript* api = webkit_user_script_new(kPageApi, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, api);
  webkit_user_script_unref(api);
  WebKitUserScript* relay =
      webkit_user_script_new_for_world(kRelay, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, relay);
  webkit_user_script_unref(relay);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kHandler, kWorld);
  // The detailed signal name limits this callback to messages sent to this handler.
  const std::string signal = std::string("script-message-with-reply-received::") + kHandler;
  // The destroy notify frees the BridgeCtx when the handler is disconnected or the content manager
  // goes away.
  g_signal_connect_data(ucm, signal.c_str(), G_CALLBACK(on_message), new BridgeCtx{&s, e.label},
                        [](gpointer p, GClosure*) { delete static_cast<BridgeCtx*>(p); }, GConnectFlags(0));
}

}  // namespace shell::detail
