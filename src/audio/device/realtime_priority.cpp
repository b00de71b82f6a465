// SPDX-License-Identifier: GPL-3.0-or-later
#include "realtime_priority.h"

#include <sched.h>

#include <cerrno>
#include <cstring>

namespace kadrelo::audio {

bool raiseToRealtime(int priority, std::string& why) {
    sched_param param{};
    param.sched_priority = priority;
    // On Linux, 0 is the calling thread, not the whole process.
    if (sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0) return true;
    why = std::strerror(errno);
    return false;
}

}  // namespace kadrelo::audio
