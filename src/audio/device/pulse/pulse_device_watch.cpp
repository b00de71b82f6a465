// SPDX-License-Identifier: GPL-3.0-or-later
#include "pulse_device_watch.h"

#include <algorithm>

namespace kadrelo::audio {
namespace {

// The index serves only to sort the list; ordered() leaves it out of its result.
struct ListedDevice {
    std::uint32_t index;
    DeviceDescription description;
};

// Serves sources and sinks alike, as both info structs name these fields the same. A device
// without a description goes by its name.
template <class Info>
void collect(std::vector<ListedDevice>& list, const Info& info) {
    list.push_back(
        {info.index,
         {info.name, info.description != nullptr ? info.description : info.name, info.sample_spec.channels}});
}

// Moves the descriptions out, so the list passed in is spent afterwards. Devices collected with
// indexes 7, 2, 5 come out as 2, 5, 7.
std::vector<DeviceDescription> ordered(std::vector<ListedDevice>& list) {
    // Creation order is stable while the server runs, and new devices come last.
    std::sort(list.begin(), list.end(), [](const ListedDevice& a, const ListedDevice& b) { return a.index < b.index; });
    std::vector<DeviceDescription> out;
    out.reserve(list.size());
    for (auto& d : list) out.push_back(std::move(d.description));
    return out;
}

}  // namespace

// Both lists asked for at once; done when both have answered.
struct PulseDeviceWatch::Reading {
    explicit Reading(PulseDeviceWatch* w) : watch(w) {}
    PulseDeviceWatch* watch;
    pa_operation* sourceOp = nullptr;
    pa_operation* sinkOp = nullptr;
    std::vector<ListedDevice> sources;
    std::vector<ListedDevice> sinks;
    int pending = 2;
    bool failed = false;

    // Called once per list, with eol above zero at its end and below zero on an error. The second
    // call ends in readingDone(), which frees this object, so no member may be touched after it.
    void answered(int eol) {
        if (eol < 0) failed = true;
        if (--pending == 0) watch->readingDone(*this);
    }
};

PulseDeviceWatch::PulseDeviceWatch(PulseConnection& connection) : connection_(connection) {
    PulseConnection::Lock lock(connection_);
    connection_.setListener(this);
}

// Under the lock no callback is running; once the listener, the reading and the subscription are
// gone, none can reach this object later.
PulseDeviceWatch::~PulseDeviceWatch() {
    PulseConnection::Lock lock(connection_);
    connection_.setListener(nullptr);
    cancelReading();
    if (context_ != nullptr) pa_context_set_subscribe_callback(context_, nullptr, nullptr);
}

bool PulseDeviceWatch::lists(Deadline deadline, std::vector<DeviceDescription>& sources,
                             std::vector<DeviceDescription>& sinks) {
    sources.clear();
    sinks.clear();
    if (connection_.context(deadline) == nullptr) return false;
    // The same deadline covers connecting and reading. During a later re-reading current_ stays
    // true, so the last complete lists are returned without waiting.
    if (!connection_.wait([this] { return current_; }, deadline)) return false;
    sources = sources_;
    sinks = sinks_;
    return true;
}

void PulseDeviceWatch::connected(pa_context* context) {
    context_ = context;
    current_ = false;
    pa_context_set_subscribe_callback(
        context,
        [](pa_context* c, pa_subscription_event_type_t type, std::uint32_t, void* self) {
            const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
            if (facility != PA_SUBSCRIPTION_EVENT_SINK && facility != PA_SUBSCRIPTION_EVENT_SOURCE) return;
            auto* watch = static_cast<PulseDeviceWatch*>(self);
            // However many events arrive during one reading, they cost a single further reading.
            if (watch->reading_ != nullptr) {
                watch->readAgain_ = true;
            } else {
                watch->read(c);
            }
        },
        this);
    // Subscribed before the first reading is requested, so that a change during that reading still
    // raises an event.
    if (pa_operation* op = pa_context_subscribe(
            context, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE),
            nullptr, nullptr)) {
        pa_operation_unref(op);
    }
    read(context);
}

void PulseDeviceWatch::disconnected() {
    cancelReading();
    context_ = nullptr;
    current_ = false;
    sources_.clear();
    sinks_.clear();
    changes_.fetch_add(1, std::memory_order_release);
}

// The callbacks hold a bare pointer to the Reading, so it must live until both lists have ended or
// both operations are cancelled.
void PulseDeviceWatch::read(pa_context* context) {
    readAgain_ = false;
    reading_ = std::make_unique<Reading>(this);
    Reading* reading = reading_.get();
    // Monitors are left out: a monitor never serves as a microphone, since it
    // would feed the loudspeaker back into itself.
    reading->sourceOp = pa_context_get_source_info_list(
        context,
        [](pa_context*, const pa_source_info* i, int eol, void* data) {
            auto* r = static_cast<Reading*>(data);
            if (eol != 0) return r->answered(eol);
            if (i != nullptr && i->monitor_of_sink == PA_INVALID_INDEX) collect(r->sources, *i);
        },
        reading);
    reading->sinkOp = pa_context_get_sink_info_list(
        context,
        [](pa_context*, const pa_sink_info* i, int eol, void* data) {
            auto* r = static_cast<Reading*>(data);
            if (eol != 0) return r->answered(eol);
            if (i != nullptr) collect(r->sinks, *i);
        },
        reading);
    // With one request missing, pending would never reach zero and reading_ would block every
    // later reading.
    if (reading->sourceOp == nullptr || reading->sinkOp == nullptr) cancelReading();
}

void PulseDeviceWatch::readingDone(Reading& reading) {
    // Keeps the Reading alive to the end of this function, while reading_ is already empty for the
    // read() below.
    const std::unique_ptr<Reading> done = std::move(reading_);
    pa_operation_unref(reading.sourceOp);
    pa_operation_unref(reading.sinkOp);
    // A failed reading leaves the earlier lists and current_ as they were.
    if (!reading.failed) {
        auto sources = ordered(reading.sources);
        auto sinks = ordered(reading.sinks);
        // Events also come for changes that the descriptions don't hold, such as a sink's volume;
        // those leave the counter alone.
        if (sources != sources_ || sinks != sinks_) {
            sources_ = std::move(sources);
            sinks_ = std::move(sinks);
            changes_.fetch_add(1, std::memory_order_release);
        }
        current_ = true;
    }
    connection_.signal();
    if (readAgain_ && context_ != nullptr) read(context_);
}

// Cancelled operations call back no more, so the Reading may be freed only after both are
// cancelled. One is null when read() could not make its request.
void PulseDeviceWatch::cancelReading() {
    if (reading_ == nullptr) return;
    for (pa_operation* op : {reading_->sourceOp, reading_->sinkOp}) {
        if (op == nullptr) continue;
        pa_operation_cancel(op);
        pa_operation_unref(op);
    }
    reading_.reset();
}

}  // namespace kadrelo::audio
