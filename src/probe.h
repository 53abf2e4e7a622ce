// One-shot reachability probe of the hosted service.
#pragma once

#include <chrono>
#include <string>

namespace zentrova {

enum class Reachability { Reachable, Unreachable };

inline constexpr std::chrono::milliseconds probe_timeout{2500};

// Resolves host:port with the system resolver, connects to the first address only,
// closes the connection at once. Names under ".localhost" resolve as "localhost".
Reachability probe(const std::string& host, int port,
                   std::chrono::milliseconds timeout = probe_timeout);

}  // namespace zentrova
