#ifndef VANTOREL_FUZZ_FUZZ_FILE_H_
#define VANTOREL_FUZZ_FUZZ_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantorel::fuzz {

// InputFile writes one input to a file in a scratch folder made once per
// process (and removed at its normal end) and gives the file's path. The
// same path serves every input, so a reader that moves a bad file aside
// finds a fresh one next time.
std::string InputFile(const uint8_t* data, size_t size, const std::string& name);

}  // namespace vantorel::fuzz

#endif  // VANTOREL_FUZZ_FUZZ_FILE_H_
