#include "platform/engine/math.h"

#include <fmt/format.h>

namespace skiprock::engine {

// Two decimals, as the game's log lines print positions.
std::string ToString(Vec2 v) { return fmt::format("({:.2f}, {:.2f})", v.x, v.y); }
std::string ToString(Vec3 v) { return fmt::format("({:.2f}, {:.2f}, {:.2f})", v.x, v.y, v.z); }

}  // namespace skiprock::engine
