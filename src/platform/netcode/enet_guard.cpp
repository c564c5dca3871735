#include "platform/netcode/enet_guard.h"

#include <enet/enet.h>

namespace skiprock::net {

namespace {

uint16_t Big16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Big32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

/// Size of each command's fixed part, as ENet 1.3.17 lays them out (0: not a command).
size_t CommandSize(uint8_t command) {
  switch (command) {
    case ENET_PROTOCOL_COMMAND_ACKNOWLEDGE: return sizeof(ENetProtocolAcknowledge);
    case ENET_PROTOCOL_COMMAND_CONNECT: return sizeof(ENetProtocolConnect);
    case ENET_PROTOCOL_COMMAND_VERIFY_CONNECT: return sizeof(ENetProtocolVerifyConnect);
    case ENET_PROTOCOL_COMMAND_DISCONNECT: return sizeof(ENetProtocolDisconnect);
    case ENET_PROTOCOL_COMMAND_PING: return sizeof(ENetProtocolPing);
    case ENET_PROTOCOL_COMMAND_SEND_RELIABLE: return sizeof(ENetProtocolSendReliable);
    case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE: return sizeof(ENetProtocolSendUnreliable);
    case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT: return sizeof(ENetProtocolSendFragment);
    case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED: return sizeof(ENetProtocolSendUnsequenced);
    case ENET_PROTOCOL_COMMAND_BANDWIDTH_LIMIT: return sizeof(ENetProtocolBandwidthLimit);
    case ENET_PROTOCOL_COMMAND_THROTTLE_CONFIGURE: return sizeof(ENetProtocolThrottleConfigure);
    case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT: return sizeof(ENetProtocolSendFragment);
    default: return 0;
  }
}

/// Offset of the data length field of a command that carries data, or 0.
size_t DataLengthOffset(uint8_t command) {
  switch (command) {
    case ENET_PROTOCOL_COMMAND_SEND_RELIABLE: return offsetof(ENetProtocolSendReliable, dataLength);
    case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE: return offsetof(ENetProtocolSendUnreliable, dataLength);
    case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED: return offsetof(ENetProtocolSendUnsequenced, dataLength);
    case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
    case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT: return offsetof(ENetProtocolSendFragment, dataLength);
    default: return 0;
  }
}

}  // namespace

uint32_t EnetGuard::MaxFragmentsFor(uint32_t totalLength) {
  // ENet cuts a message into fragments of (MTU - header - fragment command [- checksum]) bytes, and
  // a peer's MTU is never below the protocol minimum.
  constexpr uint32_t kSmallestFragment =
      ENET_PROTOCOL_MINIMUM_MTU - sizeof(ENetProtocolHeader) - sizeof(ENetProtocolSendFragment) - sizeof(enet_uint32);
  return (totalLength + kSmallestFragment - 1) / kSmallestFragment;
}

EnetGuard::Verdict EnetGuard::Inspect(std::span<const uint8_t> datagram) {
  ++inspected_;
  const uint8_t* data = datagram.data();
  const size_t size = datagram.size();
  // Too short for a header: ENet drops it.
  if (size < offsetof(ENetProtocolHeader, sentTime)) return Verdict::Pass;
  const uint16_t peerField = Big16(data);
  // A compressed datagram is dropped by ENet, as this host has no compressor.
  if (peerField & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) return Verdict::Pass;
  size_t pos = (peerField & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? sizeof(ENetProtocolHeader)
                                                                 : offsetof(ENetProtocolHeader, sentTime);
  // Walk the commands as ENet does; where ENet would stop, the rest is ignored by ENet too.
  while (pos < size) {
    if (size - pos < sizeof(ENetProtocolCommandHeader)) break;
    const uint8_t command = data[pos] & ENET_PROTOCOL_COMMAND_MASK;
    const size_t commandSize = CommandSize(command);
    if (commandSize == 0 || size - pos < commandSize) break;
    const uint8_t* c = data + pos;
    size_t dataLength = 0;
    if (const size_t offset = DataLengthOffset(command); offset != 0) dataLength = Big16(c + offset);
    if (command == ENET_PROTOCOL_COMMAND_SEND_FRAGMENT || command == ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT) {
      const uint32_t fragmentCount = Big32(c + offsetof(ENetProtocolSendFragment, fragmentCount));
      const uint32_t fragmentNumber = Big32(c + offsetof(ENetProtocolSendFragment, fragmentNumber));
      const uint32_t totalLength = Big32(c + offsetof(ENetProtocolSendFragment, totalLength));
      const uint32_t fragmentOffset = Big32(c + offsetof(ENetProtocolSendFragment, fragmentOffset));
      const bool genuine = totalLength > 0 && totalLength <= maxMessageBytes_ && fragmentCount > 0 &&
                           fragmentCount <= MaxFragmentsFor(totalLength) && fragmentNumber < fragmentCount &&
                           fragmentOffset < totalLength && dataLength <= totalLength - fragmentOffset &&
                           dataLength <= size - pos - commandSize;
      if (!genuine) {
        ++rejected_;
        return Verdict::Refuse;
      }
    }
    if (dataLength > size - pos - commandSize) break;  // ENet stops here as well
    pos += commandSize + dataLength;
  }
  return Verdict::Pass;
}

}  // namespace skiprock::net
