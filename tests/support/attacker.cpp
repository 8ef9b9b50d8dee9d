/*
 * Runs commands as the unprivileged nobody user by putting setpriv with nobody's uid and gid and
 * an empty group list in front of them, and starts them with fork and execvp, stdin on /dev/null.
 * RunAsNobody waits for a one-off command. The class keeps a perl loop running in a folder and
 * reads its stdout through a pipe. Stop sends SIGTERM, reads the round count that the script's
 * handler prints, and reaps the child; the destructor calls it.
 */
#include "support/attacker.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace vellamor::testing {
namespace {

// Splits PATH at each ':' and tests dir + "/" + program for execute permission; an unset PATH
// falls back to "/usr/bin:/bin".
bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t pos = 0;
  // `<=` lets the piece after the last colon be tested. For "/a:/b" (size 5): pos 0 gives "/a",
  // pos 3 gives "/b", then pos becomes 6 and the loop ends.
  while (pos <= dirs.size()) {
    std::size_t end = dirs.find(':', pos);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(pos, end - pos) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    pos = end + 1;
  }
  return false;
}

// setpriv's arguments for nobody, followed by argv.
std::vector<std::string> AsNobody(const std::vector<std::string>& argv) {
  std::vector<std::string> all = {"setpriv", "--reuid=" + std::to_string(kNobody),
                                  "--regid=" + std::to_string(kNoGroup), "--clear-groups"};
  all.insert(all.end(), argv.begin(), argv.end());
  return all;
}

// Starts argv with stdin from /dev/null and stdout to outFd (when >= 0) in cwd.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& cwd, int outFd) {
  // The pointers point into argv's strings, so argv must outlive the execvp call in the child.
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // Exit 126 marks a failed chdir and 127 a failed exec, so RunAsNobody sees them as ordinary
  // statuses.
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
  const int in = open("/dev/null", O_RDONLY);
  dup2(in, 0);
  // dup2 does not copy O_CLOEXEC, so only fd 1 keeps the pipe's write end across exec.
  if (outFd >= 0) dup2(outFd, 1);
  execvp(args[0], args.data());
  _exit(127);
}

} // namespace

bool AttackerPossible() {
  // Root is needed so that setpriv may change the uid.
  return geteuid() == 0 && OnPath("setpriv") && OnPath("perl");
}

int RunAsNobody(const std::vector<std::string>& argv) {
  const pid_t pid = Spawn(AsNobody(argv), {}, -1);
  if (pid < 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool NobodyCanWrite(const std::string& folder) {
  return RunAsNobody({"test", "-w", folder}) == 0;
}

Attacker::~Attacker() {
  Stop();
}

bool Attacker::Start(const std::string& cwd, const std::string& setup, const std::string& loop) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  const std::string script = "$| = 1; my $n = 0; $SIG{TERM} = sub { print \"$n\\n\"; exit 0 }; " +
                             setup + "; " + loop + "; $n++; print \"ready\\n\"; while (1) { " +
                             loop + "; $n++ }";
  pid_ = Spawn(AsNobody({"perl", "-e", script}), cwd, fds[1]);
  // Closing the parent's write end lets reads reach end of file once perl exits.
  close(fds[1]);
  out_ = fds[0];
  if (pid_ < 0) return false;
  // The script says so once its first round is done, so even on a loaded machine the loop has
  // made a round before the program under attack starts.
  std::string line;
  char c = 0;
  // End of file, for example after exec fails, leaves a line other than "ready".
  while (read(out_, &c, 1) == 1 && c != '\n')
    line += c;
  if (line == "ready") return true;
  Stop();
  return false;
}

long Attacker::Stop() {
  // Also makes a second call, as from the destructor after Stop, return -1.
  if (pid_ < 0) return -1;
  kill(pid_, SIGTERM);
  std::string text;
  char buffer[64];
  for (ssize_t n; (n = read(out_, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  close(out_);
  pid_ = -1;
  out_ = -1;
  // strtol reads the leading digits, for example 42 from "42\n"; empty text means perl printed
  // nothing.
  return text.empty() ? -1 : std::strtol(text.c_str(), nullptr, 10);
}

} // namespace vellamor::testing
