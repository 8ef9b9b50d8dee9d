/*
 * Makes a unique folder under TMPDIR (or /tmp) with mkdtemp and keeps its path with a trailing
 * "/", so Path only appends. The file writers create any missing parent folders. The destructor
 * calls RemoveTree, which gives the owner access to everything inside before removing. ScopedEnv
 * saves one environment variable and restores it.
 */
#include "support/tempdir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace vellamor::testing {

namespace fs = std::filesystem;

namespace {

std::string BaseTemp() {
  const char* t = std::getenv("TMPDIR");
  // An empty TMPDIR also falls back to /tmp, so base is never empty before back().
  std::string base = (t != nullptr && *t != '\0') ? t : "/tmp";
  if (base.back() != '/') base += '/';
  return base;
}

} // namespace

TempDir::TempDir() {
  std::string pattern = BaseTemp() + "vellamor-test-XXXXXX";
  // When this throws, the destructor does not run and nothing is removed.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern + "/";
}

TempDir::~TempDir() {
  RemoveTree(path_);
}

std::string TempDir::Path(std::string_view relative) const {
  return path_ + std::string(relative);
}

std::string TempDir::WriteFile(std::string_view relative, std::string_view bytes) const {
  std::string full = Path(relative);
  fs::path parent = fs::path(full).parent_path();
  std::error_code ec;
  // Errors are ignored here; a missing folder makes the stream check below fail.
  fs::create_directories(parent, ec);
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + full);
  return full;
}

std::string TempDir::WriteFileOfSize(std::string_view relative, std::size_t size,
                                     unsigned seed) const {
  std::string bytes(size, '\0');
  // Scrambles the seed, then steps a linear congruential generator; each byte takes the low 8 bits
  // of x >> 16, so the same seed gives the same bytes.
  unsigned x = seed * 2654435761u + 12345u;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    bytes[i] = static_cast<char>(x >> 16);
  }
  return WriteFile(relative, bytes);
}

std::string TempDir::MakeDir(std::string_view relative) const {
  std::string full = Path(relative);
  std::error_code ec;
  // Errors are ignored, so the returned path may not exist.
  fs::create_directories(full, ec);
  if (full.back() != '/') full += '/';
  return full;
}

void RemoveTree(const std::string& path) {
  std::error_code ec;
  // Open every folder up first (owner rwx), so nothing inside stays unremovable.
  chmod(path.c_str(), 0700);
  for (auto it = fs::recursive_directory_iterator(
           path, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const auto& entry = *it;
    std::error_code lec;
    // Links are skipped so chmod never follows them to targets outside the tree.
    if (entry.is_symlink(lec)) continue;
    if (entry.is_directory(lec)) {
      chmod(entry.path().c_str(), 0700);
    } else {
      chmod(entry.path().c_str(), 0600);
    }
  }
  // A second pass catches folders that could only be listed after they were opened.
  for (int pass = 0; pass < 2; ++pass) {
    ec.clear();
    fs::remove_all(path, ec);
    if (!ec) return;
    for (auto it = fs::recursive_directory_iterator(path, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code lec;
      if (it->is_directory(lec) && !it->is_symlink(lec)) chmod(it->path().c_str(), 0700);
    }
  }
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // The old value is copied before setenv, which may change what getenv's pointer shows.
  const char* old = std::getenv(name);
  had_ = old != nullptr;
  if (had_) old_ = old;
  if (value == nullptr) {
    unsetenv(name);
  } else {
    setenv(name, value, 1);
  }
}

ScopedEnv::~ScopedEnv() {
  if (had_) {
    setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // An unreadable file leaves the stream failed, which yields an empty string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool EntryExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

} // namespace vellamor::testing
