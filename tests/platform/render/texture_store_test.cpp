// Every picture under assets/textures/ is loaded once, by its resource path; a path with no picture
// finds nothing; render textures are found by name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "offscreen_canvas.h"

namespace skiprock::render {
namespace {

using testing::OffscreenCanvas;

// The expected count comes from walking the folder, so adding a picture needs no change here, but
// one that fails to load makes the counts differ.
TEST(TextureStore, LoadsEveryPictureByItsResourcePathIntoSharedPages) {
  OffscreenCanvas canvas;
  ASSERT_TRUE(canvas.ok());
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(testing::AssetRoot() / "textures")) {
    files += entry.path().extension() == ".png";
  }
  EXPECT_EQ(canvas.textures->Count(), files);
  const TextureRegion* ball = canvas.textures->Find("textures/ball/ball_10");
  const TextureRegion* brick = canvas.textures->Find("textures/items/default_brick");
  ASSERT_NE(ball, nullptr);
  ASSERT_NE(brick, nullptr);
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
  // Asking again with the same name and size must return the same texture and not create another.
  EXPECT_EQ(canvas.textures->RenderTexture("RT_test", 32, 16), first);
  const TextureRegion* region = canvas.textures->Find("RT_test");
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(region->width(), 32.0f);
  canvas.textures->RenderTexture("RT_test", 64, 16);
  // Looked up afresh, so the test does not rely on the earlier region pointer outliving the
  // remake.
  EXPECT_EQ(canvas.textures->Find("RT_test")->width(), 64.0f);
}

TEST(TextureStore, AMissingFolderLoadsNothingAndSaysSo) {
  OffscreenCanvas canvas;
  ASSERT_TRUE(canvas.ok());
  // A second store on the same renderer, because the canvas has already filled its own with the
  // game's pictures.
  TextureStore empty(canvas.renderer());
  std::vector<std::string> problems;
  EXPECT_EQ(empty.LoadAll("/nonexistent-skiprock-assets", &problems), 0);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("no such directory"), std::string::npos);
}

TEST(TextureStore, APictureThatWouldUnpackPastItsBoundIsRefusedBeforeDecoding) {
  OffscreenCanvas canvas;
  ASSERT_TRUE(canvas.ok());
  const std::filesystem::path root = std::filesystem::path(::testing::TempDir()) / "texture_store_bounds";
  // Files left by an interrupted run would change the counts below, so the folder is emptied
  // before use as well as at the end.
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "textures");
  // A good picture beside the bad one shows that a refusal does not stop the rest of the folder
  // from loading.
  std::filesystem::copy_file(testing::AssetRoot() / "textures/ball/ball_10.png", root / "textures/small.png");
  // A PNG header naming 100000 x 100000 pixels (40 GB unpacked) and nothing after it.
  const char header[] = "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\x01\x86\xa0\0\x01\x86\xa0\x08\x06\0\0\0";
  // The header contains zero bytes, so its length comes from sizeof, less one for the literal's
  // own terminator: 29 bytes. Binary mode keeps the line-end bytes in the signature unchanged. The
  // temporary stream closes at the end of this statement, so the file is complete before LoadAll
  // reads it.
  std::ofstream(root / "textures/huge.png", std::ios::binary).write(header, sizeof header - 1);
  TextureStore store(canvas.renderer());
  std::vector<std::string> problems;
  EXPECT_EQ(store.LoadAll(root, &problems), 1);
  ASSERT_EQ(problems.size(), 1u);
  // The message gives the dimensions although no pixel data follows the header, so they must have
  // been read from the header alone.
  EXPECT_NE(problems[0].find("huge.png: is 100000 x 100000 pixels"), std::string::npos) << problems[0];
  EXPECT_NE(store.Find("textures/small"), nullptr);
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace skiprock::render
