// SPDX-License-Identifier: GPL-3.0-or-later
// Driving the private test sound server from a test: restarting or killing
// it, and asking it questions with pactl.
#pragma once

#include <string>

namespace kadrelo::test {

// Runs the server script with an action (start, stop, kill) on the test
// server's folder; true on success.
bool serverScript(const std::string& action);

// Runs pactl with the arguments against the test server; its output.
std::string pactl(const std::string& arguments);

// How many of the server's <what> (sink-inputs, source-outputs) are ours.
int countOurs(const std::string& what);

// Takes a test device off the server, as unplugging it would, and puts it
// back as it was (loaded again with the same arguments; the server's
// defaults are set again too). By its sink or source name.
bool unplug(const std::string& device);
bool plugIn(const std::string& device);

// Gives a sink another description, as a desktop's settings may; false where
// the server offers no way to (pipewire-pulse has none).
bool renameSink(const std::string& sink, const std::string& description);

}  // namespace kadrelo::test
