#pragma once
// Everything game code needs from the networking layer.
#include "platform/netcode/event.h"
#include "platform/netcode/network_behaviour.h"
#include "platform/netcode/network_list.h"
#include "platform/netcode/network_manager.h"
#include "platform/netcode/network_object.h"
#include "platform/netcode/network_variable.h"
#include "platform/netcode/rpc.h"
#include "platform/netcode/types.h"
#include "platform/netcode/wire.h"
