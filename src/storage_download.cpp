/*
 * Downloads a stored file with libcurl into the downloads folder. The target file is created only
 * when the first body bytes of an answer below 400 arrive, or after an empty good answer.
 * start_storage_download picks the name and runs fetch_to_downloads on a detached thread.
 * fetch_to_downloads drives one easy handle whose write callback, on_body, shares a Transfer with
 * it for the file, the error text and the handle. A saved file is revealed; any failure sends the
 * URL to the browser.
 */
#include "storage_download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "ca_bundle.h"
#include "names.h"
#include "settings.h"
#include "url.h"

namespace zentrova {
namespace {

constexpr long connect_timeout_s = 30;
constexpr long max_redirects = 5;
constexpr long buffer_size = 8192;

// Reaches on_body through CURLOPT_WRITEDATA; error keeps the first specific reason, and curl's own
// text fills it only when it is still empty.
struct Transfer {
  std::string folder, name;
  std::optional<CreatedFile> file;
  std::string error;
  CURL* curl = nullptr;
};

// Loops over partial writes and retries on EINTR; a zero-byte write counts as failure, which also
// keeps the loop from spinning.
bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The file is created with the first bytes of a final answer below 400.
bool open_target(Transfer& t) {
  // Called for every body chunk and once more after the transfer, so once the file exists it just
  // answers true.
  if (t.file) return true;
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400) {
    t.error = "stato HTTP " + std::to_string(status);
    return false;
  }
  // Exclusive creation: an existing file of the chosen name is never overwritten.
  t.file = create_unique(t.folder, t.name);
  if (!t.file) {
    t.error = "impossibile creare il file in " + t.folder;
    return false;
  }
  return true;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  // Returning fewer bytes than received makes curl abort with CURLE_WRITE_ERROR, and t.error
  // already holds the real reason.
  if (!open_target(t)) return 0;
  if (!write_all(t.file->fd, data, bytes)) {
    t.error = std::string("scrittura non riuscita: ") + std::strerror(errno);
    return 0;
  }
  return bytes;
}

void curl_init_once() {
  static std::once_flag once;
  // Several download threads can get here at once; call_once runs the global init a single time.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::optional<CreatedFile> create_unique(const std::string& folder, const std::string& name) {
  // n runs from 0 to 999: the plain name first, then numbers 1 to 999 by the last-dot rule, 1000
  // tries in all.
  for (unsigned n = 0; n <= max_numbered; ++n) {
    const std::string path = shell::join_path(folder, n == 0 ? name : numbered_last_dot(name, n));
    // O_CREAT with O_EXCL fails with EEXIST for any existing entry, a dangling symlink included,
    // and O_NOFOLLOW refuses links; 0666 is narrowed by the umask.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) return CreatedFile{fd, path};
    // Any other error, such as a missing folder, ends the search at the first try.
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

shell::Result<std::string> fetch_to_downloads(const std::string& url, const std::string& name,
                                              const std::string& folder) {
  curl_init_once();
  // curl_easy_init returns null when it cannot make a handle, checked next.
  Transfer t{folder, name, std::nullopt, "", curl_easy_init()};
  if (!t.curl) return shell::Status::failure("client HTTP non disponibile");
  const Settings& s = settings();
  const auto parsed = shell::parse_url(url);
  // The dev certificate joins the built-in authorities for the dev hosts only.
  std::string with_dev;
  std::string_view cas = ca_bundle();
  if (parsed && trusts_dev_certificate(s, parsed->host)) {
    ((with_dev = cas) += "\n") += dev_certificate_pem();
    cas = with_dev;
  }
  // With CURL_BLOB_NOCOPY curl reads cas in place, so the bundle or with_dev must stay alive until
  // the handle is cleaned up.
  curl_blob blob{const_cast<char*>(cas.data()), cas.size(), CURL_BLOB_NOCOPY};

  curl_easy_setopt(t.curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(t.curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(t.curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(t.curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(t.curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(t.curl, CURLOPT_MAXREDIRS, max_redirects);
  curl_easy_setopt(t.curl, CURLOPT_CONNECTTIMEOUT, connect_timeout_s);
  curl_easy_setopt(t.curl, CURLOPT_ACCEPT_ENCODING, "gzip");
  // An empty proxy string turns proxies off, including those named in environment variables.
  curl_easy_setopt(t.curl, CURLOPT_PROXY, "");
  curl_easy_setopt(t.curl, CURLOPT_USERAGENT, (std::string(product_name) + "/" + version).c_str());
  curl_easy_setopt(t.curl, CURLOPT_CAINFO_BLOB, &blob);
  // Clearing the CA path leaves the blob as the only source of authorities.
  curl_easy_setopt(t.curl, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(t.curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(t.curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(t.curl, CURLOPT_BUFFERSIZE, buffer_size);
  // Keeps curl from using signals, which matters on this non-main thread.
  curl_easy_setopt(t.curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(t.curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(t.curl, CURLOPT_WRITEDATA, &t);

  CURLcode rc = curl_easy_perform(t.curl);
  // An empty body of a good answer still makes a file.
  if (rc == CURLE_OK && !open_target(t)) rc = CURLE_WRITE_ERROR;
  // on_body's specific reason wins over curl's generic text.
  if (rc != CURLE_OK && t.error.empty()) t.error = curl_easy_strerror(rc);
  curl_easy_cleanup(t.curl);
  bool closed = true;
  if (t.file) closed = ::close(t.file->fd) == 0;
  // A transfer error outranks a close error.
  if (rc != CURLE_OK) return shell::Status::failure(t.error);
  if (!closed) return shell::Status::failure("chiusura del file non riuscita");
  return t.file->path;
}

void start_storage_download(const shell::AppHandle& app, const std::string& url) {
  auto parsed = shell::parse_url(url);
  // The name is chosen on the calling thread; a URL that does not parse gets fallback_name.
  std::string name = parsed ? storage_file_name(*parsed) : std::string(fallback_name);
  try {
    std::thread([app, url, name] {
      const auto folder = shell::downloads_folder();
      if (!folder) return;  // no home folder: nothing at all
      auto saved = fetch_to_downloads(url, name, *folder);
      // Every failure of the fetch, HTTP errors included, hands the URL to the browser instead.
      if (saved)
        app.reveal(saved.value()).drop();
      else
        app.open_external(url).drop();
    }).detach();
  } catch (const std::system_error&) {
    // No thread: the link goes to the browser instead.
    app.open_external(url).drop();
  }
}

}  // namespace zentrova
