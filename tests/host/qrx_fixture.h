// Runs the real qrx, with the test driver, in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_command.h"
#include "temp_dir.h"

namespace qrx::test {

// Each test gets its own folder. The write helpers return the bare name they were given, not the
// full path, so it can go straight into the arguments of a run started in that folder.
class Qrx : public ::testing::Test {
protected:
    TempDir dir;
    CommandResult Run(std::vector<std::string> args) {
        // Goes in front, so that the caller's arguments can begin with the subcommand.
        args.insert(args.begin(), {"--drivers", QRX_TEST_FAKE_DRIVERS});
        return RunCommand(std::string(QRX_TEST_BIN_DIR) + "/qrx", args, dir.path().string());
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        WriteFile(dir / name, bytes);
        return name;
    }
    std::string WriteText(const std::string& name, const std::string& text) {
        WriteFile(dir / name, text);
        return name;
    }
};

}  // namespace qrx::test
