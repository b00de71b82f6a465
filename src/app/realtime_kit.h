// SPDX-License-Identifier: GPL-3.0-or-later
// Real-time priority through RealtimeKit, the desktop's broker for it: an
// ordinary user's program may not raise its own threads, but may ask the
// system's RealtimeKit daemon (over the system bus) to raise one.
#pragma once

#include <sys/types.h>

#include <string>

namespace kadrelo::app {

// Asks RealtimeKit to put the thread `tid` of this process under a real-time
// policy at `priority`. It grants that only to a process that limits the CPU
// time its real-time threads may take without sleeping (RLIMIT_RTTIME), so
// the limit is set first, to the most the daemon allows: a thread that spins
// that long is stopped by the kernel instead of hanging the desktop. Waits
// for the daemon about a second at most; false, and why, when refused or
// when there is none.
bool askRealtimeKit(pid_t tid, int priority, std::string& why);

}  // namespace kadrelo::app
