/*
 * Keeps at most one preview window, found by its label: open_preview reuses it or builds it with
 * the shared download handler, and download_preview hands its current URL to the storage download.
 */
#include "preview.h"

#include "downloads.h"
#include "storage_download.h"
#include "url.h"

namespace zentrova {

void open_preview(const shell::AppHandle& app, const std::string& url) {
  if (auto preview = app.window(label_preview)) {
    preview->navigate(url).drop();
    // A minimised or hidden preview is navigated but not brought forward.
    if (!preview->is_minimized() && preview->is_visible()) preview->focus().drop();
    return;
  }
  shell::WindowBuilder(app, label_preview, shell::Content::url(url))
      .title(preview_title)
      .inner_size(1000, 820)
      .min_inner_size(600, 500)
      .background({255, 255, 255, 255})
      .on_download(download_handler(app))
      .build()
      .drop();
}

void download_preview(const shell::AppHandle& app) {
  auto preview = app.window(label_preview);
  if (!preview) return;
  auto url = preview->url();
  // An unreadable or unparsable current URL starts nothing.
  if (!url || !shell::parse_url(*url)) return;
  start_storage_download(app, *url);
}

}  // namespace zentrova
