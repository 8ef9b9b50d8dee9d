// Plain text helpers over bytes: blanks and control characters, and trimming them off the ends
// of a text (any byte up to the blank counts; bytes of UTF-8 sequences never do).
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

} // namespace vellamor
