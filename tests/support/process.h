// SPDX-License-Identifier: GPL-3.0-or-later
// A child process for tests (players and recorders of the test sound
// server): started at construction, ended at destruction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

namespace kadrelo::test {

class Process {
public:
    // Runs argv[0] (looked up in PATH) with its arguments; stdout goes to
    // `output` when it is not empty.
    explicit Process(const std::vector<std::string>& argv, const std::string& output = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return pid_ > 0; }
    // Waits for the end; its exit code, or -1.
    int wait();
    // True once it has ended (its exit code is then kept for wait()).
    bool ended();
    // Asks it to end (SIGINT, as a user's Ctrl+C) and waits.
    int stop();

private:
    pid_t pid_ = -1;
    int status_ = 0;
    bool reaped_ = false;
};

// Raw sample files.
std::vector<std::int16_t> readSamples(const std::string& path);
void writeSamples(const std::string& path, const std::vector<std::int16_t>& samples);

// Deterministic white noise, `count` samples.
std::vector<std::int16_t> noise(std::size_t count, std::uint32_t seed);

// Where `needle` starts in `haystack`, or -1.
long find(const std::vector<std::int16_t>& haystack, const std::vector<std::int16_t>& needle);

// A fresh temporary folder, removed with all it holds when this goes: the
// real-time tests are run hundreds of times, with seconds of recordings each.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // `name` within the folder.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace kadrelo::test
