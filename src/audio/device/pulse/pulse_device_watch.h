// SPDX-License-Identifier: GPL-3.0-or-later
// The server's capture sources and output sinks, kept up to date on the
// server thread: read whole when the connection is made and again whenever
// the server reports a source or sink added, removed or changed. A caller
// takes the finished lists without a round trip to the server.
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "../backend.h"
#include "pulse_connection.h"

namespace kadrelo::audio {

class PulseDeviceWatch final : public PulseConnection::Listener {
public:
    // Listens to the connection from now on.
    explicit PulseDeviceWatch(PulseConnection& connection);
    ~PulseDeviceWatch() override;

    // With the lock held: the current lists, connecting first when needed;
    // false (and empty lists) when the server cannot be reached in time.
    bool lists(Deadline deadline, std::vector<DeviceDescription>& sources, std::vector<DeviceDescription>& sinks);

    // Grows with every change of the lists and every loss of the server.
    std::uint64_t changes() const { return changes_.load(std::memory_order_acquire); }

    void connected(pa_context* context) override;
    void disconnected() override;

private:
    struct Reading;
    void read(pa_context* context);
    void readingDone(Reading& reading);
    void cancelReading();

    PulseConnection& connection_;
    pa_context* context_ = nullptr;
    std::unique_ptr<Reading> reading_;  // the reading in flight, if any
    bool readAgain_ = false;            // a change came while reading
    bool current_ = false;              // the lists below are the server's
    std::vector<DeviceDescription> sources_;
    std::vector<DeviceDescription> sinks_;
    std::atomic<std::uint64_t> changes_{0};
};

}  // namespace kadrelo::audio
