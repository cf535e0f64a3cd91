// lookcompiler: compiles a look source file and its bitmaps into one file.
#include <iostream>

#include "lookcompiler_program.h"

int main(int argc, char** argv) {
    return lookcompiler::RunLookCompiler(std::vector<std::string>(argv + 1, argv + argc), std::cout);
}
