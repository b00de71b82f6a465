// SPDX-License-Identifier: GPL-3.0-or-later
// What the waveform-audio functions cannot tell: that the server's devices
// changed, that an open device is gone, and which device a number names.
// None of these waits on the sound server, so a timer on the GUI thread may
// ask them as often as it likes.
#pragma once

#include <cstdint>
#include <string>

#include "burst_sizes.h"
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

// The frames the server hands an open capture device at a time, and the
// most it lately handed over at once while that goes on; 0 while unknown or
// for a handle that is not open.
DeliverySteps waveInDeliverySteps(HWAVEIN handle);

// How the server reads an open output device; all 0 for a handle that is
// not open.
struct OutputReads {
    // The frames it takes at a read, at most the latency it set the device
    // up with; 0 while the server has told nothing.
    std::uint32_t step = 0;
    // The cycle of a server that reads in a graph's cycles, as its reads show
    // it, also where it is longer than that latency; 0 until they show one,
    // and for a server that does not read in cycles.
    std::uint32_t cycle = 0;
};
OutputReads waveOutReads(HWAVEOUT handle);

// A device by its number in the latest listing: the server's own name of
// it, which stays the same while numbers shift, and its whole description
// (the capabilities record holds 31 bytes of it). Empty outside the list.
struct ListedDevice {
    std::string id;
    std::string description;
};
ListedDevice waveInListed(std::uint32_t device);
ListedDevice waveOutListed(std::uint32_t device);
inline std::string waveInDeviceId(std::uint32_t device) { return waveInListed(device).id; }
inline std::string waveOutDeviceId(std::uint32_t device) { return waveOutListed(device).id; }

}  // namespace kadrelo::audio
