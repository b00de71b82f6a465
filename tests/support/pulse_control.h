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

}  // namespace kadrelo::test
