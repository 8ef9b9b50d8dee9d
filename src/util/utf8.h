// UTF-8 text handling per code point: decoding that keeps invalid bytes, case mapping,
// and the two single-byte code pages the program meets (Windows-1252 and code page 850).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vellamor {

// A byte that is not part of a valid UTF-8 sequence decodes to U+DC80 + byte and encodes back
// to that byte, so names that are not valid UTF-8 survive every per-character transformation.
inline constexpr char32_t kRawByteBase = 0xDC00;

// The code point at pos (advancing pos); an invalid or truncated sequence yields one raw byte.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos);
void AppendUtf8(std::string& out, char32_t c);
std::u32string ToCodePoints(std::string_view text);
std::string FromCodePoints(std::u32string_view chars);

bool IsValidUtf8(std::string_view text);
// Number of code points (an invalid byte counts as one).
std::size_t Utf8Length(std::string_view text);

// Simple (one-to-one) Unicode case mapping, independent of the process locale.
char32_t UpperChar(char32_t c);
char32_t LowerChar(char32_t c);
std::string Utf8Upper(std::string_view text);
std::string Utf8Lower(std::string_view text);
// Case folding for comparisons: upper then lower, so e.g. the long s and "s" agree.
std::string Utf8Fold(std::string_view text);

// Windows-1252: the five unassigned values map to the C1 control of the same number.
char32_t Cp1252ToChar(unsigned char byte);
// The byte for c, or -1 when Windows-1252 cannot hold it.
int CharToCp1252(char32_t c);
std::string Cp1252ToUtf8(std::string_view bytes);
// Characters Windows-1252 cannot hold become replacement.
std::string Utf8ToCp1252(std::string_view text, char replacement = '?');

// Code page 850 (the Western European OEM code page).
char32_t Cp850ToChar(unsigned char byte);
int CharToCp850(char32_t c);

} // namespace vellamor
