// The program's start: everything is built and run by RunProgram.

#include <string>
#include <vector>

#include "app/startup.h"

#ifndef VANTOREL_VERSION
#define VANTOREL_VERSION "dev"
#endif

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  vantorel::app::RunProgram(VANTOREL_VERSION, args);
}
