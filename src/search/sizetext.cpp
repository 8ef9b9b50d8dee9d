// Size and number texts in the user's locale: the locale of a category, its number format,
// grouped numbers and the KB, MB and GB texts of status lines.
#include "search/filesearch.h"

#include <langinfo.h>
#include <locale.h>

#include <climits>
#include <cmath>
#include <cstdlib>

namespace vellamor {

const char* EnvLocale(const char* category) {
  for (const char* var : {"LC_ALL", category, "LANG"}) {
    const char* v = std::getenv(var);
    if (v != nullptr && *v != '\0') return v;
  }
  return "C";
}

NumberFormat NumberFormatOf(const std::string& localeName) {
  NumberFormat format;
  std::string name = localeName.empty() ? std::string(EnvLocale("LC_NUMERIC")) : localeName;
  locale_t loc = newlocale(LC_NUMERIC_MASK, name.c_str(), static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return format;
  format.thousandsSep = nl_langinfo_l(THOUSEP, loc);
  format.decimalPoint = nl_langinfo_l(RADIXCHAR, loc);
  format.grouping = nl_langinfo_l(GROUPING, loc);
  freelocale(loc);
  if (format.decimalPoint.empty()) format.decimalPoint.assign(1, '.');
  return format;
}

std::string FormatNumber(double value, int decimals, const NumberFormat& format) {
  std::uint64_t scale = 1;
  for (int i = 0; i < decimals; ++i)
    scale *= 10;
  bool negative = value < 0;
  auto scaled =
      static_cast<std::uint64_t>(std::llround(std::fabs(value) * static_cast<double>(scale)));
  std::string digits = std::to_string(scaled / scale);

  // Thousands groups from the right: each grouping byte is a group size, the last one repeats,
  // CHAR_MAX (or a non-positive size) ends the grouping.
  std::string whole;
  if (format.thousandsSep.empty() || format.grouping.empty()) {
    whole = digits;
  } else {
    std::vector<std::size_t> cuts; // digit counts from the right where a separator goes
    std::size_t pos = 0;
    std::size_t g = 0;
    int size = 0;
    for (;;) {
      if (g < format.grouping.size()) size = static_cast<signed char>(format.grouping[g++]);
      if (size <= 0 || size == CHAR_MAX) break;
      pos += static_cast<std::size_t>(size);
      if (pos >= digits.size()) break;
      cuts.push_back(pos);
    }
    std::size_t next = cuts.size();
    for (std::size_t i = 0; i < digits.size(); ++i) {
      std::size_t fromRight = digits.size() - i;
      if (next > 0 && fromRight == cuts[next - 1]) {
        whole += format.thousandsSep;
        --next;
      }
      whole += digits[i];
    }
  }
  std::string text;
  if (negative && scaled != 0) text.push_back('-');
  text += whole;
  if (decimals > 0) {
    std::string fraction = std::to_string(scaled % scale);
    text += format.decimalPoint;
    text.append(static_cast<std::size_t>(decimals) - fraction.size(), '0');
    text += fraction;
  }
  return text;
}

std::string FormatSizeKB(std::int64_t kb, const NumberFormat& format) {
  if (kb < 1024) return FormatNumber(static_cast<double>(kb <= 0 ? 1 : kb), 0, format) + " KB";
  double mb = static_cast<double>(kb) / 1024.0;
  if (mb >= 1024.0) return FormatNumber(mb / 1024.0, 1, format) + " GB";
  return FormatNumber(mb, 1, format) + " MB";
}

std::string FormatSizeKB(std::int64_t kb) {
  static std::string cachedName;
  static NumberFormat cached;
  static bool valid = false;
  const std::string& chosen = FileSearch().NumberLocale;
  std::string name = chosen.empty() ? std::string(EnvLocale("LC_NUMERIC")) : chosen;
  if (!valid || name != cachedName) {
    cached = NumberFormatOf(name);
    cachedName = name;
    valid = true;
  }
  return FormatSizeKB(kb, cached);
}

} // namespace vellamor
