/*
 * Serves the zt_notify command: handle_command filters by name, parse_notify_args pulls title and
 * body from the JSON argument text, and the notification is handed to the shell, whose result is
 * dropped.
 */
#include "notify.h"

#include <nlohmann/json.hpp>

namespace zentrova {

shell::Result<Notification> parse_notify_args(const std::string& args_json) {
  // With exceptions off, malformed JSON yields a discarded value, which is not an object, so it is
  // reported as a missing title.
  const auto args = nlohmann::json::parse(args_json, nullptr, /*allow_exceptions=*/false);
  auto field = [&](const char* name) -> std::optional<std::string> {
    if (!args.is_object()) return std::nullopt;
    auto it = args.find(name);
    if (it == args.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto title = field("title");
  if (!title) return shell::Status::failure("argomento `title` mancante o non di tipo stringa");
  auto body = field("body");
  if (!body) return shell::Status::failure("argomento `body` mancante o non di tipo stringa");
  return Notification{std::move(*title), std::move(*body)};
}

std::optional<shell::CommandReply> handle_command(const shell::AppHandle& app,
                                                  const shell::Invocation& call) {
  if (call.command != cmd_notify) return std::nullopt;
  auto n = parse_notify_args(call.args);
  if (!n) return shell::CommandReply{false, n.error()};
  // Delivery happens in the background; its failures are not the page's concern.
  app.notify(n.value().title, n.value().body).drop();
  // The success reply carries the JSON text null.
  return shell::CommandReply{true, "null"};
}

}  // namespace zentrova
