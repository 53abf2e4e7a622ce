// The embedded pages, built into the executable from dist/.
#pragma once

#include <optional>
#include <string_view>

namespace zentrova {

// Looks a page up by its key ("/splash.html", "/offline.html"); exact and case-sensitive.
std::optional<std::string_view> embedded_page(std::string_view path);

}  // namespace zentrova
