// SPDX-License-Identifier: GPL-3.0-or-later
#include "pulse_control.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kadrelo::test {
namespace {

// Controls the test sound server through shell commands and, for renaming a sink, through its
// command-line socket. The environment says where the server's folder and script are and which
// server runs, and is read afresh on each call. Most questions and changes go through pactl(),
// whose text output is searched for the answer. Changes to devices are confirmed by asking the
// server again, not by the command's exit status.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The exit status that pclose() collects is dropped, so callers can judge only by the text; a
// failed popen() gives an empty one.
std::string run(const std::string& command) {
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return output;
    std::array<char, 4096> chunk;
    while (std::fgets(chunk.data(), static_cast<int>(chunk.size()), pipe.get()) != nullptr) output += chunk.data();
    return output;
}

}  // namespace

bool serverScript(const std::string& action) {
    std::string command = env("KADRELO_PULSE_SCRIPT") + " " + action + " " + env("KADRELO_PULSE_DIR");
    return std::system(command.c_str()) == 0;
}

// Error messages are folded into the returned text by 2>&1.
std::string pactl(const std::string& arguments) {
    return run("HOME=" + env("KADRELO_PULSE_DIR") + "/home pactl " + arguments + " 2>&1");
}

namespace {

// How the test server scripts load each test device. PulseAudio's null sinks
// need norewinds=1: without it a sink plays with up to two seconds of
// latency, and a recording of its monitor lags that far behind.
std::string moduleArguments(const std::string& device) {
    if (device == "kadrelo_mic") {
        // The microphone is fed by the monitor of kadrelo_mic_feed, so that sink must be loaded
        // first.
        return "module-remap-source source_name=kadrelo_mic master=kadrelo_mic_feed.monitor remix=no "
               "source_properties=device.description=Test-microphone";
    }
    const bool pulseaudio = env("KADRELO_SOUND_SERVER") != "pipewire";
    return "module-null-sink sink_name=" + device + " rate=44000 format=s16le channels=2 " +
           (pulseaudio ? "norewinds=1 " : "") + "sink_properties=device.description=" +
           (device == "kadrelo_speaker" ? std::string("Test-loudspeaker") : std::string("Microphone-feed"));
}

// The number of the module that made the device, or empty.
std::string moduleOf(const std::string& device) {
    std::istringstream lines(pactl("list short modules"));
    // The closing space keeps kadrelo_mic from matching kadrelo_mic_feed; each line is padded
    // below so that a name at its very end matches too.
    const std::string mark1 = "sink_name=" + device + " ", mark2 = "source_name=" + device + " ";
    for (std::string line; std::getline(lines, line);) {
        const std::string padded = line + " ";
        if (padded.find(mark1) != std::string::npos || padded.find(mark2) != std::string::npos) {
            // The number is the first column: a line starting "23", a tab and "module-null-sink"
            // gives "23".
            return line.substr(0, line.find_first_of(" \t"));
        }
    }
    return {};
}

}  // namespace

// False also when the device was not there to begin with.
bool unplug(const std::string& device) {
    const std::string module = moduleOf(device);
    if (module.empty()) return false;
    pactl("unload-module " + module);
    return moduleOf(device).empty();
}

bool plugIn(const std::string& device) {
    pactl("load-module " + moduleArguments(device));
    // Set again after loading, since a default can only name a device that exists.
    pactl("set-default-sink kadrelo_speaker");
    pactl("set-default-source kadrelo_mic");
    return !moduleOf(device).empty();
}

bool renameSink(const std::string& sink, const std::string& description) {
    if (env("KADRELO_SOUND_SERVER") == "pipewire") return false;
    // The server's command line, on the socket the test server opens for it.
    const std::string path = env("KADRELO_PULSE_DIR") + "/cli";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its closing null as well, hence >= and the extra byte copied below.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    bool sent = false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        // Ended by closing our side ("exit" would end the server).
        const std::string command = "update-sink-proplist " + sink + " device.description=" + description + "\n";
        sent = write(fd, command.data(), command.size()) == static_cast<ssize_t>(command.size());
        shutdown(fd, SHUT_WR);
        char reply[256];
        // Reads until the server closes its side, so that it is done with the command before pactl
        // asks for the result.
        while (sent && read(fd, reply, sizeof reply) > 0) {}
    }
    close(fd);
    return sent && pactl("list sinks").find("Description: " + description) != std::string::npos;
}

// Counts the property lines that carry our application name; output without any, an error message
// included, gives 0.
int countOurs(const std::string& what) {
    const std::string out = pactl("list " + what);
    const std::string mark = "application.name = \"Kadrelo\"";
    int count = 0;
    for (auto at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1)) ++count;
    return count;
}

}  // namespace kadrelo::test
