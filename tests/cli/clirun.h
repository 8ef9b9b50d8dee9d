// Running the built vellamor-cli for a test: arguments, a child without a controlling terminal,
// a preparation step in the child before the program starts, and its exit status and output.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/tempdir.h"

namespace vellamor {

inline const std::string kCli = std::string(VELLAMOR_BINARY_DIR) + "/bin/vellamor-cli";
// The child's exit status when its preparation (beforeExec) was not permitted.
constexpr int kNotPermitted = 77;

struct CliRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

struct RunSpec {
  std::vector<std::string> args;
  // Runs the child in a new session, so that it has no controlling terminal.
  bool newSession = true;
  // Runs in the child before the program starts (its output already redirected); false ends
  // the child with kNotPermitted.
  std::function<bool()> beforeExec;
  // XDG_CACHE_HOME of the program: "" = a fresh folder that goes away with the run, so that no
  // test reads or fills the cache of the user running the tests.
  std::string cacheHome;
  // Sends SIGINT this long after the start (0: never).
  std::chrono::milliseconds interruptAfter{0};
};

inline std::string ReadAll(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return text;
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

inline int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

inline std::vector<char*> Argv(std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(kCli.c_str()));
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

inline CliRun RunCli(RunSpec spec) {
  testing::TempDir io;
  const std::string outPath = io.Path("out");
  const std::string errPath = io.Path("err");
  std::vector<char*> argv = Argv(spec.args);
  const std::string cacheHome = spec.cacheHome.empty() ? io.Path("cache") : spec.cacheHome;
  const pid_t pid = fork();
  if (pid == 0) {
    if (spec.newSession) setsid();
    // The output files are opened first, so that a preparation that drops privileges still
    // writes into them.
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    setenv("XDG_CACHE_HOME", cacheHome.c_str(), 1);
    if (spec.beforeExec && !spec.beforeExec()) _exit(kNotPermitted);
    execv(kCli.c_str(), argv.data());
    _exit(127);
  }
  CliRun run;
  if (pid < 0) return run;
  if (spec.interruptAfter.count() > 0) {
    std::this_thread::sleep_for(spec.interruptAfter);
    kill(pid, SIGINT);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.exitCode = ExitCodeOf(status);
  run.out = ReadAll(outPath);
  run.err = ReadAll(errPath);
  return run;
}

inline CliRun RunCli(std::vector<std::string> args) {
  RunSpec spec;
  spec.args = std::move(args);
  return RunCli(std::move(spec));
}

} // namespace vellamor
