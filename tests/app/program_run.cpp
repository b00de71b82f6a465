// SPDX-License-Identifier: GPL-3.0-or-later
#include "program_run.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/process.h"

namespace kadrelo::test {
namespace {

std::string contents(const std::string& path) {
    // A file that was never made, or is empty, reads as an empty string; no error is raised.
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void redirect(int fd, const std::string& path) {
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // This runs in the child after the fork, so `_exit` leaves without running the test's own exit
    // handlers; status 126 tells the test that an output file could not be opened.
    if (file < 0) _exit(126);
    dup2(file, fd);
    close(file);
}

}  // namespace

ProgramRun::ProgramRun(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    // Everything is made ready before the fork: the child of a threaded
    // test only redirects and executes.
    std::vector<std::string> variables;
    for (char** v = environ; *v != nullptr; ++v) variables.emplace_back(*v);
    // Settings of its own, never the user's, unless the test gives a folder.
    std::vector<std::string> changes{"XDG_CONFIG_HOME=" + (dir_ / "config")};
    // The caller's changes come last, so a caller's XDG_CONFIG_HOME replaces the one set above.
    changes.insert(changes.end(), environment.begin(), environment.end());
    for (const std::string& change : changes) {
        const std::string name = change.substr(0, change.find('='));
        // The "=" is part of the match, so changing HOME leaves a variable such as HOMEPAGE alone.
        std::erase_if(variables, [&](const std::string& v) { return v.compare(0, name.size() + 1, name + "=") == 0; });
        // "NAME" alone is as long as its name and only erases; "NAME=" is one longer and sets an
        // empty value.
        if (change.size() > name.size()) variables.push_back(change);
    }
    std::vector<char*> envp;
    // These pointers reach into the strings of `variables`, which must not change from here on.
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvText{KADRELO_BINARY};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = dir_ / "out", err = dir_ / "err";

    pid_ = fork();
    // The parent returns here, also when the fork failed; `pid_` is then -1, and `exitStatus` and
    // `end` do nothing.
    if (pid_ != 0) return;
    redirect(1, out);
    redirect(2, err);
    execve(argv[0], argv.data(), envp.data());
    // Reached only when `execve` failed.
    _exit(127);
}

ProgramRun::~ProgramRun() { end(); }

std::optional<int> ProgramRun::exitStatus(int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!status_ && pid_ > 0) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // A program ended by SIGTERM (15) gives 143.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        // Checked after the `waitpid`, so even `ms` = 0 polls once.
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
}

void ProgramRun::end() {
    // Once the status is known the child has been reaped and its pid may belong to another
    // process, so it must not be signalled again.
    if (pid_ <= 0 || status_) return;
    kill(pid_, SIGTERM);
    if (!exitStatus(5000)) {
        kill(pid_, SIGKILL);
        exitStatus(5000);
    }
}

std::string ProgramRun::out() const { return contents(dir_ / "out"); }
std::string ProgramRun::err() const { return contents(dir_ / "err"); }

}  // namespace kadrelo::test
