// The server's routes and its checks on every request.
#pragma once

#include <string>

#include "library.h"
#include "serve.h"

namespace httplib {
class Server;
}

namespace qrx::host::serve {

struct Site {
    Library* library = nullptr;
    const ServeOptions* options = nullptr;
    std::string token;
    int port = 0;  // the port bound, for the Host check
};

// Installs the checks (Host header, token) and every route on server. site
// must outlive the server.
void InstallRoutes(httplib::Server& server, const Site& site);

}  // namespace qrx::host::serve
