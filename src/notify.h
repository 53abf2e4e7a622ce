// The native command "zt_notify": a page asks for a desktop notification.
#pragma once

#include <optional>
#include <string>

#include "shell.h"

namespace zentrova {

inline constexpr const char* cmd_notify = "zt_notify";

struct Notification {
  std::string title;
  std::string body;
};

// Reads the argument record: `title` first, then `body`; each must be a string (missing,
// null or another type is an error naming the field). Other fields are ignored; nothing
// is trimmed.
shell::Result<Notification> parse_notify_args(const std::string& args_json);

// The program's command handler: answers "zt_notify" and leaves every other name to the
// shell, which refuses it.
std::optional<shell::CommandReply> handle_command(const shell::AppHandle& app,
                                                  const shell::Invocation& call);

}  // namespace zentrova
