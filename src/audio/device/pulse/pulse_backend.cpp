#include "pulse_backend.h"

#include <algorithm>
#include <atomic>

#include "pulse_capture.h"
#include "pulse_connection.h"
#include "pulse_playback.h"

namespace kadrelo::audio {
namespace {

struct ListedDevice {
    std::uint32_t index;
    DeviceDescription description;
};

struct Listing {
    std::vector<ListedDevice> devices;
};

template <class Info>
void collect(const Info* info, int eol, void* data, bool keep) {
    if (eol != 0 || info == nullptr || !keep) return;
    auto* listing = static_cast<Listing*>(data);
    listing->devices.push_back(
        {info->index, {info->name, info->description != nullptr ? info->description : info->name,
                       info->sample_spec.channels}});
}

std::vector<DeviceDescription> ordered(Listing& listing) {
    // Creation order is stable while the server runs, and new devices come last.
    std::sort(listing.devices.begin(), listing.devices.end(),
              [](const ListedDevice& a, const ListedDevice& b) { return a.index < b.index; });
    std::vector<DeviceDescription> out;
    for (auto& d : listing.devices) out.push_back(std::move(d.description));
    return out;
}

class PulseBackend final : public Backend {
public:
    PulseBackend() : connection_(std::make_shared<PulseConnection>()) {}

    std::vector<DeviceDescription> inputDevices() override {
        PulseConnection::Lock lock(*connection_);
        return sources(Clock::now() + kServerDeadline);
    }

    std::vector<DeviceDescription> outputDevices() override {
        PulseConnection::Lock lock(*connection_);
        auto deadline = Clock::now() + kServerDeadline;
        pa_context* context = connection_->context(deadline);
        if (context == nullptr) return {};
        Listing listing;
        pa_operation* op = pa_context_get_sink_info_list(
            context, [](pa_context*, const pa_sink_info* i, int eol, void* d) { collect(i, eol, d, true); },
            &listing);
        if (!connection_->finish(op, deadline)) return {};
        return ordered(listing);
    }

    MMRESULT openInput(const DeviceDescription* device, const WAVEFORMATEX& format,
                       std::unique_ptr<InputStream>& stream) override {
        std::string source;
        if (device != nullptr) {
            source = device->id;
        } else if (!defaultSource(source)) {
            return MMSYSERR_BADDEVICEID;
        }
        return PulseCapture::open(connection_, &source, format, stream);
    }

    MMRESULT openOutput(const DeviceDescription* device, const WAVEFORMATEX& format,
                        std::unique_ptr<OutputStream>& stream) override {
        return PulsePlayback::open(connection_, device != nullptr ? &device->id : nullptr, format, underflows_,
                                   stream);
    }

    std::uint64_t underflows() override { return underflows_.load(std::memory_order_relaxed); }

private:
    // With the lock held: the capture sources, monitors left out.
    std::vector<DeviceDescription> sources(Deadline deadline) {
        pa_context* context = connection_->context(deadline);
        if (context == nullptr) return {};
        Listing listing;
        pa_operation* op = pa_context_get_source_info_list(
            context,
            [](pa_context*, const pa_source_info* i, int eol, void* d) {
                collect(i, eol, d, i != nullptr && i->monitor_of_sink == PA_INVALID_INDEX);
            },
            &listing);
        if (!connection_->finish(op, deadline)) return {};
        return ordered(listing);
    }

    // The server's default source, unless it is a monitor: a monitor never
    // serves as a microphone (it would feed the loudspeaker back into
    // itself), so the first real source stands in for it.
    bool defaultSource(std::string& name) {
        PulseConnection::Lock lock(*connection_);
        auto deadline = Clock::now() + kServerDeadline;
        pa_context* context = connection_->context(deadline);
        if (context == nullptr) return false;
        std::string fallback;
        pa_operation* op = pa_context_get_server_info(
            context,
            [](pa_context*, const pa_server_info* i, void* d) {
                if (i != nullptr && i->default_source_name != nullptr) {
                    *static_cast<std::string*>(d) = i->default_source_name;
                }
            },
            &fallback);
        if (!connection_->finish(op, deadline)) return false;
        auto list = sources(deadline);
        if (list.empty()) return false;
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.id == fallback; });
        name = it != list.end() ? it->id : list.front().id;
        return true;
    }

    std::shared_ptr<PulseConnection> connection_;
    std::atomic<std::uint64_t> underflows_{0};
};

}  // namespace

std::shared_ptr<Backend> makePulseBackend() { return std::make_shared<PulseBackend>(); }

}  // namespace kadrelo::audio
