#include "pulse_control.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace kadrelo::test {
namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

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

std::string pactl(const std::string& arguments) {
    return run("HOME=" + env("KADRELO_PULSE_DIR") + "/home pactl " + arguments + " 2>&1");
}

int countOurs(const std::string& what) {
    const std::string out = pactl("list " + what);
    const std::string mark = "application.name = \"Kadrelo\"";
    int count = 0;
    for (auto at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1)) ++count;
    return count;
}

}  // namespace kadrelo::test
