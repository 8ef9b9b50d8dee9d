/*
 * Rounds a quotient to nearest, a half to even, in integers only.
 */
#include "util/rounding.h"

namespace vellamor {

std::int64_t DivRoundHalfEven(std::int64_t numerator, std::int64_t denominator) {
  const std::int64_t quotient = numerator / denominator;
  const std::int64_t twiceRest = 2 * (numerator % denominator);
  if (twiceRest > denominator) return quotient + 1;
  // A half: 5/2 stays 2, 7/2 becomes 4.
  if (twiceRest == denominator && (quotient % 2) != 0) return quotient + 1;
  return quotient;
}

} // namespace vellamor
