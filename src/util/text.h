// Plain text helpers: blanks and control characters trimmed off the ends of a text (any byte up
// to the blank; bytes of UTF-8 sequences never count), and a test for unwanted characters.
#pragma once

#include <string>
#include <string_view>

namespace vellamor {

// A blank or a control character: a byte from 0x00 to 0x20.
bool IsBlank(char c);
// text without leading and trailing blanks and control characters.
std::string TrimText(std::string_view text);
// The same part of text as TrimText, as a view into text.
std::string_view TrimView(std::string_view text);
// text without leading blanks and control characters.
std::string_view TrimLeft(std::string_view text);
// false for an empty text; else true when no character of chars occurs in text (compared by
// code point).
bool HasNoneOfChars(std::string_view text, std::string_view chars);

} // namespace vellamor
