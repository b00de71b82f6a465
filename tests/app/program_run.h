// SPDX-License-Identifier: GPL-3.0-or-later
// The real kadrelo program run as a child of a test, with what it prints on
// stdout and stderr kept for the test to read.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "support/process.h"

namespace kadrelo::test {

class ProgramRun {
public:
    // Starts the program with `arguments`; `environment` changes the test's
    // own environment for it: "NAME=value" sets, "NAME" alone unsets. Its
    // settings are its own: XDG_CONFIG_HOME names an empty folder, unless
    // `environment` sets it.
    explicit ProgramRun(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {});
    // Ends it (SIGTERM) if it still runs.
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Its exit status once it ended within `ms` (128 + the signal when a
    // signal ended it); nothing while it still runs.
    std::optional<int> exitStatus(int ms);
    // Ends it and waits for the end.
    void end();

    std::string out() const;
    std::string err() const;

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    TempDir dir_;
};

}  // namespace kadrelo::test
