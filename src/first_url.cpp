/*
 * Picks the main window's first content, testing reachability before the URL, so an offline start
 * never fails on a malformed dashboard URL.
 */
#include "first_url.h"

#include "url.h"

namespace zentrova {

shell::Result<shell::Content> first_url(Reachability answer, const std::string& dashboard_url) {
  if (answer == Reachability::Unreachable) return shell::Content::embedded(offline_page);
  if (!shell::parse_url(dashboard_url))
    return shell::Status::failure("URL valido richiesto, ricevuto: " + dashboard_url);
  return shell::Content::url(dashboard_url);
}

}  // namespace zentrova
