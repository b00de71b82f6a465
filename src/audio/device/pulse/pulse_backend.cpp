// SPDX-License-Identifier: GPL-3.0-or-later
#include "pulse_backend.h"

#include <algorithm>
#include <atomic>

#include "pulse_capture.h"
#include "pulse_connection.h"
#include "pulse_device_watch.h"
#include "pulse_playback.h"

namespace kadrelo::audio {
namespace {

// Answers device, open and counter calls over one shared server connection. Device lists come from
// the watch, read under the connection lock with a deadline, while streams are opened by the
// capture and playback classes, which get the connection and the backend's loss counters. An input
// opened without a device is first resolved to a named source here; an output opened without one
// passes on a null name.
class PulseBackend final : public Backend {
public:
    PulseBackend() : connection_(std::make_shared<PulseConnection>()), watch_(*connection_) {}

    std::vector<DeviceDescription> inputDevices() override {
        PulseConnection::Lock lock(*connection_);
        std::vector<DeviceDescription> sources, sinks;
        watch_.lists(Clock::now() + kServerDeadline, sources, sinks);
        return sources;
    }

    std::vector<DeviceDescription> outputDevices() override {
        PulseConnection::Lock lock(*connection_);
        std::vector<DeviceDescription> sources, sinks;
        watch_.lists(Clock::now() + kServerDeadline, sources, sinks);
        return sinks;
    }

    MMRESULT openInput(const DeviceDescription* device, const WAVEFORMATEX& format, const StreamOptions& options,
                       DoneSignal done, std::unique_ptr<InputStream>& stream) override {
        std::string source;
        if (device != nullptr) {
            source = device->id;
        } else if (!defaultSource(source)) {
            // Reached both when there is no source and when the server did not answer in time.
            return MMSYSERR_BADDEVICEID;
        }
        return PulseCapture::open(connection_, &source, format, options, std::move(done), captureLosses_, stream);
    }

    MMRESULT openOutput(const DeviceDescription* device, const WAVEFORMATEX& format, const StreamOptions& options,
                        std::unique_ptr<OutputStream>& stream) override {
        return PulsePlayback::open(connection_, device != nullptr ? &device->id : nullptr, format, options, underflows_,
                                   stream);
    }

    // Relaxed is enough for a plain count that guards no other data.
    std::uint64_t underflows() override { return underflows_.load(std::memory_order_relaxed); }
    CaptureLosses captureLosses() override { return captureLosses_->read(); }
    std::uint64_t changes() override { return watch_.changes(); }

private:
    // The server's default source, unless it is a monitor: a monitor never
    // serves as a microphone (it would feed the loudspeaker back into
    // itself), so the first real source stands in for it.
    bool defaultSource(std::string& name) {
        PulseConnection::Lock lock(*connection_);
        // One deadline covers the listing, the connection and the query, so together they wait
        // about one second, not one each.
        auto deadline = Clock::now() + kServerDeadline;
        std::vector<DeviceDescription> sources, sinks;
        if (!watch_.lists(deadline, sources, sinks) || sources.empty()) return false;
        pa_context* context = connection_->context(deadline);
        if (context == nullptr) return false;
        std::string fallback;
        pa_operation* op = pa_context_get_server_info(
            context,
            [](pa_context*, const pa_server_info* i, void* d) {
                // The server info is valid only during the callback, so the name is copied out. If
                // the server names no default, fallback stays empty.
                if (i != nullptr && i->default_source_name != nullptr) {
                    *static_cast<std::string*>(d) = i->default_source_name;
                }
            },
            &fallback);
        // On a timeout finish cancels the operation, so the callback cannot write to the local
        // fallback after this function has returned.
        if (!connection_->finish(op, deadline)) return false;
        // The default is accepted only if it is among the listed sources: with A and B listed, a
        // default of B gives B, while an unlisted C gives A. The early return above ensures
        // front() has an element.
        auto it = std::find_if(sources.begin(), sources.end(), [&](const auto& d) { return d.id == fallback; });
        name = it != sources.end() ? it->id : sources.front().id;
        return true;
    }

    // Must stay declared before watch_, which is built from *connection_ and, being destroyed
    // first, never outlives this reference to it.
    std::shared_ptr<PulseConnection> connection_;
    PulseDeviceWatch watch_;
    std::atomic<std::uint64_t> underflows_{0};
    std::shared_ptr<CaptureLossCounts> captureLosses_ = std::make_shared<CaptureLossCounts>();
};

}  // namespace

std::shared_ptr<Backend> makePulseBackend() { return std::make_shared<PulseBackend>(); }

}  // namespace kadrelo::audio
