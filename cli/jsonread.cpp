/*
 * Reads JSON text into a JsonValue tree with a recursive-descent Parser that walks one byte offset
 * forward through a string_view. Value dispatches on the first byte to Object, Array, String,
 * Number or a literal, and containers recurse with depth plus one. The first failure stores its
 * message and unwinds every call as false, so Document can report it with the offset reached.
 * Numbers are kept as their text and converted only when AsInt64 or AsUint64 is called.
 */
#include "cli/jsonread.h"

#include <charconv>

#include "util/utf8.h"

namespace vellamor::cli {
namespace {

// Nesting deeper than this is refused rather than followed down the stack.
constexpr int kMaxDepth = 64;

// Parses a single document; text_ must outlive the parser, and pos_ only moves forward except when
// a surrogate pair is backed out.
class Parser {
public:
  explicit Parser(std::string_view text) : text_(text) {}

  bool Document(JsonValue& value, std::string& error) {
    SkipBlanks();
    // The top value is depth 0, and any value at depth 65 is refused; in [[1]] the 1 sits at depth
    // 2.
    if (!Value(value, 0)) {
      error = message_ + " at byte " + std::to_string(pos_);
      return false;
    }
    SkipBlanks();
    if (pos_ != text_.size()) {
      error = "unexpected text after the value at byte " + std::to_string(pos_);
      return false;
    }
    return true;
  }

private:
  // Keeps only the message; the caller adds the byte offset, which is wherever pos_ stopped,
  // possibly inside a token.
  bool Fail(const char* message) {
    message_ = message;
    return false;
  }
  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }
  bool Literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return Fail("unknown word");
    pos_ += word.size();
    return true;
  }

  // The type is set before the literal is checked, so a failed value may carry a type; the result
  // is discarded on failure anyway. For 'f' the boolean keeps its default false.
  bool Value(JsonValue& value, int depth) {
    if (depth > kMaxDepth) return Fail("nested too deeply");
    if (pos_ >= text_.size()) return Fail("unexpected end");
    switch (text_[pos_]) {
    case '{':
      return Object(value, depth);
    case '[':
      return Array(value, depth);
    case '"':
      value.type = JsonValue::Type::String;
      return String(value.text);
    case 't':
      value.type = JsonValue::Type::Bool;
      value.boolean = true;
      return Literal("true");
    case 'f':
      value.type = JsonValue::Type::Bool;
      return Literal("false");
    case 'n':
      value.type = JsonValue::Type::Null;
      return Literal("null");
    default:
      value.type = JsonValue::Type::Number;
      return Number(value.text);
    }
  }

  // Members stay in written order and duplicate names are all kept; Find returns the first of
  // them.
  bool Object(JsonValue& value, int depth) {
    value.type = JsonValue::Type::Object;
    ++pos_;
    SkipBlanks();
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      // A trailing comma, as in {"a":1,}, fails here because the next byte is '}', not a quote.
      SkipBlanks();
      std::string key;
      if (pos_ >= text_.size() || text_[pos_] != '"') return Fail("expected a member name");
      if (!String(key)) return false;
      SkipBlanks();
      if (pos_ >= text_.size() || text_[pos_] != ':') return Fail("expected ':'");
      ++pos_;
      SkipBlanks();
      value.members.emplace_back(std::move(key), JsonValue{});
      if (!Value(value.members.back().second, depth + 1)) return false;
      SkipBlanks();
      if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < text_.size() && text_[pos_] == '}') {
        ++pos_;
        return true;
      }
      return Fail("expected ',' or '}'");
    }
  }

  bool Array(JsonValue& value, int depth) {
    value.type = JsonValue::Type::Array;
    ++pos_;
    SkipBlanks();
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      SkipBlanks();
      value.items.emplace_back();
      if (!Value(value.items.back(), depth + 1)) return false;
      SkipBlanks();
      if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < text_.size() && text_[pos_] == ']') {
        ++pos_;
        return true;
      }
      return Fail("expected ',' or ']'");
    }
  }

  // Any byte that starts no other value lands here, so a stray letter fails with "expected a
  // value". A leading 0 takes no more digits: "012" stops after the 0, and the caller then fails
  // on the 1.
  bool Number(std::string& out) {
    const std::size_t start = pos_;
    auto digits = [this] {
      const std::size_t from = pos_;
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9')
        ++pos_;
      return pos_ > from;
    };
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '0') {
      ++pos_;
    } else if (!digits()) {
      return Fail("expected a value");
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (!digits()) return Fail("expected digits after '.'");
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (!digits()) return Fail("expected an exponent");
    }
    out.assign(text_.substr(start, pos_ - start));
    return true;
  }

  // Consumes exactly four hex digits in either case, most significant first: "00e9" gives 0xE9.
  bool Hex4(unsigned& code) {
    if (pos_ + 4 > text_.size()) return Fail("short \\u escape");
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      code <<= 4;
      if (c >= '0' && c <= '9')
        code |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        code |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        code |= static_cast<unsigned>(c - 'A' + 10);
      else
        return Fail("bad \\u escape");
    }
    return true;
  }

  // A \u escape (after the "\u"): a pair of surrogates is one character; a lone escape of
  // U+DC80..U+DCFF is a raw byte.
  bool Unicode(std::string& out) {
    unsigned code = 0;
    if (!Hex4(code)) return false;
    // A high surrogate followed by a low one is combined: D83D and DE00 give 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600.
    if (code >= 0xD800 && code <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
      const std::size_t back = pos_;
      pos_ += 2;
      unsigned low = 0;
      if (!Hex4(low)) return false;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
        return true;
      }
      // The second escape is not a low surrogate, so it is left to be read on its own; the high
      // surrogate then fails the check below.
      pos_ = back;
    }
    // U+DC80 + byte comes back as the byte itself (see AppendUtf8).
    const bool rawByte = code >= kRawByteBase + 0x80 && code <= kRawByteBase + 0xFF;
    if (code >= 0xD800 && code <= 0xDFFF && !rawByte) return Fail("lone surrogate escape");
    AppendUtf8(out, code);
    return true;
  }

  // Bytes of 0x80 and above are copied unchecked, so invalid UTF-8 written directly passes through
  // as raw bytes.
  bool String(std::string& out) {
    ++pos_; // the opening quote
    for (;;) {
      if (pos_ >= text_.size()) return Fail("unterminated string");
      const char c = text_[pos_++];
      if (c == '"') return true;
      // Compared as unsigned, so bytes of 0x80 and above are not taken for controls.
      if (static_cast<unsigned char>(c) < 0x20) return Fail("control character in a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) return Fail("unterminated string");
      const char e = text_[pos_++];
      switch (e) {
      case '"':
      case '\\':
      case '/':
        out += e;
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u':
        if (!Unicode(out)) return false;
        break;
      default:
        return Fail("bad escape");
      }
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string message_;
};

} // namespace

// A linear scan, so lookups cost the number of members.
const JsonValue* JsonValue::Find(std::string_view key) const {
  if (type != Type::Object) return nullptr;
  for (const auto& [name, value] : members)
    if (name == key) return &value;
  return nullptr;
}

// Succeeds only when the whole text is an integer that fits: "1.5", "1e3" and values past the
// int64 range all return false.
bool JsonValue::AsInt64(std::int64_t& out) const {
  if (type != Type::Number) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end;
}

bool JsonValue::AsUint64(std::uint64_t& out) const {
  // A leading minus is refused outright, so "-0" is not read as zero.
  if (type != Type::Number || text.empty() || text[0] == '-') return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end;
}

bool ParseJson(std::string_view text, JsonValue& value, std::string& error) {
  // Reset first, so a reused value keeps no members or items from an earlier parse.
  value = JsonValue{};
  return Parser(text).Document(value, error);
}

} // namespace vellamor::cli
