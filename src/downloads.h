// The download handler of the main and preview windows: files the web view downloads
// itself go to the downloads folder and are revealed when they have arrived.
#pragma once

#include "shell.h"

namespace zentrova {

// Requested: the destination becomes the downloads folder joined with the chosen name
// (left as proposed without a home folder). Finished with a path: revealed. Never cancels.
shell::DownloadHandler download_handler(const shell::AppHandle& app);

}  // namespace zentrova
