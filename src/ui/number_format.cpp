/*
 * Turns a float into text by printing its exact decimal digits and then rounding, carrying and
 * grouping on the characters themselves.
 */
#include "ui/number_format.h"

#include <cmath>
#include <cstdio>

namespace skiprock::ui {

std::string FormatN1(float value) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value > 0 ? "∞" : "-∞");
  const double exact = std::fabs(static_cast<double>(value));
  // glibc prints the exact decimal expansion, so the second decimal decides the rounding.
  char expansion[400];
  // The largest float has 39 digits before the point, so with 30 decimals it fits easily.
  std::snprintf(expansion, sizeof expansion, "%.30f", exact);
  std::string text(expansion);
  const size_t point = text.find('.');
  std::string whole = text.substr(0, point);
  int tenth = text[point + 1] - '0';
  const int hundredth = text[point + 2] - '0';
  // 0.25 gives 0.3, but 0.35f is stored just below 0.35 and gives 0.3.
  if (hundredth >= 5) {
    // Carry the rounding up through the digits.
    if (++tenth == 10) {
      tenth = 0;
      int i = static_cast<int>(whole.size()) - 1;
      while (i >= 0 && whole[static_cast<size_t>(i)] == '9') whole[static_cast<size_t>(i--)] = '0';
      // No digit was left to raise: 999.95f turns "999" into "000", then "1000".
      if (i < 0)
        whole.insert(whole.begin(), '1');
      else
        ++whole[static_cast<size_t>(i)];
    }
  }
  std::string grouped;
  for (size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
    grouped += whole[i];
  }
  // -0.04 rounds to zero and prints "0.0" without a sign.
  const bool negative = std::signbit(value) && (whole != "0" || tenth != 0);
  return (negative ? "-" : "") + grouped + "." + static_cast<char>('0' + tenth);
}

}  // namespace skiprock::ui
