// `qrx serve`: a page on 127.0.0.1 to browse the archives below some folders.
#pragma once

#include <string>
#include <vector>

#include "commands.h"

namespace qrx::host::serve {

struct ServeOptions {
    int port = 0;        // 0: any free port
    bool open = true;    // start the user's browser when standard output is a terminal
    bool deep = true;
    std::string encoding = "WINDOWS-1252";
    ConvertSettings convert;  // for ?convert=png
};

// Prints the page's address on standard output, then serves until SIGINT,
// SIGTERM or SIGHUP; returns the exit code.
int RunServe(const DriverList& drivers, const ServeOptions& options, const std::vector<std::string>& paths);

}  // namespace qrx::host::serve
