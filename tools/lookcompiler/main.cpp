// lookcompiler: compiles a look source file and its bitmaps into one file.
#include <ostream>

#include "checked_stdout.h"
#include "lookcompiler_program.h"

int main(int argc, char** argv) {
    tools::CheckedStdout out;
    std::ostream console(&out);
    const int exitCode = lookcompiler::RunLookCompiler(std::vector<std::string>(argv + 1, argv + argc), console);
    return out.Finish("lookcompiler") ? exitCode : lookcompiler::kExitFailure;
}
