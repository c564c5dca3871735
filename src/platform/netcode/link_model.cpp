/*
 * Checks the settings of the simulated link and returns a message for the first one that is out of
 * range.
 */
#include "platform/netcode/link_model.h"

#include <cmath>

namespace skiprock::net {

std::optional<std::string> LinkConditions::Validate() const {
  // The negated comparison also refuses NaN, for which >= is false.
  if (!(latency >= 0.0f) || !std::isfinite(latency)) return "latency must be a finite number of seconds >= 0";
  if (!(jitter >= 0.0f) || !std::isfinite(jitter)) return "jitter must be a finite number of seconds >= 0";
  if (!(loss >= 0.0f && loss < 1.0f)) return "loss must be a probability in [0, 1)";
  if (!(duplicate >= 0.0f && duplicate <= 1.0f)) return "duplicate must be a probability in [0, 1]";
  return std::nullopt;
}

}  // namespace skiprock::net
