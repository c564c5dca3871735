/*
 * Maps a message's type byte to fixed English text, bare or with its article, through two parallel
 * switches that share no state, so a new message type needs a case in both.
 */
#include "platform/netcode/messages.h"

namespace skiprock::net::msg {

const char* NameOf(uint8_t type) {
  // Without a default label, compilers that check enum switches can warn about an enumerator left
  // out here.
  switch (static_cast<MessageType>(type)) {
    case MessageType::ConnectRequest: return "connect request";
    case MessageType::Approved: return "approval";
    case MessageType::Refused: return "refusal";
    case MessageType::SyncDone: return "sync end";
    case MessageType::Spawn: return "spawn";
    case MessageType::Despawn: return "despawn";
    case MessageType::Update: return "update";
    case MessageType::Calls: return "server call";
    case MessageType::CallIndex: return "call index";
  }
  // Reached by bytes matching no case; Frame accepts any type byte, so its type can be passed
  // unchecked.
  return "unknown message";
}

// Returns whole literals, since the article varies ("an update", "a spawn"); callers never free
// them.
const char* NameWithArticle(uint8_t type) {
  switch (static_cast<MessageType>(type)) {
    case MessageType::ConnectRequest: return "a connect request";
    case MessageType::Approved: return "an approval";
    case MessageType::Refused: return "a refusal";
    case MessageType::SyncDone: return "a sync end";
    case MessageType::Spawn: return "a spawn";
    case MessageType::Despawn: return "a despawn";
    case MessageType::Update: return "an update";
    case MessageType::Calls: return "a server call";
    case MessageType::CallIndex: return "a call index";
  }
  return "an unknown message";
}

}  // namespace skiprock::net::msg
