// The script injected into every page of the main window, built into the executable.
#pragma once

#include <string_view>

namespace zentrova {

std::string_view page_script();

}  // namespace zentrova
