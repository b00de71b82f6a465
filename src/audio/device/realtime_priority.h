// SPDX-License-Identifier: GPL-3.0-or-later
// Real-time scheduling for the threads that carry sound. They wake often and
// work for microseconds, and a block that waits behind the desktop's
// ordinary work comes out late. Without the right to it (neither root nor an
// RLIMIT_RTPRIO) a thread stays as it was, and the sound goes on, only less
// sheltered.
#pragma once

#include <string>

namespace kadrelo::audio {

// Above every ordinary thread, and below the sound servers' own real-time
// threads (PulseAudio takes 5, PipeWire more), which must deliver first.
inline constexpr int kSoundThreadPriority = 3;

// Puts the calling thread under SCHED_FIFO at `priority`; a process it forks
// does not inherit it. False, with the system's reason in `why`, when refused.
bool raiseToRealtime(int priority, std::string& why);

}  // namespace kadrelo::audio
