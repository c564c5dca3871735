// Every picture under assets/textures/ is loaded once, by its resource path; a path with no picture
// finds nothing; render textures are found by name.
#include <gtest/gtest.h>

#include <filesystem>

#include "offscreen_canvas.h"

namespace skiprock::render {
namespace {

using testing::OffscreenCanvas;

TEST(TextureStore, LoadsEveryPictureByItsResourcePathIntoSharedPages) {
  OffscreenCanvas canvas;
  ASSERT_TRUE(canvas.ok());
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(testing::AssetRoot() / "textures")) {
    // The comparison adds 1 for a PNG and 0 for folders and other files, so the expected count
    // follows the assets and needs no upkeep when a picture is added.
    files += entry.path().extension() == ".png";
  }
  EXPECT_EQ(canvas.textures->Count(), files);
  const TextureRegion* ball = canvas.textures->Find("textures/ball/ball_10");
  const TextureRegion* brick = canvas.textures->Find("textures/items/default_brick");
  ASSERT_NE(ball, nullptr);
  ASSERT_NE(brick, nullptr);
  // Both regions point at one SDL texture, so the width checked next is that of the picture's own
  // region, not of the page.
  EXPECT_EQ(ball->texture, brick->texture) << "small pictures share an atlas page";
  EXPECT_EQ(ball->width(), 64.0f);
  EXPECT_EQ(canvas.textures->Find("textures/ball/ball_11"), nullptr);
  EXPECT_EQ(canvas.textures->Find("textures/ball/ball_1.png"), nullptr) << "paths carry no extension";
  EXPECT_EQ(canvas.textures->Find(""), nullptr);
}

TEST(TextureStore, ARenderTextureIsFoundByItsNameAndRemadeAtANewSize) {
  OffscreenCanvas canvas;
  ASSERT_TRUE(canvas.ok());
  SDL_Texture* first = canvas.textures->RenderTexture("RT_test", 32, 16);
  ASSERT_NE(first, nullptr);
  // The same name at the same size gives back the same texture instead of making a new one.
  EXPECT_EQ(canvas.textures->RenderTexture("RT_test", 32, 16), first);
  const TextureRegion* region = canvas.textures->Find("RT_test");
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(region->width(), 32.0f);
  canvas.textures->RenderTexture("RT_test", 64, 16);
  // Looked up afresh after the remake, not read through the `region` pointer fetched before it.
  EXPECT_EQ(canvas.textures->Find("RT_test")->width(), 64.0f);
}

TEST(TextureStore, AMissingFolderLoadsNothingAndSaysSo) {
  OffscreenCanvas canvas;
  ASSERT_TRUE(canvas.ok());
  // A second store on the same renderer, so the pictures the canvas has already loaded cannot
  // affect the result.
  TextureStore empty(canvas.renderer());
  std::vector<std::string> problems;
  EXPECT_EQ(empty.LoadAll("/nonexistent-skiprock-assets", &problems), 0);
  // This has to stop the test when it fails, since the next line indexes the first problem.
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("no such directory"), std::string::npos);
}

}  // namespace
}  // namespace skiprock::render
