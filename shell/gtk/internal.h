// Shared state of the GTK backend. Included by the backend's own files only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "common/window_state.h"
#include "shell.h"

namespace shell {

// Owns one GObject reference. adopt() takes a reference the caller owned; ref() adds
// one (sinking a floating reference).
template <class T>
class GRef {
 public:
  GRef() = default;
  static GRef adopt(T* p) { return GRef(p); }
  static GRef ref(T* p) { return GRef(p ? static_cast<T*>(g_object_ref_sink(p)) : nullptr); }
  GRef(GRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GRef& operator=(GRef&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  GRef(const GRef&) = delete;
  GRef& operator=(const GRef&) = delete;
  ~GRef() { reset(); }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (p_) g_object_unref(std::exchange(p_, nullptr));
  }

 private:
  explicit GRef(T* p) : p_(p) {}
  T* p_ = nullptr;
};

namespace detail {

struct WindowEntry {
  std::string label;
  GtkWindow* window = nullptr;  // owned by GTK until destroyed
  WebKitWebView* view = nullptr;
  GtkWidget* header = nullptr;
  WindowOptions options;
  window_state::Geometry geometry;
};

struct AppState {
  std::weak_ptr<AppState> self;
  Config config;
  SecondStartCallback second_start;
  bool single_instance = false;
  bool window_state = false;
  unsigned state_flags = 0;
  std::string state_file;
  bool notifications = false;
  CommandHandler command_handler;
  MenuEventHandler menu_handler;
  SetupHook setup;

  GRef<GtkApplication> app;
  GRef<WebKitWebContext> context;
  GRef<GTlsCertificate> extra_certificate;
  std::map<std::string, std::unique_ptr<WindowEntry>, std::less<>> windows;
  window_state::Store geometry;  // loaded at start, updated as windows change
  std::thread::id main_thread;
  std::atomic<bool> loop_ended{false};
  bool setup_done = false;
  int argc = 0;
  char** argv = nullptr;

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread; }
  WindowEntry* find(std::string_view label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }
};

// Callbacks from GLib never let an exception out.
template <class F>
void guarded(F&& f) noexcept {
  try {
    f();
  } catch (const std::exception& e) {
    g_warning("zentrova: %s", e.what());
  } catch (...) {
    g_warning("zentrova: unexpected exception");
  }
}

// Backend pieces shared between files.
WebKitWebContext* web_context(AppState& s);
void install_bridge(AppState& s, WindowEntry& e, WebKitUserContentManager* ucm);
void snapshot_geometry(AppState& s, WindowEntry& e);

}  // namespace detail
}  // namespace shell
