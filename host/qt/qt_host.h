// The desktop host: host::Host over Qt 6 Widgets on X11.
//
// Create() prepares the process for a pixel-exact skin (no HiDPI scaling),
// makes sure XDG_RUNTIME_DIR exists (the home's own run/ folder when the
// session has none), builds the QApplication and routes
// SIGTERM and SIGINT to a Close of every top-level window. Call it once, from
// main, before any other use of the host; argc and argv must outlive it.
//
// VELLORA_TRACE_STARTUP=<file> makes the host write, once the first presented
// picture has reached the X server, the monotonic time, the process's CPU time
// and the deliberate waits (SleepMs and AddStartupWait) until then:
//   frame_mono_us=<CLOCK_MONOTONIC in microseconds>
//   cpu_ms=<CLOCK_PROCESS_CPUTIME_ID in milliseconds>
//   waits_ms=<milliseconds>
#pragma once

#include <memory>

#include "host/host.h"

namespace host_qt {

std::unique_ptr<host::Host> Create(int& argc, char** argv);

// Counts a deliberate wait that did not go through SleepMs (for example a
// bounded poll) into the start-up trace's waits_ms.
void AddStartupWait(unsigned ms);

}  // namespace host_qt
