// Hand-offs to the desktop: the default browser, the file manager, the downloads folder.
#include "internal.h"

namespace shell {
namespace {

// Runs args[0] found on PATH with the remaining arguments and does not wait for it. args is taken
// by value so data() gives writable char pointers for argv.
Status spawn(std::vector<std::string> args) {
  std::vector<gchar*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  GError* err = nullptr;
  // Without DO_NOT_REAP_CHILD GLib reaps the child itself; it is never waited for.
  if (!g_spawn_async(nullptr, argv.data(), nullptr,
                     GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_CHILD_INHERITS_STDIN), nullptr,
                     nullptr, nullptr, &err)) {
    // The GError text, for example when the program is not on PATH.
    std::string msg = err ? err->message : "spawn failed";
    g_clear_error(&err);
    return Status::failure(msg);
  }
  return {};
}

// Directory part of a path: "/a/b.txt" gives "/a", and "b.txt" gives ".".
std::string folder_of(const std::string& path) {
  gchar* dir = g_path_get_dirname(path.c_str());
  std::string out(dir);
  g_free(dir);
  return out;
}

}  // namespace

// Gives up when HOME is unset or not UTF-8. The XDG download directory is used unless it equals
// the home directory; otherwise HOME/Downloads is returned.
std::optional<std::string> downloads_folder() {
  const char* home = g_getenv("HOME");
  if (!home || !g_utf8_validate(home, -1, nullptr)) return std::nullopt;
  if (const gchar* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) {
    if (g_strcmp0(dir, g_get_home_dir()) != 0) return std::string(dir);
  }
  return join_path(home, "Downloads");
}

// The URL is passed to xdg-open unchanged; the result only reports whether spawning worked.
Status AppHandle::open_external(const std::string& url) const { return spawn({"xdg-open", url}); }

// Runs on the main loop through post. It asks the file manager over the session bus to show the
// item, and falls back to opening the enclosing folder with xdg-open. The fallback applies when
// the path cannot become a URI, there is no bus, or the call fails.
Status AppHandle::reveal(const std::string& path) const {
  return post([path] {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) {
      spawn({"xdg-open", folder_of(path)}).drop();
      return;
    }
    const gchar* uris[] = {uri, nullptr};
    // One URI in the array plus an empty startup id. The floating GVariant is consumed by the
    // call, or sunk and freed on the no-bus path.
    GVariant* params = g_variant_new("(^ass)", uris, "");
    g_free(uri);
    auto* folder = new std::string(folder_of(path));
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) {
      g_variant_unref(g_variant_ref_sink(params));
      spawn({"xdg-open", *folder}).drop();
      delete folder;
      return;
    }
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", params, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr,
        [](GObject* src, GAsyncResult* res, gpointer data) {
          // Takes back ownership of the folder string passed as user data, so it is freed on every
          // outcome. The call itself has a 5000 ms timeout.
          std::unique_ptr<std::string> folder(static_cast<std::string*>(data));
          GError* err = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, &err);
          if (reply) {
            g_variant_unref(reply);
          } else {
            // No file manager on the bus: open the folder instead.
            spawn({"xdg-open", *folder}).drop();
          }
          g_clear_error(&err);
        },
        folder);
    g_object_unref(bus);
  });
}

}  // namespace shell
