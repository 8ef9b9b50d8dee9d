// A fresh folder under the temporary folder for one test, with helpers to make fixture files;
// everything in it is removed when it goes away, also read-only files and locked folders.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vellamor::testing {

class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, ending in "/".
  const std::string& path() const { return path_; }
  // path() + relative.
  std::string Path(std::string_view relative) const;
  // Writes bytes to relative (making its folders); returns the full path.
  std::string WriteFile(std::string_view relative, std::string_view bytes) const;
  // A file of the given size filled with a repeating byte pattern seeded by seed.
  std::string WriteFileOfSize(std::string_view relative, std::size_t size, unsigned seed = 0) const;
  // Makes the folder relative (and its parents); returns its full path ending in "/".
  std::string MakeDir(std::string_view relative) const;

private:
  std::string path_;
};

// The bytes of a file ("" when it cannot be read), read without the program's own size rules.
std::string ReadFileBytes(const std::string& path);
// True when a directory entry stands at path (a dangling link counts; it is not followed).
bool EntryExists(const std::string& path);

// Removes a tree, first giving the owner access to every folder and file in it.
void RemoveTree(const std::string& path);

// Sets (or, for nullptr, unsets) an environment variable for the life of the object.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

} // namespace vellamor::testing
