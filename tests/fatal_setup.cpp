// Builds the real application with a setup hook that creates the main window twice, so
// the second build fails and the hook returns that error.
#include <cstdio>

#include "settings.h"
#include "windows.h"

int main(int argc, char** argv) {
  shell::AppBuilder builder;
  builder.setup([](const shell::AppHandle& app) -> shell::Status {
    auto first = zentrova::create_main(app, shell::Content::embedded("offline.html"), {});
    if (!first) return first.status();
    auto second = zentrova::create_main(app, shell::Content::embedded("offline.html"), {});
    return second.status();
  });
  auto config = zentrova::shell_config(zentrova::settings());
  config.identifier += ".fataltest";
  auto app = builder.build(config, argc, argv);
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().c_str());
    return 2;
  }
  app.value().run();
}
