/*
 * Path helpers that compare exactly and split strings at the last "/"; none of them touches the
 * file system.
 */
#include "platform/paths.h"

namespace vellamor {

std::string PathKey(std::string_view path) {
  return std::string(path);
}

bool PathsEqual(std::string_view a, std::string_view b) {
  return a == b;
}

bool PathHasPrefix(std::string_view path, std::string_view prefix) {
  // substr clamps to the path's length, so a prefix longer than path compares unequal.
  return path.substr(0, prefix.size()) == prefix;
}

std::string WithTrailingDelim(std::string_view path) {
  std::string result(path);
  if (!result.empty() && result.back() != kPathDelim) result += kPathDelim;
  return result;
}

std::string_view FileNamePart(std::string_view path) {
  auto pos = path.rfind(kPathDelim);
  return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

std::string_view FolderPart(std::string_view path) {
  auto pos = path.rfind(kPathDelim);
  // The folder part keeps its delimiter, so FolderPart followed by FileNamePart rebuilds the path.
  return pos == std::string_view::npos ? std::string_view() : path.substr(0, pos + 1);
}

std::string_view ExtensionPart(std::string_view path) {
  auto name = FileNamePart(path);
  auto pos = name.rfind('.');
  // The dot is searched for only in the name, so "/a.b/c" has no extension.
  return pos == std::string_view::npos ? std::string_view() : name.substr(pos);
}

std::string ChangeExtension(std::string_view path, std::string_view ext) {
  auto name = FileNamePart(path);
  auto dot = name.rfind('.');
  // keep is the index of the name's dot within the whole path; without a dot, ext is appended.
  // "/x/a.txt" and "/x/a", each with ".md", both give "/x/a.md".
  auto keep = dot == std::string_view::npos ? path.size() : path.size() - name.size() + dot;
  return std::string(path.substr(0, keep)) + std::string(ext);
}

} // namespace vellamor
