// Another local user for tests run as root: a perl loop run as nobody (through setpriv) that
// changes a shared folder while the program works in it, and one-off commands as nobody.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vellamor::testing {

inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNoGroup = 65534;

// Whether attacks can run here: root, with setpriv and perl at hand.
bool AttackerPossible();

// Runs argv as nobody and waits; its exit status (-1 when it could not run).
int RunAsNobody(const std::vector<std::string>& argv);
// Whether nobody can write in folder (the folders above it let them through).
bool NobodyCanWrite(const std::string& folder);

// A perl script run as nobody in a folder until it is stopped. The script's setup runs first;
// its loop body then repeats, counting its rounds.
class Attacker {
public:
  Attacker() = default;
  ~Attacker();
  Attacker(const Attacker&) = delete;
  Attacker& operator=(const Attacker&) = delete;

  // Starts perl in folder cwd; returns once setup has run and the loop has made its first round
  // (false when it could not start).
  bool Start(const std::string& cwd, const std::string& setup, const std::string& loop);
  // Stops the loop and answers how many rounds it made (-1 when it was not running).
  long Stop();

private:
  pid_t pid_ = -1;
  int out_ = -1;
};

} // namespace vellamor::testing
