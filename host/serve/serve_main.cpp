// qrx-serve: `qrx serve`, which qrx hands over to with its command line.
#include "qrx_main.h"
#include "serve.h"

namespace {

int Serve(const qrx::host::DriverList& drivers, const qrx::host::serve::ServeOptions& options,
          const std::vector<std::string>& paths, char**) {
    return qrx::host::serve::RunServe(drivers, options, paths);
}

}  // namespace

int main(int argc, char** argv) { return qrx::host::RunQrx(argc, argv, Serve); }
