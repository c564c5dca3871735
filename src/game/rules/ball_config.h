#pragma once
// The parameters of one ball type.
#include <cstdint>

namespace skiprock::game {

struct BallConfig {
  int32_t Id;
  /// World units per second along the launch direction.
  int32_t Speed;
  /// Hit points at launch.
  int32_t Hp;
  /// Energy that launching this type costs.
  int32_t Consume;
  int32_t End;
  int32_t Launch;

  // Launch comes before End here, the reverse of the field order: every table row is written so.
  constexpr BallConfig(int32_t id, int32_t speed, int32_t hp, int32_t consume, int32_t launch, int32_t end)
      : Id(id), Speed(speed), Hp(hp), Consume(consume), End(end), Launch(launch) {}
};

}  // namespace skiprock::game
