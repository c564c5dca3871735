#include "platform/uitk/progress_bar.h"

#include <algorithm>
#include <cmath>

namespace skiprock::uitk {

void ProgressBar::SetValue(float value) {
  value_ = std::isfinite(value) ? std::clamp(value, 0.0f, std::max(max, 0.0f)) : 0.0f;
  if (Node* bar = FindChild("bar")) {
    // The bar stretches from the left edge; its right anchor follows the value.
    bar->rect().anchorMin = {0.0f, 0.0f};
    bar->rect().anchorMax = {Fraction(), 1.0f};
    bar->rect().pivot = {0.0f, 0.0f};
    bar->rect().anchoredPosition = {};
    bar->rect().sizeDelta = {};
  }
}

}  // namespace skiprock::uitk
