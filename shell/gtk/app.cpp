// Application, event loop, single instance, window-state file and notifications.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "internal.h"

namespace shell {
namespace detail {
namespace {

// The state file's path is the user config folder, then the identifier, then the file name given
// to window_state.
std::string state_path(const AppState& s) {
  gchar* p = g_build_filename(g_get_user_config_dir(), s.config.identifier.c_str(),
                              s.state_file.c_str(), nullptr);
  std::string out(p);
  g_free(p);
  return out;
}

int on_command_line(GApplication*, GApplicationCommandLine* cl, gpointer data) {
  // data is the heap-held shared_ptr connected in build, so the AppState stays alive while the
  // signal is connected.
  const auto& owner = *static_cast<std::shared_ptr<AppState>*>(data);
  AppState* s = owner.get();
  AppHandle self(owner);
  // A remote command line comes from a later start of the program. It only reaches second_start,
  // and it is ignored when none was set.
  if (g_application_command_line_get_is_remote(cl)) {
    if (!s->second_start) return 0;
    int argc = 0;
    gchar** argv = g_application_command_line_get_arguments(cl, &argc);
    std::vector<std::string> args(argv, argv + argc);
    g_strfreev(argv);
    const gchar* cwd = g_application_command_line_get_cwd(cl);
    guarded([&] { s->second_start(self, std::move(args), cwd ? cwd : ""); });
    return 0;
  }
  // setup runs only on the first local command line. st starts as a failure, so it counts as
  // failed unless the callback assigns it; a missing hook counts as success. A failure prints the
  // error and exits at once with status 1.
  if (s->setup_done) return 0;
  s->setup_done = true;
  Status st = Status::failure("setup failed");
  guarded([&] { st = s->setup ? s->setup(self) : Status(); });
  if (!st.ok()) {
    std::fprintf(stderr, "Failed to setup app: %s\n", st.error().c_str());
    std::fflush(stderr);
    _exit(1);
  }
  return 0;
}

struct Posted {
  Task task;
};

// Each posted task runs once: G_SOURCE_REMOVE drops the idle source, and GLib then calls
// free_posted to delete the Posted box.
gboolean run_posted(gpointer data) {
  guarded([&] { static_cast<Posted*>(data)->task(); });
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<Posted*>(data); }

}  // namespace

void snapshot_geometry(AppState& s, WindowEntry& e) {
  if (!e.window) return;
  auto& g = e.geometry;
  // Only a mapped window can be asked; an unmapped one (closing, or never shown) keeps
  // what was tracked while it was on screen.
  if (gtk_widget_get_mapped(GTK_WIDGET(e.window))) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(e.window));
    GdkWindowState ws = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
    g.maximized = ws & GDK_WINDOW_STATE_MAXIMIZED;
    g.fullscreen = ws & GDK_WINDOW_STATE_FULLSCREEN;
    // Size and position are taken only when the window is neither maximized nor fullscreen, so the
    // stored size stays that of the normal window. A record is kept only with a positive size,
    // matching what parse accepts.
    if (!g.maximized && !g.fullscreen) {
      gtk_window_get_size(e.window, &g.width, &g.height);
      gtk_window_get_position(e.window, &g.x, &g.y);
      g.prev_x = g.x;
      g.prev_y = g.y;
    }
    g.visible = true;
  } else if (!gtk_widget_in_destruction(GTK_WIDGET(e.window))) {
    g.visible = false;
  }
  g.decorated = gtk_window_get_decorated(e.window);
  if (g.width > 0 && g.height > 0) s.geometry[e.label] = g;
}

}  // namespace detail

using detail::AppState;

Status AppHandle::post(Task task) const {
  // Once run has set loop_ended, posting fails instead of queuing a task that could not run.
  if (!state_ || state_->loop_ended) return Status::failure("event loop not running");
  g_idle_add_full(G_PRIORITY_DEFAULT, detail::run_posted, new detail::Posted{std::move(task)},
                  detail::free_posted);
  return {};
}

std::optional<Window> AppHandle::window(std::string_view label) const {
  if (!state_ || !state_->on_main_thread() || !state_->find(label)) return std::nullopt;
  return Window(*this, std::string(label));
}

Status AppHandle::notify(const std::string& title, const std::string& body) const {
  if (!state_ || !state_->notifications) return Status::failure("notifications not registered");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                        g_variant_new_string(state_->config.identifier.c_str()));
  // The Notify arguments, in order: application name, replaces-id 0, an empty icon, summary, body,
  // no actions, hints carrying desktop-entry as the identifier, and timeout -1.
  GVariant* params = g_variant_new("(susssasa{sv}i)", state_->config.product_name.c_str(), 0u, "",
                                   title.c_str(), body.c_str(), nullptr, &hints, -1);
  // The variant is sunk so it lives until the asynchronous bus callback. That callback unrefs it
  // and deletes the Call whether or not the bus was reached.
  g_variant_ref_sink(params);
  struct Call {
    GVariant* params;
  };
  auto* call = new Call{params};
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* res, gpointer data) {
        auto* call = static_cast<Call*>(data);
        GDBusConnection* bus = g_bus_get_finish(res, nullptr);
        if (bus) {
          // No reply callback is passed, so a refused notification goes unreported; notify has
          // already answered success.
          g_dbus_connection_call(bus, "org.freedesktop.Notifications",
                                 "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                 "Notify", call->params, G_VARIANT_TYPE("(u)"),
                                 G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
          g_object_unref(bus);
        }
        g_variant_unref(call->params);
        delete call;
      },
      call);
  return {};
}

AppBuilder::AppBuilder() : state_(std::make_shared<AppState>()) { state_->self = state_; }

AppBuilder& AppBuilder::single_instance(SecondStartCallback cb) {
  state_->single_instance = true;
  state_->second_start = std::move(cb);
  return *this;
}
AppBuilder& AppBuilder::window_state(unsigned flags, std::string file_name) {
  state_->window_state = true;
  state_->state_flags = flags;
  state_->state_file = std::move(file_name);
  return *this;
}
AppBuilder& AppBuilder::notifications() {
  state_->notifications = true;
  return *this;
}
AppBuilder& AppBuilder::on_command(CommandHandler h) {
  state_->command_handler = std::move(h);
  return *this;
}
AppBuilder& AppBuilder::on_menu_event(MenuEventHandler h) {
  state_->menu_handler = std::move(h);
  return *this;
}
AppBuilder& AppBuilder::setup(SetupHook h) {
  state_->setup = std::move(h);
  return *this;
}

Result<App> AppBuilder::build(Config config, int argc, char** argv) {
  auto& s = *state_;
  s.config = std::move(config);
  s.main_thread = std::this_thread::get_id();
  s.argc = argc;
  s.argv = argv;
  if (!g_application_id_is_valid(s.config.identifier.c_str()))
    return Status::failure("identificatore non valido: " + s.config.identifier);
  g_set_prgname("zentrova");
  gdk_set_program_class(s.config.product_name.c_str());
  g_set_application_name(s.config.product_name.c_str());

  GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  // Without single_instance, the application is non-unique, so each start runs on its own.
  if (!s.single_instance) flags = GApplicationFlags(flags | G_APPLICATION_NON_UNIQUE);
  s.app = GRef<GtkApplication>::adopt(gtk_application_new(s.config.identifier.c_str(), flags));
  g_signal_connect_data(
      s.app.get(), "command-line", G_CALLBACK(detail::on_command_line),
      new std::shared_ptr<AppState>(state_),
      [](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<AppState>*>(p); },
      GConnectFlags(0));

  // Facilities, in their order of registration.
  if (s.single_instance) {
    GError* err = nullptr;
    if (!g_application_register(G_APPLICATION(s.app.get()), nullptr, &err)) {
      std::string msg = err ? err->message : "registration failed";
      g_clear_error(&err);
      return Status::failure(msg);
    }
    // When another instance already owns the identifier, this process forwards its command line
    // there and exits without returning from build.
    if (g_application_get_is_remote(G_APPLICATION(s.app.get()))) {
      // Hands arguments and working folder to the first instance, then ends.
      g_application_run(G_APPLICATION(s.app.get()), argc, argv);
      std::exit(0);
    }
  }
  if (s.window_state) s.geometry = window_state::load(detail::state_path(s));
  return App(state_);
}

void App::run() {
  auto& s = *state_;
  // Only the program name is passed here, so the local command-line signal sees no further
  // arguments.
  char* args[] = {s.argc > 0 ? s.argv[0] : const_cast<char*>("zentrova"), nullptr};
  const int code = g_application_run(G_APPLICATION(s.app.get()), 1, args);
  s.loop_ended = true;
  // Windows still listed are snapshotted after the loop ends. Labels loaded at start but never
  // opened stay in the written geometry.
  if (s.window_state) {
    for (auto& [label, entry] : s.windows) detail::snapshot_geometry(s, *entry);
    // A failed write keeps the previous file intact; nothing else can be done at exit.
    window_state::save(detail::state_path(s), s.geometry);
  }
  std::fflush(stdout);
  // std::exit ends the process here, so run never returns to its caller.
  std::exit(code);
}

}  // namespace shell
