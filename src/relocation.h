// Disk-image relocation: started from a mounted disk image or a translocated copy, the
// program offers to copy its bundle into /Applications, restarts from there and ejects
// the disk image.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::relocation {

inline constexpr std::string_view offer_script =
    R"(display dialog "Zentrova è in esecuzione direttamente dall'immagine disco (DMG).\n\nPer usarla tutti i giorni va copiata nella cartella Applicazioni: altrimenti il disco \"Zentrova\" resterà montato e l'app ripartirà dal DMG a ogni avvio.\n\nVuoi copiarla ora in Applicazioni?" with title "Zentrova" buttons {"Continua comunque", "Sposta in Applicazioni"} default button "Sposta in Applicazioni" with icon caution)";

inline constexpr std::string_view failure_script =
    R"(display dialog "Copia non riuscita.\n\nTrascina manualmente l'icona di Zentrova sulla cartella Applicazioni nella finestra del DMG, poi riapri l'app da lì." with title "Zentrova" buttons {"OK"} default button "OK" with icon stop)";

// Run as `sh -c restart_script sh DESTINATION VOLUME`: the two paths arrive as $1 and $2
// and never become part of the script's text.
inline constexpr std::string_view restart_script =
    R"(sleep 0.5; open "$1"; sleep 3; hdiutil detach "$2" >/dev/null 2>&1)";

// What to copy where, and which volume to eject afterwards.
struct Plan {
  std::string bundle;       // the running bundle, as found in the executable path
  std::string destination;  // /Applications/<bundle folder name>
  std::string volume;       // disk-image volume to eject

  bool operator==(const Plan&) const = default;
};

// Invalid UTF-8 sequences become U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Nothing when the executable neither lies on a disk image nor is translocated, or lies
// in no bundle.
std::optional<Plan> plan(const std::string& executable);

// "/Applications" joined with the bundle's folder name.
std::string destination_for(std::string_view bundle);

using Argv = std::vector<std::string>;

// Child processes, looked up on PATH.
class Runner {
 public:
  virtual ~Runner() = default;
  // Runs and waits; standard output, or nothing when the program cannot be run.
  // Standard error is read and dropped; the exit status is not looked at.
  virtual std::optional<std::string> output(const Argv& argv) = 0;
  // Runs with the program's own standard streams and waits; the exit status when the
  // child ended normally, nothing when it could not start, the wait failed or a signal
  // ended it.
  virtual std::optional<int> status(const Argv& argv) = 0;
  // Starts with the program's own standard streams, not waited for.
  virtual void launch(const Argv& argv) = 0;
};

// The real one, through posix_spawnp.
class SpawnRunner final : public Runner {
 public:
  std::optional<std::string> output(const Argv& argv) override;
  std::optional<int> status(const Argv& argv) override;
  void launch(const Argv& argv) override;
};

// File operations on the destination, under `root` ("" for the machine's own).
struct Files {
  std::string root;
  bool exists(const std::string& path) const;     // metadata readable, links followed
  void remove_all(const std::string& path) const;  // a link goes as a link; failures dropped
};

enum class Outcome { Continue, Restart };

// The whole check for the given executable path: Restart once the copy has landed and the
// restart script has been launched; Continue in every other case.
Outcome relocate(const std::string& executable, Runner& runner, const Files& files);

// The real path of the running executable.
std::optional<std::string> executable_path();

// First thing at start-up: returns, or ends the process with status 0 after arranging the
// restart from /Applications.
void check();

}  // namespace zentrova::relocation
