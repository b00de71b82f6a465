// SPDX-License-Identifier: GPL-3.0-or-later
#include "process.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kadrelo::test {

// Runs a child process for a test, and handles raw sample files, repeatable noise and a temporary
// folder. The child execs the command, or leaves with 127 when that fails, which wait() hands back
// as its exit code. ended() polls and keeps the status in status_; wait() blocks only if that has
// not happened, then clears pid_, so a second wait() gives -1 and the destructor kills nothing.
Process::Process(const std::vector<std::string>& argv, const std::string& output) {
    pid_ = fork();
    if (pid_ == 0) {
        if (!output.empty()) {
            int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                dup2(fd, 1);
                close(fd);
            }
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // _exit() skips the exit handlers and stdio buffers copied from the parent, which would
        // otherwise run or be flushed twice.
        _exit(127);
    }
}

Process::~Process() {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool Process::ended() {
    if (pid_ <= 0 || reaped_) return true;
    // With WNOHANG, waitpid() gives 0 while the child still runs, so reaped_ stays false.
    reaped_ = waitpid(pid_, &status_, WNOHANG) == pid_;
    return reaped_;
}

int Process::wait() {
    if (pid_ <= 0) return -1;
    if (!reaped_) waitpid(pid_, &status_, 0);
    pid_ = -1;
    reaped_ = false;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

int Process::stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGINT);
    return wait();
}

std::vector<std::int16_t> readSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An odd last byte is dropped: 5 bytes give 2 samples. A file that cannot be opened gives
    // none.
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::copy_n(bytes.data(), samples.size() * 2, reinterpret_cast<char*>(samples.data()));
    return samples;
}

void writeSamples(const std::string& path, const std::vector<std::int16_t>& samples) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
}

std::vector<std::int16_t> noise(std::size_t count, std::uint32_t seed) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> value(-32768, 32767);
    std::vector<std::int16_t> samples(count);
    for (auto& s : samples) s = static_cast<std::int16_t>(value(generator));
    return samples;
}

// Counts in samples, not stereo frames.
long find(const std::vector<std::int16_t>& haystack, const std::vector<std::int16_t>& needle) {
    auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
    return it == haystack.end() ? -1 : static_cast<long>(it - haystack.begin());
}

TempDir::TempDir() : path_("/tmp/kadrelo-test-XXXXXX") {
    // mkdtemp() writes the chosen name over the X's in path_ itself.
    if (mkdtemp(path_.data()) == nullptr) throw std::runtime_error("cannot make a folder in /tmp");
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace kadrelo::test
