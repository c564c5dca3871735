#pragma once
// The Agones SDK server's local HTTP interface (the sidecar of every game server pod):
//
//   POST /ready            the server takes players      POST /health    still alive
//   POST /shutdown         the server is done            GET /gameserver its GameServer object
//   PUT /metadata/label    {"key": k, "value": v}: the label agones.dev/sdk-<k>
//
// Each call is one blocking request of at most a second; false when the SDK server did not answer 200.
#include <memory>
#include <optional>
#include <string>

namespace httplib {
class Client;
}

namespace skiprock::app {

/// Where players reach this game server, as the GameServer's status says.
struct PublicAddress {
  std::string address;
  int port = 0;
};

class AgonesSdk {
 public:
  explicit AgonesSdk(int port);
  ~AgonesSdk();

  bool Ready();
  bool Health();
  bool Shutdown();
  bool SetLabel(const std::string& key, const std::string& value);
  /// The status's address and first port, once Agones has given them.
  std::optional<PublicAddress> Address();

  /// What went wrong with the last call, for a warning.
  const std::string& lastError() const { return lastError_; }

 private:
  bool Post(const char* path, const std::string& body, bool put = false);

  std::unique_ptr<httplib::Client> client_;
  std::string lastError_;
};

/// The SDK server's port: $AGONES_SDK_HTTP_PORT when set (a pod's sidecar sets it), else 9358.
int AgonesSdkPort();
/// Whether $AGONES_SDK_HTTP_PORT is set, which turns the link on without --agones.
bool AgonesEnvironment();

}  // namespace skiprock::app
