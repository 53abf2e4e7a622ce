/*
 * Builds the download callback shared by the main and preview windows: a requested download is
 * redirected into the downloads folder under a derived name, and a finished one is revealed.
 */
#include "downloads.h"

#include "names.h"

namespace zentrova {

shell::DownloadHandler download_handler(const shell::AppHandle& app) {
  return [app](shell::DownloadEvent& ev) {
    switch (ev.kind) {
      case shell::DownloadEvent::Kind::Requested:
        if (auto folder = shell::downloads_folder())
          ev.destination = shell::join_path(*folder, web_download_name(ev.destination, ev.url));
        break;
      case shell::DownloadEvent::Kind::Finished:
        if (ev.destination) app.reveal(*ev.destination).drop();
        break;
      case shell::DownloadEvent::Kind::Failed:
        break;
    }
    return true;
  };
}

}  // namespace zentrova
