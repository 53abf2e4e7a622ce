// The window shell: native windows with one web view each, the event loop, and the
// facilities the program registers. This header is the shell's whole public surface;
// the platform backend behind it is chosen at build time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "access.h"
#include "names.h"
#include "status.h"

namespace shell {

namespace detail {
struct AppState;
}

// Window-state flags; the facility saves and restores the ones set.
namespace state_flags {
inline constexpr unsigned size = 1;
inline constexpr unsigned position = 2;
inline constexpr unsigned maximized = 4;
inline constexpr unsigned visible = 8;
inline constexpr unsigned decorations = 16;
inline constexpr unsigned fullscreen = 32;
}  // namespace state_flags

struct Color {
  std::uint8_t r = 255, g = 255, b = 255, a = 255;
};

enum class TitleBarStyle { Standard, Transparent };
enum class Appearance { System, Light, Dark };
enum class PageLoadEvent { Started, Finished };
enum class NavigationDecision { Proceed, Cancel };

// What a window shows: an absolute URL, or a page of the embedded page table.
struct Content {
  static Content url(std::string u) { return {false, std::move(u)}; }
  static Content embedded(std::string name) { return {true, std::move(name)}; }
  bool is_embedded = false;
  std::string value;
};

// The scheme under which embedded pages are served, e.g. "zt://localhost/splash.html".
inline constexpr std::string_view embedded_scheme = "zt";
inline constexpr std::string_view embedded_host = "localhost";
std::string embedded_url(std::string_view page_name);

class AppHandle;

// A window reached by its label. Every operation looks the native window up when it
// runs and fails with an error when the window is gone. Main thread only.
class Window {
 public:
  Window(const AppHandle& app, std::string label);

  const std::string& label() const { return label_; }
  AppHandle app() const;

  Status show() const;
  Status focus() const;
  Status unminimize() const;
  Status close() const;
  Status reload() const;
  Status navigate(const std::string& url) const;
  Status eval(const std::string& script) const;
  // Removes every kind of website data the web view keeps (cookies, storage, caches).
  // Returns at once; `done` runs on the main thread when the data is gone.
  Status clear_website_data(std::function<void(Status)> done) const;
  Status print() const;
  std::optional<std::string> url() const;
  bool is_minimized() const;
  bool has_focus() const;
  bool is_visible() const;

 private:
  std::shared_ptr<detail::AppState> state_;
  std::string label_;
};

using Task = std::function<void()>;

// The application menu. Standard items carry the shell's own titles, shortcuts and
// actions and send no events; command items send their id to the menu-event handler.
struct AboutInfo {
  std::string name, version, comments, copyright, website, website_label;
};
struct MenuItem {
  enum class Kind { Command, Separator, About, Standard } kind = Kind::Command;
  enum class Standard {
    None, About, Quit, CloseWindow, Undo, Redo, Cut, Copy, Paste, SelectAll, FullScreen,
    Minimize, Maximize
  };
  Standard standard = Standard::None;
  std::string id;           // Command
  std::string text;         // Command
  std::string accelerator;  // Command: e.g. "CmdOrCtrl+Shift+S"; empty: none
  AboutInfo about;          // About

  static MenuItem command(std::string id, std::string text, std::string accel = {}) {
    MenuItem m;
    m.id = std::move(id);
    m.text = std::move(text);
    m.accelerator = std::move(accel);
    return m;
  }
  static MenuItem separator() {
    MenuItem m;
    m.kind = Kind::Separator;
    return m;
  }
  static MenuItem about_item(std::string text, AboutInfo info) {
    MenuItem m;
    m.kind = Kind::About;
    m.text = std::move(text);
    m.about = std::move(info);
    return m;
  }
};
struct Submenu {
  std::string title;
  std::vector<MenuItem> items;
};
struct Menu {
  std::vector<Submenu> submenus;
};
// The platform's standard menu (application, File, Edit, View, Window, Help).
Menu standard_menu(const std::string& product_name, const std::string& version);

// Cloneable handle to the running application; safe to copy into any thread.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<detail::AppState> s) : state_(std::move(s)) {}

  // Queues a task on the event loop. Callable from any thread; the task is dropped
  // when the loop no longer runs.
  Status post(Task task) const;
  // Looks up a window by label (main thread only).
  std::optional<Window> window(std::string_view label) const;
  // Shows a desktop notification through the notification facility.
  Status notify(const std::string& title, const std::string& body) const;
  // Makes `menu` the application's menu (main thread).
  Status set_menu(const Menu& menu) const;
  // Hands a URL to the user's default browser or mail program; never waits. Any thread.
  Status open_external(const std::string& url) const;
  // Shows a file in the file manager (selected), else opens its folder. Any thread.
  Status reveal(const std::string& path) const;

  const std::shared_ptr<detail::AppState>& state() const { return state_; }

 private:
  std::shared_ptr<detail::AppState> state_;
};

using NavigationHandler = std::function<NavigationDecision(const std::string& url)>;
using PageLoadHandler =
    std::function<void(const Window&, const std::string& url, PageLoadEvent)>;

// A download of a web view: first asked for its destination, then told how it ended.
struct DownloadEvent {
  enum class Kind { Requested, Finished, Failed } kind = Kind::Requested;
  std::string url;
  // Requested: the shell's proposal (may be changed by the handler). Finished: the file.
  std::optional<std::string> destination;
};
// Returns false to cancel a requested download; ignored for the other kinds.
using DownloadHandler = std::function<bool(DownloadEvent&)>;

struct WindowOptions {
  std::string label;
  Content content;
  std::string title;
  int width = 800, height = 600;
  std::optional<std::pair<int, int>> min_size;
  bool resizable = true;
  bool decorations = true;
  bool always_on_top = false;
  bool center = false;
  bool visible = true;
  bool focused = true;
  Color background;
  TitleBarStyle title_bar = TitleBarStyle::Standard;
  Appearance appearance = Appearance::System;
  std::vector<std::string> init_scripts;
  NavigationHandler on_navigation;
  DownloadHandler on_download;
  PageLoadHandler on_page_load;
};

class WindowBuilder {
 public:
  WindowBuilder(AppHandle app, std::string label, Content content);

  WindowBuilder& title(std::string t);
  WindowBuilder& inner_size(int w, int h);
  WindowBuilder& min_inner_size(int w, int h);
  WindowBuilder& resizable(bool on);
  WindowBuilder& decorations(bool on);
  WindowBuilder& always_on_top(bool on);
  WindowBuilder& center();
  WindowBuilder& visible(bool on);
  WindowBuilder& focused(bool on);
  WindowBuilder& background(Color c);
  WindowBuilder& title_bar(TitleBarStyle s);
  WindowBuilder& appearance(Appearance a);
  // Runs at document start in the top frame of every document the window loads.
  WindowBuilder& initialization_script(std::string js);
  WindowBuilder& on_navigation(NavigationHandler h);
  WindowBuilder& on_download(DownloadHandler h);
  WindowBuilder& on_page_load(PageLoadHandler h);

  // Creates the window and registers it under its label (main thread only).
  Result<Window> build();

 private:
  AppHandle app_;
  WindowOptions options_;
};

// A page's call of a native command through the bridge.
struct Invocation {
  std::string window;   // label of the calling window
  std::string command;  // command name
  std::string args;     // argument record as JSON text
};
struct CommandReply {
  bool ok = true;
  std::string value;  // JSON text when ok, error text otherwise
};
// Answers std::nullopt for a command it does not know; the shell then refuses the call.
using CommandHandler = std::function<std::optional<CommandReply>(const AppHandle&, const Invocation&)>;
using MenuEventHandler = std::function<void(const AppHandle&, std::string_view item_id)>;
using SecondStartCallback =
    std::function<void(const AppHandle&, std::vector<std::string> args, std::string cwd)>;
using SetupHook = std::function<Status(const AppHandle&)>;
using PageLookup = std::function<std::optional<std::string_view>(std::string_view path)>;

// The built-in configuration handed to the shell when the application is built.
struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;  // reverse-DNS bundle identifier; also the single-instance name
  PageLookup pages;        // the embedded page table, keys with a leading slash
  // Every window's icon: width by height pixels of 8-bit RGBA, rows top to bottom.
  std::string_view icon_rgba;
  int icon_width = 0, icon_height = 0;
  AccessRules access;      // who may call which command through the bridge
  // A PEM certificate trusted, in addition to the system's, for hosts that `trusted_host`
  // accepts. Empty in release builds.
  std::string extra_certificate_pem;
  std::function<bool(std::string_view host)> extra_certificate_host;
  std::vector<std::string> extra_certificate_known_hosts;  // trusted from the start
};

// The folder that receives downloads: the user's configured download folder, else
// $HOME/Downloads. Nothing when HOME is unset or not valid UTF-8. Any thread.
std::optional<std::string> downloads_folder();

class App {
 public:
  // Runs the event loop; the setup hook runs once when it is ready. Never returns:
  // the process exits with the loop's exit code after the window state is written.
  [[noreturn]] void run();

 private:
  friend class AppBuilder;
  explicit App(std::shared_ptr<detail::AppState> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::AppState> state_;
};

class AppBuilder {
 public:
  AppBuilder();
  AppBuilder& single_instance(SecondStartCallback cb);
  AppBuilder& window_state(unsigned flags, std::string file_name = ".window-state.json");
  AppBuilder& notifications();
  AppBuilder& on_command(CommandHandler h);
  AppBuilder& on_menu_event(MenuEventHandler h);
  AppBuilder& setup(SetupHook h);

  // Sets the facilities up in their order of registration. A second instance hands its
  // arguments to the first and exits with status 0 here.
  Result<App> build(Config config, int argc, char** argv);

 private:
  std::shared_ptr<detail::AppState> state_;
};

}  // namespace shell
