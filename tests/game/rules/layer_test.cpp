#include "game/rules/layer.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/physics/layers.h"

namespace skiprock::game {
namespace {

// The only test in this binary that touches the process-wide layer table.
TEST(Layer, ResolvesByNameOnFirstUseAfterTheSceneDefinedItsLayers) {
  physics::LayerTable& table = physics::LayerTable::Default();
  ASSERT_EQ(table.Find("brick"), -1) << "another test defined the layers first";
  EXPECT_THROW(Layer::Get(), physics::UnknownLayerError);

  // Defined in an order that does not follow the player index, so a guessed number cannot pass.
  table.Define("brick");
  for (int i = 10; i >= 1; --i) table.Define("player_" + std::to_string(i));
  table.Define("ball_pass");

  const Layer& layer = Layer::Get();
  EXPECT_EQ(layer.pBrick, table.Index("brick"));
  for (int i = 0; i < GameConfig::MaxPlayer; ++i) {
    EXPECT_EQ(layer.pLayers[i], table.Index("player_" + std::to_string(i + 1))) << "player index " << i;
  }
  EXPECT_EQ(table.Name(layer.pLayers[9]), "player_10");
  EXPECT_NE(layer.pLayers[9], table.Index("player_9"));
  EXPECT_EQ(&Layer::Get(), &layer);
}

TEST(Layer, AMissingLayerIsAnErrorThatNamesIt) {
  physics::LayerTable table;
  table.Define("brick");
  for (int i = 1; i <= 9; ++i) table.Define("player_" + std::to_string(i));
  try {
    Layer::Resolve(table);
    FAIL() << "resolved without player_10";
  } catch (const physics::UnknownLayerError& e) {
    EXPECT_NE(std::string(e.what()).find("player_10"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace skiprock::game
