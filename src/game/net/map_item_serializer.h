#pragma once
// MapItem on the wire: Index as a 16-bit signed integer, then Type as one byte.
#include "game/rules/map_item.h"
#include "platform/netcode/wire.h"

namespace skiprock::net {

template <>
struct Serializer<game::MapItem> {
  static void Write(Writer& w, const game::MapItem& item) {
    w.WriteI16(item.Index);
    w.WriteU8(item.Type);
  }
  static bool Read(Reader& r, game::MapItem& item) { return r.ReadI16(item.Index) && r.ReadU8(item.Type); }
};

}  // namespace skiprock::net
