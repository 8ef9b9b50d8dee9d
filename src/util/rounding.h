// Exact integer rounding: a quotient rounded to the nearest whole number, a half going to the
// even neighbour, as a floating-point rounding of the same quotient would not reliably give.
#pragma once

#include <cstdint>

namespace vellamor {

// numerator / denominator (both >= 0, denominator > 0) rounded to the nearest integer, a half
// going to the even neighbour; exact, as integer arithmetic.
std::int64_t DivRoundHalfEven(std::int64_t numerator, std::int64_t denominator);

} // namespace vellamor
