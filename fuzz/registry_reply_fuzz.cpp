// Random bytes as a get_server reply: the reader must never crash or hang, and what it reports must
// hold together (an offer always has a usable address and port, a failure always has a reason).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "game/match/server_info_json.h"
#include "platform/engine/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    skiprock::engine::Log::SetConsole(false);
    return true;
  }();
  (void)quiet;

  using skiprock::game::ServerReplyOutcome;
  const skiprock::game::ServerReply reply =
      skiprock::game::ParseServerReply(std::string_view(reinterpret_cast<const char*>(data), size));
  switch (reply.outcome) {
    case ServerReplyOutcome::Offered:
      if (!reply.info.Ip || reply.info.Ip->empty() || reply.info.Port < 1 || reply.info.Port > 65535) std::abort();
      break;
    case ServerReplyOutcome::Failed:
      if (reply.failure.empty() || reply.info.Ip) std::abort();
      break;
    case ServerReplyOutcome::EmptyBody:
      if (size != 0) std::abort();
      break;
    case ServerReplyOutcome::NoServer:
      if (reply.info.Ip && !reply.info.Ip->empty()) std::abort();
      break;
  }
  return 0;
}
