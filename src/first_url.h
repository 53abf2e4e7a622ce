// The main window's first page, chosen from the probe's answer.
#pragma once

#include <string>

#include "probe.h"
#include "shell.h"

namespace zentrova {

inline constexpr const char* offline_page = "offline.html";

// Reachable: the dashboard URL, which must parse as an absolute URL (else an error whose
// text begins "URL valido"). Unreachable: the embedded offline page.
shell::Result<shell::Content> first_url(Reachability answer, const std::string& dashboard_url);

}  // namespace zentrova
