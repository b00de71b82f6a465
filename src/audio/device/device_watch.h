// What the waveform-audio functions cannot tell: that the server's devices
// changed, that an open device is gone, and which device a number names.
// None of these waits on the sound server, so a timer on the GUI thread may
// ask them as often as it likes.
#pragma once

#include <cstdint>
#include <string>

#include "wave_records.h"

namespace kadrelo::audio {

// Grows whenever a device appears, vanishes or changes its name, and when
// the connection to the sound server is lost or made again. Read the lists
// again (waveInGetNumDevs, waveOutGetNumDevs) when it has moved.
std::uint64_t deviceChanges();

// True when the open device behind the handle has gone (unplugged, or the
// server with it): it records or plays nothing more and waits to be closed.
// False for a handle that is not open.
bool waveInLost(HWAVEIN handle);
bool waveOutLost(HWAVEOUT handle);

// The server's own name of a device by its number in the latest listing:
// what stays the same while numbers shift. Empty outside the list.
std::string waveInDeviceId(std::uint32_t device);
std::string waveOutDeviceId(std::uint32_t device);

}  // namespace kadrelo::audio
