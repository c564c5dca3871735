#pragma once
// Numbers as the screens print them.
#include <string>

namespace skiprock::ui {

/// One decimal with digit grouping ("12.5", "1,234.6", "-0.1"): halves round away from zero, judged
/// on the exact value of the float.
std::string FormatN1(float value);

}  // namespace skiprock::ui
