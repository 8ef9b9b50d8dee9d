// Hex32Unit: base-32 text of 64-bit values (digits 0-9 and A-V), used for the time stamp in
// the names of the fingerprint store's files.
#pragma once

#include <cstdint>
#include <string>

namespace vellamor {

// The value in base 32, most significant digit first, without leading zeros ("0" for 0).
std::string Base32Text(std::uint64_t value);

} // namespace vellamor
