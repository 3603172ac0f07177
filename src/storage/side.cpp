#include "storage/side.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <libdeflate.h>
#include <zip.h>

#include "atomicfile/atomicfile.h"
#include "core/json_record.h"
#include "core/libzip.h"
#include "core/strings.h"
#include "storage/storage.h"

#include "storage/files.h"

namespace vantorel::storage {

using core::Errorf;
using core::Fail;
using core::Result;
using core::Status;

template <typename V, core::RecordOf<Stamp> R>
void JSONFields(V& v, R& s) {
  v("format", s.Format);
  v("totals", s.Totals);
  v("app", s.App);
  v("options", core::RawJSON{s.Options}, core::Omit::kEmpty);
}

namespace internal {

namespace {

std::string zipError(zip_error_t* ze) { return fmt::format("zip: {}", zip_error_strerror(ze)); }

// Reads one whole entry of an open archive.
Result<std::string> readEntry(zip_t* za, std::string_view name) {
  const std::string n(name);
  zip_file_t* zf = zip_fopen(za, n.c_str(), 0);
  if (zf == nullptr) return Fail(Errorf("zip: {}: {}", n, zip_strerror(za)));
  std::string out;
  char buf[16384];
  zip_int64_t got = 0;
  while ((got = zip_fread(zf, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(got));
  if (got < 0) {
    auto err = Errorf("zip: {}: {}", n, zip_file_strerror(zf));
    zip_fclose(zf);
    return Fail(err);
  }
  zip_fclose(zf);
  return out;
}

// Entries carry no modification time of their own: the zip format's
// earliest, 1980-01-01 00:00 (MS-DOS date: day 1, month 1, year 0), so the
// same totals always give the same bytes.
constexpr zip_uint16_t kEarliestDate = (1 << 5) | 1;

// Entries are deflated at level 1: a side file is a cache written once per
// saved fight and read back whole, and its JSON repeats itself so much that
// the fastest level keeps most of the gain at a fraction of level 6's time.
constexpr int kDeflateLevel = 1;

// An entry deflated before libzip sees it, which libzip then stores as it
// is: libdeflate takes a fraction of zlib's time at the same level. The
// source gives libzip the deflated bytes, with the size and CRC-32 of the
// entry's own bytes.
struct Deflated {
  size_t size = 0;  // the entry's own bytes
  uint32_t crc = 0;
  std::string data;
  size_t at = 0;  // read position
  zip_error_t error;
};

zip_int64_t deflatedSource(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* d = static_cast<Deflated*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      d->at = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const size_t n = std::min(static_cast<size_t>(len), d->data.size() - d->at);
      std::memcpy(data, d->data.data() + d->at, n);
      d->at += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = d->size;
      st->comp_size = d->data.size();
      st->comp_method = ZIP_CM_DEFLATE;
      st->crc = d->crc;
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
      return sizeof *st;
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&d->error, data, len);
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&d->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// Deflates each entry's body; false when the compressor cannot be had.
// Each thread keeps its compressor for the next archive: it is a few
// hundred KiB that every save would otherwise allocate and touch anew, and
// its output does not depend on what it compressed before.
bool deflateAll(const std::vector<std::pair<std::string, std::string>>& entries, std::vector<Deflated>* out) {
  thread_local const std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
      libdeflate_alloc_compressor(kDeflateLevel), &libdeflate_free_compressor);
  if (!compressor) return false;
  out->resize(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& body = entries[i].second;
    Deflated& d = (*out)[i];
    zip_error_init(&d.error);
    d.size = body.size();
    d.crc = libdeflate_crc32(0, body.data(), body.size());
    const size_t bound = libdeflate_deflate_compress_bound(compressor.get(), body.size());
    d.data.resize_and_overwrite(bound, [&](char* buf, size_t) {
      return libdeflate_deflate_compress(compressor.get(), body.data(), body.size(), buf, bound);
    });
    if (d.data.empty()) return false;
  }
  return true;
}

// Builds the archive in memory and hands its bytes back.
Result<std::string> buildZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  core::SettleLibzip();
  std::vector<Deflated> deflated;
  if (!deflateAll(entries, &deflated)) return Fail("zip: deflate failed");
  zip_error_t ze;
  zip_error_init(&ze);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &ze);
  if (src == nullptr) {
    auto err = zipError(&ze);
    zip_error_fini(&ze);
    return Fail(err);
  }
  zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &ze);
  if (za == nullptr) {
    auto err = zipError(&ze);
    zip_error_fini(&ze);
    zip_source_free(src);
    return Fail(err);
  }
  zip_error_fini(&ze);
  zip_source_keep(src);  // the buffer must outlive the archive's close
  const auto fail = [&](std::string err) -> Result<std::string> {
    zip_discard(za);
    zip_source_free(src);
    for (auto& d : deflated) zip_error_fini(&d.error);
    return Fail(std::move(err));
  };
  for (size_t e = 0; e < entries.size(); ++e) {
    const std::string& name = entries[e].first;
    zip_source_t* s = zip_source_function(za, deflatedSource, &deflated[e]);
    if (s == nullptr) return fail(fmt::format("zip: {}", zip_strerror(za)));
    const zip_int64_t idx = zip_file_add(za, name.c_str(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (idx < 0) {
      zip_source_free(s);
      return fail(fmt::format("zip: {}: {}", name, zip_strerror(za)));
    }
    const auto i = static_cast<zip_uint64_t>(idx);
    if (zip_set_file_compression(za, i, ZIP_CM_DEFLATE, static_cast<zip_uint32_t>(kDeflateLevel)) != 0 || zip_file_set_dostime(za, i, 0, kEarliestDate, 0) != 0) {
      return fail(fmt::format("zip: {}: {}", name, zip_strerror(za)));
    }
  }
  if (zip_close(za) != 0) return fail(fmt::format("zip: {}", zip_strerror(za)));
  for (auto& d : deflated) zip_error_fini(&d.error);
  std::string out;
  if (zip_source_open(src) != 0) {
    auto err = zipError(zip_source_error(src));
    zip_source_free(src);
    return Fail(err);
  }
  char buf[16384];
  zip_int64_t got = 0;
  while ((got = zip_source_read(src, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(got));
  std::string err;
  if (got < 0) err = zipError(zip_source_error(src));
  zip_source_close(src);
  zip_source_free(src);
  if (!err.empty()) return Fail(err);
  return out;
}

}  // namespace

std::string optionsJSON(const regex::Options& o) {
  core::JSONWriter w;
  w.BeginObject();
  w.Field("MultiDamageAsOne", o.MultiDamageAsOne).Field("RecalcWardedHits", o.RecalcWardedHits);
  w.Field("IncludeInterceptFocus", o.IncludeInterceptFocus).Field("ACTChannelerPets", o.ACTChannelerPets);
  w.Field("PowerWardsAsReplenish", o.PowerWardsAsReplenish);
  w.EndObject();
  return w.Take();
}

Stamp currentStamp(const std::function<MadeWith()>& made) {
  Stamp s{kSideFormat, kTotalsFormat, "", ""};
  if (made) {
    MadeWith m = made();
    s.App = std::move(m.App);
    if (m.Options) s.Options = optionsJSON(*m.Options);
  }
  return s;
}

std::string encodeStamp(const Stamp& s) { return core::ToJSON(s); }

Result<Stamp> decodeStamp(std::string_view json) {
  auto doc = core::ParseJSON(json);
  if (!doc) return Fail(Errorf("stamp: {}", doc.error()));
  const core::JSONNode root = doc->Root();
  if (!root.IsObject()) return Fail("the stamp is not an object");
  Stamp s;
  if (auto read = core::DecodeJSON(root, s); !read) return Fail(core::Wrap("stamp: ", fieldError(read.error())));
  return s;
}

Result<std::string> sideBytes(const Stamp& stamp, std::vector<std::pair<std::string, std::string>> entries) {
  // Each body gets its line end where it lies: the totals are most of the
  // bytes, and a copy of them per save is a copy for nothing.
  for (auto& entry : entries) entry.second += '\n';
  entries.emplace(entries.begin(), "stamp.json", encodeStamp(stamp) + "\n");
  return buildZip(entries);
}

Status writeSide(const std::string& path, const Stamp& stamp, std::vector<std::pair<std::string, std::string>> entries) {
  auto bytes = sideBytes(stamp, std::move(entries));
  if (!bytes) return Fail(bytes.error());
  return cacheWrite(path, *bytes);
}

Result<std::string> readSide(const std::string& path, std::string_view name, Stamp* stamp) {
  *stamp = Stamp{};
  core::SettleLibzip();
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (za == nullptr) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, code);
    auto err = Errorf("open {}: {}", path, zip_error_strerror(&ze));
    zip_error_fini(&ze);
    return Fail(err);
  }
  std::unique_ptr<zip_t, void (*)(zip_t*)> closer(za, [](zip_t* z) { zip_discard(z); });
  auto stamp_text = readEntry(za, "stamp.json");
  if (!stamp_text) return Fail(stamp_text.error());
  auto st = decodeStamp(*stamp_text);
  if (!st) return Fail(st.error());
  *stamp = std::move(*st);
  return readEntry(za, name);
}

Result<std::string> sidePath(const std::string& base, const Header& h) {
  auto stem = fileStem(base, h);
  if (!stem) return Fail(stem.error());
  return *stem + ".side.zip";
}

}  // namespace internal

std::shared_ptr<const totals::Fight> Manager::Totals(const storage::Header& h) const {
  auto path = internal::sidePath(baseDir_, h);
  if (!path) return nullptr;
  if (IsRunning(h.SessionID)) Flush();
  Stamp stored;
  auto text = internal::readSide(*path, "totals.json", &stored);
  if (!text) return nullptr;
  if (!internal::same(stored, internal::currentStamp(Made))) return nullptr;
  auto fight = totals::ParseFight(*text);
  if (!fight) return nullptr;
  return std::make_shared<const totals::Fight>(std::move(*fight));
}

namespace {

// storeSide writes a fight's side file of the bytes made for it.
Status storeSide(const std::string& base, const storage::Header& h, const Result<std::string>& bytes) {
  if (!bytes) return Fail(bytes.error());
  auto path = internal::sidePath(base, h);
  if (!path) return Fail(path.error());
  return internal::cacheWrite(*path, *bytes);
}

}  // namespace

Status Manager::SaveTotals(const storage::Header& h, const totals::Fight& sums) const {
  return storeSide(baseDir_, h, SideBytes(sums));
}

Result<std::string> Manager::SideBytes(const totals::Fight& sums) const {
  return internal::sideBytes(internal::currentStamp(Made), {{"totals.json", sums.ToJSON()}});
}

void Manager::WriteSide(const storage::Header& h, const Result<std::string>& bytes) const {
  if (Status st = storeSide(baseDir_, h, bytes); !st) {
    log_.Info(fmt::format("[Storage] could not save encounter {}'s side file: {}", h.ID, st.error()));
  }
}

}  // namespace vantorel::storage
