/*
 * Wraps the SDK server's HTTP calls in blocking methods that report failure by return value
 * instead of throwing it at the match. Ready, Health, Shutdown and SetLabel all go through Post,
 * while Address does its own GET and picks the reply apart. They share one client and one
 * lastError_ without a lock, so calls belong on one thread at a time. Two free functions read the
 * port from the environment.
 */
#include "app/agones_sdk.h"

#include <httplib.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

namespace skiprock::app {
namespace {

constexpr int kDefaultSdkPort = 9358;
constexpr const char* kPortVariable = "AGONES_SDK_HTTP_PORT";

}  // namespace

// Connecting, reading and writing each have their own one-second limit.
AgonesSdk::AgonesSdk(int port) : client_(std::make_unique<httplib::Client>("127.0.0.1", port)) {
  client_->set_connection_timeout(1, 0);
  client_->set_read_timeout(1, 0);
  client_->set_write_timeout(1, 0);
  client_->set_keep_alive(true);
}

// Defined here because the header only forward-declares httplib::Client, and unique_ptr needs the
// complete type to delete it.
AgonesSdk::~AgonesSdk() = default;

bool AgonesSdk::Post(const char* path, const std::string& body, bool put) {
  httplib::Result result =
      put ? client_->Put(path, body, "application/json") : client_->Post(path, body, "application/json");
  // An empty result means no HTTP response arrived at all; a response with another status is
  // handled separately below.
  if (!result) {
    lastError_ = std::string(path) + ": " + httplib::to_string(result.error());
    return false;
  }
  if (result->status != 200) {
    lastError_ = std::string(path) + ": status " + std::to_string(result->status);
    return false;
  }
  return true;
}

bool AgonesSdk::Ready() { return Post("/ready", "{}"); }
bool AgonesSdk::Health() { return Post("/health", "{}"); }
bool AgonesSdk::Shutdown() { return Post("/shutdown", "{}"); }

bool AgonesSdk::SetLabel(const std::string& key, const std::string& value) {
  return Post("/metadata/label", nlohmann::json{{"key", key}, {"value", value}}.dump(), true);
}

std::optional<PublicAddress> AgonesSdk::Address() {
  httplib::Result result = client_->Get("/gameserver");
  if (!result || result->status != 200) {
    lastError_ = result ? "/gameserver: status " + std::to_string(result->status)
                        : "/gameserver: " + httplib::to_string(result.error());
    return std::nullopt;
  }
  // The sidecar's own bytes, read as carefully as any peer's.
  const nlohmann::json object = nlohmann::json::parse(result->body, nullptr, false);
  // With exceptions turned off, malformed JSON parses to a discarded value, which fails
  // is_object().
  if (!object.is_object() || !object.contains("status") || !object["status"].is_object()) return std::nullopt;
  const nlohmann::json& status = object["status"];
  PublicAddress found;
  if (status.contains("address") && status["address"].is_string()) found.address = status["address"];
  if (status.contains("ports") && status["ports"].is_array() && !status["ports"].empty()) {
    const nlohmann::json& first = status["ports"][0];
    if (first.is_object() && first.contains("port") && first["port"].is_number_integer()) found.port = first["port"];
  }
  // Fields that were missing or of the wrong type kept their defaults, so a status with an address
  // but an empty ports list has port 0 and gives nullopt.
  if (found.address.empty() || found.port < 1 || found.port > 65535) return std::nullopt;
  return found;
}

int AgonesSdkPort() {
  const char* value = std::getenv(kPortVariable);
  if (value == nullptr || *value == '\0') return kDefaultSdkPort;
  char* end = nullptr;
  const long port = std::strtol(value, &end, 10);
  // The whole text must be a number in range: "9400" gives 9400, while "94x" and "70000" give 0,
  // not the default.
  return *end == '\0' && port >= 1 && port <= 65535 ? static_cast<int>(port) : 0;
}

// Tests presence only; the value need not be a valid port.
bool AgonesEnvironment() {
  const char* value = std::getenv(kPortVariable);
  return value != nullptr && *value != '\0';
}

}  // namespace skiprock::app
