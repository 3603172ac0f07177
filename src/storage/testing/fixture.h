#ifndef VANTOREL_STORAGE_TESTING_FIXTURE_H_
#define VANTOREL_STORAGE_TESTING_FIXTURE_H_

// The storage tests' fixture: a scratch base folder, a clock set by hand,
// the archive fixtures, and readers of gzip and zip files that go through
// the libraries directly rather than through the store. Header-only and
// used by the storage's tests alone, so that the test-support library does
// not depend on the storage.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <zip.h>
#include <zlib.h>

#include "core/time.h"
#include "storage/storage.h"
#include "testsupport/fights.h"
#include "testsupport/scratch_dir.h"

namespace vantorel::storage {

// A time some while before another, for the tests' fixtures.
inline core::Time operator-(core::Time t, core::Duration d) { return t.Add(-d); }

}  // namespace vantorel::storage

namespace vantorel::testsupport {

using FakeClock = core::ManualClock;

// The id of the session a store opened at kNow makes.
inline constexpr const char* kID = "session-20240315-200000";

// IDs lists the fights' ids in the order given.
inline std::vector<int64_t> IDs(const std::vector<storage::HeaderRef>& list) {
  std::vector<int64_t> out;
  for (const auto& h : list) out.push_back(h->ID);
  return out;
}

// Gunzip reads a whole gzip file through zlib.
inline std::string Gunzip(const std::filesystem::path& p) {
  gzFile f = gzopen(p.c_str(), "rb");
  if (f == nullptr) return "<cannot open>";
  std::string out;
  char buf[4096];
  int n = 0;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  gzclose(f);
  return out;
}

// ZipEntry is one entry of a zip as libzip reports it.
struct ZipEntry {
  std::string name;
  std::string body;
  uint16_t method = 0;
};

inline std::vector<ZipEntry> ReadZip(const std::filesystem::path& p) {
  std::vector<ZipEntry> out;
  int code = 0;
  zip_t* za = zip_open(p.c_str(), ZIP_RDONLY, &code);
  if (za == nullptr) return out;
  const zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
    ZipEntry e{st.name, "", st.comp_method};
    zip_file_t* zf = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    char buf[4096];
    zip_int64_t got = 0;
    while (zf != nullptr && (got = zip_fread(zf, buf, sizeof buf)) > 0) e.body.append(buf, static_cast<size_t>(got));
    if (zf != nullptr) zip_fclose(zf);
    out.push_back(std::move(e));
  }
  zip_discard(za);
  return out;
}

// StorageTest is a StoreTest whose folder holds the base folder "data",
// with a clock at kNow.
class StorageTest : public StoreTest {
 protected:
  std::string Base() const { return (root_ / "data").string(); }
  std::filesystem::path Data(std::string_view rel) const { return root_ / "data" / rel; }
  std::filesystem::path SessionDir(std::string_view id) const { return root_ / "data" / "sessions" / id; }

  // CopyFixture copies testdata/storage/<name>/ into the test's folder.
  void CopyFixture(std::string_view name) {
    std::filesystem::copy(TestData("storage") / name, root_,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  }

  std::unique_ptr<storage::Manager> Open() { return storage::NewManager(Base(), clock_); }

  FakeClock clock_{kNow};
};

}  // namespace vantorel::testsupport

#endif  // VANTOREL_STORAGE_TESTING_FIXTURE_H_
