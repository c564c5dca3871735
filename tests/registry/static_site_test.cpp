/*
 * Exercises the registry's serving of static files from a web root through real HTTP requests. The
 * fixture writes a small site into a temporary folder, and a test then starts the registry on it,
 * so files a test adds must be written before that start. One test walks a table of requests and
 * compares status, headers and body, one checks that API calls still work beside a file of a
 * clashing name, and one checks that an unusable folder makes the start fail.
 */
#include "registry/static_site.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "registry_fixture.h"

namespace skiprock::registry {
namespace {

namespace fs = std::filesystem;

// The temporary stream is destroyed at the end of the statement, so the bytes are flushed and the
// file closed before a registry can read it.
void Write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

class StaticSiteTest : public RegistryFixture {
 protected:
  void SetUp() override {
    // Process id and test name keep runs in parallel processes out of each other's folder.
    root = fs::temp_directory_path() / ("skiprock-site-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "sub");
    Write(root / "index.html", "<!doctype html>page");
    Write(root / "skiprock.0123456789ab.wasm", "wasm bytes");
    Write(root / "skiprock.0123456789ab.wasm.gz", "gzip of the wasm");
    Write(root / "notes.txt", "plain");
    Write(root / "sub" / "hidden.html", "not served");
    // This file really exists one level above the root, so a 404 for it cannot come from a missing
    // file.
    Write(fs::temp_directory_path() / "outside.html", "outside");
  }
  void TearDown() override {
    // The fixture's own teardown runs before the files are deleted.
    RegistryFixture::TearDown();
    fs::remove_all(root);
    fs::remove(fs::temp_directory_path() / "outside.html");
  }
  void Serve() {
    RegistryOptions options = Options();
    options.webRoot = root.string();
    StartRegistry(options);
    // The .gz file holds plain text rather than a gzip stream, so decoding it would fail.
    client->set_decompress(false);  // the bytes as sent
  }

  fs::path root;
};

TEST_F(StaticSiteTest, FilesGoWithTheirTypeEncodingAndCacheLifetime) {
  Serve();
  struct Case {
    // An empty acceptEncoding adds no such header; rows with a status other than 200 leave the
    // later fields unchecked.
    const char* path;
    const char* acceptEncoding;
    int status;
    const char* type;
    const char* encoding;
    const char* cache;
    const char* body;
  };
  const Case cases[] = {
      {"/", "", 200, "text/html; charset=utf-8", "", "no-cache", "<!doctype html>page"},
      {"/index.html", "", 200, "text/html; charset=utf-8", "", "no-cache", "<!doctype html>page"},
      {"/skiprock.0123456789ab.wasm", "gzip, deflate", 200, "application/wasm", "gzip",
       "public, max-age=31536000, immutable", "gzip of the wasm"},
      {"/skiprock.0123456789ab.wasm", "", 200, "application/wasm", "", "public, max-age=31536000, immutable",
       "wasm bytes"},
      {"/skiprock.0123456789ab.wasm", "gzip;q=0", 200, "application/wasm", "", "public, max-age=31536000, immutable",
       "wasm bytes"},
      {"/notes.txt", "", 200, "application/octet-stream", "", "no-cache", "plain"},
      {"/skiprock.0123456789ab.wasm.gz", "", 404, "", "", "", ""},
      {"/sub/hidden.html", "", 404, "", "", "", ""},
      {"/../outside.html", "", 404, "", "", "", ""},
      {"/%2e%2e/outside.html", "", 404, "", "", "", ""},
      {"/missing.js", "", 404, "", "", "", ""},
  };
  for (const Case& c : cases) {
    httplib::Headers headers;
    if (*c.acceptEncoding != '\0') headers.emplace("Accept-Encoding", c.acceptEncoding);
    auto reply = client->Get(c.path, headers);
    ASSERT_TRUE(reply) << c.path;
    EXPECT_EQ(reply->status, c.status) << c.path;
    if (c.status != 200) continue;
    EXPECT_EQ(reply->get_header_value("Content-Type"), c.type) << c.path;
    EXPECT_EQ(reply->get_header_value("Content-Encoding"), c.encoding) << c.path << " " << c.acceptEncoding;
    EXPECT_EQ(reply->get_header_value("Cache-Control"), c.cache) << c.path;
    EXPECT_EQ(reply->body, c.body) << c.path << " " << c.acceptEncoding;
    EXPECT_EQ(reply->get_header_value("Content-Security-Policy"), StaticSite::kContentSecurityPolicy);
    EXPECT_EQ(reply->get_header_value("X-Content-Type-Options"), "nosniff");
  }
}

TEST_F(StaticSiteTest, TheApiStaysFirst) {
  Write(root / "api", "a file named like the API's folder");
  Serve();
  EXPECT_EQ(Register("10.0.0.5", 7777, 1, 20), 200);
  EXPECT_EQ(GetServer(), Entry("10.0.0.5", 7777, 1, 20));
}

TEST_F(StaticSiteTest, AFolderWithoutAPageStopsTheStart) {
  // The first folder does not exist; the second does, but holds only hidden.html and no
  // index.html.
  for (const fs::path& bad : {root / "nothing-here", root / "sub"}) {
    RegistryOptions options = Options();
    options.webRoot = bad.string();
    RegistryService refused(options);
    const std::optional<std::string> error = refused.Start();
    ASSERT_TRUE(error) << bad;
    EXPECT_NE(error->find("web site"), std::string::npos) << *error;
  }
}

}  // namespace
}  // namespace skiprock::registry
