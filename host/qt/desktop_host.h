// The desktop host with the player's place on the desktop (media controls,
// media keys, no idle sleep while playing) around it.
#pragma once

#include <memory>

#include "host/host.h"

namespace host_qt {

// Wraps the host that Create() made; call once, right after it.
std::unique_ptr<host::Host> WithDesktop(std::unique_ptr<host::Host> inner);

}  // namespace host_qt
