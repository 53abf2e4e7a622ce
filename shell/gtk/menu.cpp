// The application menu over GMenu and application actions.
#include "internal.h"

namespace shell {

// Builds a default bar with six submenus: one titled with the product name (About, separator,
// Quit), then File, Edit, View, Window and an empty Help. The About item carries the name and
// version shown in the dialog.
Menu standard_menu(const std::string& product_name, const std::string& version) {
  using S = MenuItem::Standard;
  // Makes a Standard item. Its label and accelerator come from standard_items only when set_menu
  // installs it.
  auto std_item = [](S which) {
    MenuItem m;
    m.kind = MenuItem::Kind::Standard;
    m.standard = which;
    return m;
  };
  MenuItem about = std_item(S::About);
  about.about.name = product_name;
  about.about.version = version;
  return Menu{{
      {product_name, {about, MenuItem::separator(), std_item(S::Quit)}},
      {"File", {std_item(S::CloseWindow)}},
      {"Edit",
       {std_item(S::Undo), std_item(S::Redo), MenuItem::separator(), std_item(S::Cut),
        std_item(S::Copy), std_item(S::Paste), std_item(S::SelectAll)}},
      {"View", {std_item(S::FullScreen)}},
      {"Window", {std_item(S::Minimize), std_item(S::Maximize), MenuItem::separator(), std_item(S::CloseWindow)}},
      {"Help", {}},
  }};
}

namespace detail {
namespace {

// Maps a standard item to its action name, the label shown in the menu and an optional GTK
// accelerator.
struct StandardEntry {
  MenuItem::Standard which;
  const char* action;
  const char* label;
  const char* accel;
};

// Searched by standard_for. A Standard item not listed here, such as None, makes set_menu fail.
constexpr StandardEntry standard_items[] = {
    {MenuItem::Standard::About, "about", "Informazioni", nullptr},
    {MenuItem::Standard::Quit, "quit", "Esci", "<Primary>q"},
    {MenuItem::Standard::CloseWindow, "close-window", "Chiudi finestra", "<Primary>w"},
    {MenuItem::Standard::Undo, "undo", "Annulla", "<Primary>z"},
    {MenuItem::Standard::Redo, "redo", "Ripeti", "<Primary><Shift>z"},
    {MenuItem::Standard::Cut, "cut", "Taglia", "<Primary>x"},
    {MenuItem::Standard::Copy, "copy", "Copia", "<Primary>c"},
    {MenuItem::Standard::Paste, "paste", "Incolla", "<Primary>v"},
    {MenuItem::Standard::SelectAll, "select-all", "Seleziona tutto", "<Primary>a"},
    {MenuItem::Standard::FullScreen, "fullscreen", "Schermo intero", "F11"},
    {MenuItem::Standard::Minimize, "minimize", "Riduci a icona", "<Primary>m"},
    {MenuItem::Standard::Maximize, "maximize", "Ingrandisci", nullptr},
};

// Linear search; returns nullptr for any value not in the table.
const StandardEntry* standard_for(MenuItem::Standard which) {
  for (const auto& s : standard_items)
    if (s.which == which) return &s;
  return nullptr;
}

// "CmdOrCtrl+Shift+S" -> "<Primary><Shift>s"; empty when it cannot be read.
std::string gtk_accel(const std::string& text) {
  // Splits on '+'. Every part before the last must be a known modifier, and the last part is the
  // key. For "CmdOrCtrl+Shift+S": "CmdOrCtrl" adds <Primary>, "Shift" adds <Shift>, and "S" has no
  // '+' after it, so it becomes the key.
  std::string out, key;
  size_t start = 0;
  while (start <= text.size()) {
    size_t plus = text.find('+', start);
    std::string part = text.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    // No further '+' means the rest is the key. A trailing '+', as in "Ctrl+", leaves an empty key
    // and the result is empty.
    if (plus == std::string::npos) {
      key = part;
      break;
    }
    // The four Control spellings all map to <Primary>. Any other modifier word, such as "Meta",
    // makes the whole text unreadable.
    if (part == "CmdOrCtrl" || part == "CommandOrControl" || part == "Ctrl" || part == "Control")
      out += "<Primary>";
    else if (part == "Shift")
      out += "<Shift>";
    else if (part == "Alt")
      out += "<Alt>";
    else
      return {};
    start = plus + 1;
  }
  if (key.empty()) return {};
  // Single characters are lowercased ("S" becomes "s"); longer key names such as "F5" are kept as
  // given.
  if (key.size() == 1) key[0] = static_cast<char>(g_ascii_tolower(key[0]));
  out += key;
  guint keyval = 0;
  GdkModifierType mods;
  // GTK checks the assembled string. A keyval of 0 means the key name is unknown, so the caller
  // gets an empty string.
  gtk_accelerator_parse(out.c_str(), &keyval, &mods);
  return keyval ? out : std::string();
}

// Maps GTK's active window back to its entry. Returns nullptr when no window of this app is active
// or the active one is not in the map.
WindowEntry* active_entry(AppState& s) {
  GtkWindow* active = gtk_application_get_active_window(s.app.get());
  for (auto& [label, e] : s.windows)
    if (e->window == active) return e.get();
  return nullptr;
}

// Builds a modal About dialog over the active window, if there is one. Optional fields are set
// only when non-empty, the logo is cleared, and any response destroys the dialog.
void show_about(AppState& s, const AboutInfo& info) {
  WindowEntry* parent = active_entry(s);
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
  gtk_about_dialog_set_program_name(about, info.name.c_str());
  gtk_about_dialog_set_version(about, info.version.c_str());
  if (!info.comments.empty()) gtk_about_dialog_set_comments(about, info.comments.c_str());
  if (!info.copyright.empty()) gtk_about_dialog_set_copyright(about, info.copyright.c_str());
  if (!info.website.empty()) gtk_about_dialog_set_website(about, info.website.c_str());
  if (!info.website_label.empty()) gtk_about_dialog_set_website_label(about, info.website_label.c_str());
  gtk_about_dialog_set_logo(about, nullptr);
  if (parent) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent->window);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

// Standard actions act on the active window; the editing ones go to its web view. Without an
// active window, only Quit does anything. About is handled by on_activate, and None does nothing.
void run_standard(AppState& s, MenuItem::Standard which) {
  WindowEntry* e = active_entry(s);
  auto edit = [&](const char* command) {
    if (e) webkit_web_view_execute_editing_command(e->view, command);
  };
  switch (which) {
    case MenuItem::Standard::Quit:
      g_application_quit(G_APPLICATION(s.app.get()));
      break;
    case MenuItem::Standard::CloseWindow:
      if (e) gtk_window_close(e->window);
      break;
    case MenuItem::Standard::Undo: edit(WEBKIT_EDITING_COMMAND_UNDO); break;
    case MenuItem::Standard::Redo: edit(WEBKIT_EDITING_COMMAND_REDO); break;
    case MenuItem::Standard::Cut: edit(WEBKIT_EDITING_COMMAND_CUT); break;
    case MenuItem::Standard::Copy: edit(WEBKIT_EDITING_COMMAND_COPY); break;
    case MenuItem::Standard::Paste: edit(WEBKIT_EDITING_COMMAND_PASTE); break;
    case MenuItem::Standard::SelectAll: edit(WEBKIT_EDITING_COMMAND_SELECT_ALL); break;
    case MenuItem::Standard::FullScreen:
      // Toggles on the GDK fullscreen flag. A window not yet realized has no GdkWindow and goes
      // fullscreen.
      if (e) {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(e->window));
        if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN))
          gtk_window_unfullscreen(e->window);
        else
          gtk_window_fullscreen(e->window);
      }
      break;
    case MenuItem::Standard::Minimize:
      if (e) gtk_window_iconify(e->window);
      break;
    case MenuItem::Standard::Maximize:
      if (e) {
        if (gtk_window_is_maximized(e->window))
          gtk_window_unmaximize(e->window);
        else
          gtk_window_maximize(e->window);
      }
      break;
    case MenuItem::Standard::About:
    case MenuItem::Standard::None:
      break;
  }
}

// Owned by the activate connection and freed by its destroy notify. It holds a copy of the item,
// so the caller's Menu need not outlive set_menu.
struct ActionCtx {
  AppState* s;
  MenuItem item;
};

// About is checked first, whether by kind or as a standard item, so a Standard About shows the
// dialog instead of reaching run_standard. Other items forward the string parameter, the item id,
// to menu_handler. Every exception is swallowed so none crosses into GLib.
void on_activate(GSimpleAction*, GVariant* parameter, gpointer data) {
  auto* c = static_cast<ActionCtx*>(data);
  AppState& s = *c->s;
  try {
    if (c->item.kind == MenuItem::Kind::About || c->item.standard == MenuItem::Standard::About) {
      show_about(s, c->item.about);
    } else if (c->item.kind == MenuItem::Kind::Standard) {
      run_standard(s, c->item.standard);
    } else if (parameter && s.menu_handler) {
      s.menu_handler(AppHandle(s.self.lock()), g_variant_get_string(parameter, nullptr));
    }
  } catch (...) {
  }
}

// Any action already under this name is removed first, so calling set_menu again drops the earlier
// action and its context. The map keeps the new action, and the local reference is released.
void add_action(AppState& s, const std::string& name, const GVariantType* param, const MenuItem& item) {
  GActionMap* map = G_ACTION_MAP(s.app.get());
  g_action_map_remove_action(map, name.c_str());
  GSimpleAction* action = g_simple_action_new(name.c_str(), param);
  g_signal_connect_data(action, "activate", G_CALLBACK(on_activate), new ActionCtx{&s, item},
                        [](gpointer p, GClosure*) { delete static_cast<ActionCtx*>(p); }, GConnectFlags(0));
  g_action_map_add_action(map, G_ACTION(action));
  g_object_unref(action);
}

}  // namespace
}  // namespace detail

// Rebuilds the whole menu bar, on the main thread only. Each submenu is a run of sections split at
// separators. An error returns midway: actions added so far remain, but the bar is not replaced.
Status AppHandle::set_menu(const Menu& menu) const {
  if (!state_ || !state_->on_main_thread() || !state_->app) return Status::failure("menu fuori dal thread principale");
  auto& s = *state_;
  GRef<GMenu> bar = GRef<GMenu>::adopt(g_menu_new());
  // Numbers About actions in order across the whole menu. A standard About becomes about-0 and a
  // later About item about-1, so each keeps its own info.
  int about_count = 0;
  bool have_commands = false;
  for (const auto& sub : menu.submenus) {
    GRef<GMenu> submenu = GRef<GMenu>::adopt(g_menu_new());
    GRef<GMenu> section = GRef<GMenu>::adopt(g_menu_new());
    // section gathers items until a separator or the end of the submenu.
    for (const auto& item : sub.items) {
      switch (item.kind) {
        case MenuItem::Kind::Separator:
          // A separator closes the current section and starts a new one; GTK draws the split
          // between sections.
          g_menu_append_section(submenu.get(), nullptr, G_MENU_MODEL(section.get()));
          section = GRef<GMenu>::adopt(g_menu_new());
          break;
        case MenuItem::Kind::Standard: {
          const auto* entry = detail::standard_for(item.standard);
          if (!entry) return Status::failure("voce di menu standard sconosciuta");
          std::string action = entry->action;
          // Only About gets a numbered name. Other standard items reuse the table's action name,
          // so two identical items share one action.
          if (item.standard == MenuItem::Standard::About) action += "-" + std::to_string(about_count++);
          detail::add_action(s, action, nullptr, item);
          const std::string detailed = "app." + action;
          // The visible label comes from the table; item.text is ignored for standard items.
          g_menu_append(section.get(), entry->label, detailed.c_str());
          if (entry->accel) {
            const gchar* accels[] = {entry->accel, nullptr};
            gtk_application_set_accels_for_action(s.app.get(), detailed.c_str(), accels);
          }
          break;
        }
        case MenuItem::Kind::About: {
          const std::string action = "about-" + std::to_string(about_count++);
          detail::add_action(s, action, nullptr, item);
          g_menu_append(section.get(), item.text.c_str(), ("app." + action).c_str());
          break;
        }
        case MenuItem::Kind::Command: {
          if (item.id.empty()) return Status::failure("voce di menu senza id: " + item.text);
          // All command items share one "menu-item" action with a string parameter. Only the first
          // item's context is stored, which is enough because on_activate reads the id from the
          // parameter.
          if (!have_commands) {
            detail::add_action(s, "menu-item", G_VARIANT_TYPE_STRING, item);
            have_commands = true;
          }
          GRef<GMenuItem> mi = GRef<GMenuItem>::adopt(g_menu_item_new(item.text.c_str(), nullptr));
          // The target is the item id, so activating this entry passes the id to menu_handler.
          g_menu_item_set_action_and_target_value(mi.get(), "app.menu-item", g_variant_new_string(item.id.c_str()));
          g_menu_item_set_attribute(mi.get(), "id", "s", item.id.c_str());
          if (!item.accelerator.empty()) {
            const std::string accel = detail::gtk_accel(item.accelerator);
            // An unreadable accelerator aborts the whole set_menu call.
            if (accel.empty()) return Status::failure("scorciatoia non valida: " + item.accelerator);
            g_menu_item_set_attribute(mi.get(), "accel", "s", accel.c_str());
            // The shortcut is bound to the detailed name with its target, such as
            // app.menu-item('save') for id "save", so each shortcut fires its own id.
            gchar* detailed = g_action_print_detailed_name("app.menu-item", g_variant_new_string(item.id.c_str()));
            const gchar* accels[] = {accel.c_str(), nullptr};
            gtk_application_set_accels_for_action(s.app.get(), detailed, accels);
            g_free(detailed);
          }
          g_menu_append_item(section.get(), mi.get());
          break;
        }
      }
    }
    // Appends the last section after the loop, keeping items that follow the final separator, or
    // all items when there is no separator.
    g_menu_append_section(submenu.get(), nullptr, G_MENU_MODEL(section.get()));
    g_menu_append_submenu(bar.get(), sub.title.c_str(), G_MENU_MODEL(submenu.get()));
  }
  // build() reads this model when it creates a window's header bar, so windows built after this
  // call show the menu.
  gtk_application_set_menubar(s.app.get(), G_MENU_MODEL(bar.get()));
  return {};
}

}  // namespace shell
