// The command line of qrx, shared by the programs qrx and qrx-serve so that
// both read the options with the same code.
#pragma once

#include <string>
#include <vector>

#include "commands.h"
#include "serve/serve.h"

namespace qrx::host {

// Runs `qrx serve` once its options are read; argv is the program's own,
// unchanged.
using ServeRunner = int (*)(const DriverList& drivers, const serve::ServeOptions& options,
                            const std::vector<std::string>& paths, char** argv);

// Parses the command line, runs the command and ends the process with its
// exit code.
int RunQrx(int argc, char** argv, ServeRunner runServe);

}  // namespace qrx::host
