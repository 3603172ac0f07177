#ifndef VANTOREL_BENCH_MEMORY_H_
#define VANTOREL_BENCH_MEMORY_H_

#include <fstream>
#include <string>

namespace vantorel::bench {

// ResidentMB reads the process's resident memory in MB.
inline double ResidentMB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

}  // namespace vantorel::bench

#endif  // VANTOREL_BENCH_MEMORY_H_
