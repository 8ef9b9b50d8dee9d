// A strict JSON reader (RFC 8259) for the result files vellamor-cli writes, which carry file
// names that are not valid UTF-8 as "\udcXX" escapes: such a lone escape reads back as the byte
// XX, as Python's "surrogateescape" does. Numbers keep their text, so 64-bit values read exactly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellamor::cli {

struct JsonValue {
  enum class Type { Null, Bool, Number, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  std::string text; // a string's bytes, or a number as written
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;

  bool IsNull() const { return type == Type::Null; }
  // The member named key of an object; nullptr when absent (or not an object).
  const JsonValue* Find(std::string_view key) const;
  // A number that is a whole number in range; false otherwise.
  bool AsInt64(std::int64_t& out) const;
  bool AsUint64(std::uint64_t& out) const;
};

// Parses the whole of text; false with a message (and the byte offset) in error.
bool ParseJson(std::string_view text, JsonValue& value, std::string& error);

} // namespace vellamor::cli
