#pragma once
// A quick run of a benchmark (`make bench QUICK=1`, which sets SKIPROCK_BENCH_QUICK=1): every case
// runs, each for a short time, to show that the benches build and run; its figures are rough and
// not the ones to quote.
#include <cstdlib>

namespace skiprock::bench {

inline bool Quick() {
  const char* quick = std::getenv("SKIPROCK_BENCH_QUICK");
  return quick != nullptr && *quick != '\0' && *quick != '0';
}

/// `full`, or a twentieth of it in a quick run.
inline double QuickOr(double full) { return Quick() ? full / 20.0 : full; }

}  // namespace skiprock::bench
