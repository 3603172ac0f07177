// Fuzzes the boss-mark store reader: the input is mobs.json.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_file.h"
#include "sides/mobs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto path = vantorel::fuzz::InputFile(data, size, "mobs.json");
  // Results are thrown away because no answer is wrong here: a run fails only by crashing,
  // aborting or tripping a sanitizer, whatever the file holds.
  auto mobs = vantorel::sides::LoadMobs(path);
  (void)mobs.Why("Ossuary: Cathedral of Bones [Raid]", "a bone golem");
  (void)mobs.Learnable("Ossuary: Cathedral of Bones [Raid]");
  (void)mobs.ReadSaved();
  return 0;
}
