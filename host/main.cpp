// qrx: list and extract game archives through the driver plug-ins.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver_set.h"
#include "qrx_main.h"
#include "rows.h"

namespace {

// The server and the libraries only it needs (HTTP, TLS, compression, ZIP
// writing) live in qrx-serve beside qrx, so that no other command loads
// them at start. Exec keeps the process, so signals sent to qrx reach the
// server.
int ExecServe(const qrx::host::DriverList&, const qrx::host::serve::ServeOptions&, const std::vector<std::string>&,
              char** argv) {
    const std::string server = qrx::host::ExecutableFolder() + "/qrx-serve";
    std::fflush(stdout);
    std::fflush(stderr);
    ::execv(server.c_str(), argv);
    std::fprintf(stderr, "qrx: cannot start %s: %s\n", qrx::host::Printable(server).c_str(), std::strerror(errno));
    return qrx::host::kExitFailure;
}

}  // namespace

int main(int argc, char** argv) { return qrx::host::RunQrx(argc, argv, ExecServe); }
