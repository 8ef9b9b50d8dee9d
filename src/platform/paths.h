// Path rules of the Linux platform: the delimiter, the length limits and the one place
// where paths are compared (exactly, since Linux file systems are case-sensitive).
#pragma once

#include <string>
#include <string_view>

namespace vellamor {

inline constexpr char kPathDelim = '/';
inline constexpr std::string_view kPathDelimStr = "/";
// The platform's path limit (PATH_MAX); the walk's limits on a folder and on folder + name are
// taken from it (search/filesearch.h).
inline constexpr std::size_t kMaxPath = 4096;

// The key under which a path is compared or looked up. Exact on Linux; a Windows build would
// upper-case here.
std::string PathKey(std::string_view path);
// True when a and b name the same path under PathKey.
bool PathsEqual(std::string_view a, std::string_view b);
// True when prefix is a beginning of path under PathKey (no folder-boundary check: callers pass
// folders that end in the delimiter).
bool PathHasPrefix(std::string_view path, std::string_view prefix);
// path with a trailing delimiter added when it has none (empty stays empty).
std::string WithTrailingDelim(std::string_view path);
// The part after the last delimiter.
std::string_view FileNamePart(std::string_view path);
// The part up to and including the last delimiter (empty when there is none).
std::string_view FolderPart(std::string_view path);
// The extension with its dot ("" when the name has none); the dot of a leading-dot name counts.
std::string_view ExtensionPart(std::string_view path);
// path with its extension replaced by ext (ext includes the dot).
std::string ChangeExtension(std::string_view path, std::string_view ext);

} // namespace vellamor
