#include "storage/lines_file.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <libdeflate.h>
#include <zlib.h>

#include "core/file.h"
#include "core/strings.h"
#include "storage/files.h"

namespace vantorel::storage {

namespace fs = std::filesystem;
using core::Fail;
using core::Status;

namespace {

constexpr size_t kMaxLine = 1 << 20;  // longest line a lines file may hold

std::string gzipError(const z_stream& zs, int rc) {
  if (rc == Z_MEM_ERROR) return "gzip: out of memory";
  std::string_view msg = zs.msg != nullptr ? zs.msg : "corrupt input";
  if (msg == "incorrect data check" || msg == "incorrect length check") return "gzip: invalid checksum";
  if (msg == "incorrect header check" || msg == "unknown compression method" || msg == "unknown header flags set") {
    return "gzip: invalid header";
  }
  return fmt::format("gzip: {}", msg);
}

// Adds the complete lines of *buf to *lines and keeps the unfinished rest.
Status takeLines(std::string* buf, std::vector<std::string>* lines) {
  size_t start = 0;
  for (;;) {
    const size_t nl = buf->find('\n', start);
    if (nl == std::string::npos) break;
    size_t end = nl;
    if (end > start && (*buf)[end - 1] == '\r') --end;
    if (end - start > kMaxLine) return Fail("line too long");
    lines->emplace_back(*buf, start, end - start);
    start = nl + 1;
  }
  buf->erase(0, start);
  if (buf->size() > kMaxLine + 1) return Fail("line too long");
  return {};
}

}  // namespace

namespace internal {


// The lines are compressed straight from the blocks the fight keeps them
// in, a run of whole lines at a time (see core::TextArray), each run (or
// each piece of a long one, kMemberBytes) a gzip member of its own: a
// series of members is one gzip file to every reader (ours included), and
// compressing a whole piece at once at the default level costs far less
// time than a stream compressor at the same level, which matters on long
// fights. The deflate window is 32 KiB, so the cuts lose next to nothing.
// A writer keeps this much of its output buffers for the next fight and
// lets go of the rest: every save worker has a writer, and the buffers a
// long fight grew, kept by each, raised the peak of a long night.
constexpr size_t kKeptOutput = 256 << 10;
// Lines of at least this size may be compressed by helper threads.
constexpr size_t kHelpedFrom = 1 << 20;
// A member holds at most this much of a run (but always whole lines): the
// last long fight of a run, which the run waits for, is then shared among
// the helpers a piece each, where whole runs of 1 MiB kept them idle
// behind the one that took the last; a new member every 256 KiB makes the
// file about 1.6 % larger.
constexpr size_t kMemberBytes = 256 * 1024;

LinesWriter::LinesWriter() : compressor_(libdeflate_alloc_compressor(6)) {}  // gzip's and zlib's default level

LinesWriter::~LinesWriter() { libdeflate_free_compressor(compressor_); }

Status LinesWriter::Write(const std::string& path, const core::TextList& lines,
                          const std::function<int()>& helpers) {
  if (compressor_ == nullptr) return Fail("gzip: out of memory");
  std::vector<std::string_view> runs;
  size_t total = 0;
  lines.ForEachRun([&](std::string_view run) {
    total += run.size();
    while (run.size() > kMemberBytes) {
      // Cut after the last line that ends within the piece; a longer line
      // goes whole.
      size_t end = run.rfind('\n', kMemberBytes - 1);
      if (end == std::string_view::npos) end = run.find('\n', kMemberBytes);
      if (end == std::string_view::npos || end + 1 == run.size()) break;
      runs.push_back(run.substr(0, end + 1));
      run.remove_prefix(end + 1);
    }
    runs.push_back(run);
  });
  // An empty fight still gets one (empty) member: a gzip file is never empty.
  if (runs.empty()) runs.emplace_back("", 0);
  if (parts_.size() < runs.size()) parts_.resize(runs.size());
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  // Compresses the next run not yet taken into the thread's scratch, and
  // keeps just the compressed bytes: a part made at the bound's size would
  // hold about as much as the lines themselves until the file is written,
  // for every long fight the workers and their helpers have in hand.
  // False once none is left.
  const auto step = [&](libdeflate_compressor* c, std::string& scratch) {
    const size_t i = next.fetch_add(1);
    if (i >= runs.size()) return false;
    const std::string_view run = runs[i];
    const size_t bound = libdeflate_gzip_compress_bound(c, run.size());
    size_t n = 0;
    scratch.resize_and_overwrite(std::max(bound, scratch.size()), [&](char* buf, size_t size) {
      n = libdeflate_gzip_compress(c, run.data(), run.size(), buf, bound);
      return size;
    });
    if (n == 0) failed = true;
    parts_[i].assign(scratch, 0, n);
    return true;
  };
  {
    // A long fight that someone waits for (the last of a night, say) is
    // compressed by helper threads beside this one, a run each at a time.
    std::vector<std::jthread> threads;
    do {
      if (threads.empty() && helpers && total >= kHelpedFrom && next.load() + 1 < runs.size()) {
        const int n = std::min<int>(helpers(), static_cast<int>(runs.size() - next.load()) - 1);
        for (int h = 0; h < n; ++h) {
          threads.emplace_back([&] {
            libdeflate_compressor* c = libdeflate_alloc_compressor(6);
            if (c == nullptr) {
              failed = true;
              return;
            }
            std::string scratch;
            while (step(c, scratch)) {
            }
            libdeflate_free_compressor(c);
          });
        }
      }
    } while (step(compressor_, scratch_));
  }
  Status st;
  if (failed) {
    st = Fail("gzip: compression failed");
  } else {
    const size_t count = runs.size();
    st = atomicWriteWith(path, [&](const atomicfile::Sink& write) {
      for (size_t i = 0; i < count; ++i) write(parts_[i]);
    });
  }
  size_t kept = 0;
  for (auto& part : parts_) {
    kept += part.capacity();
    if (kept > kKeptOutput) std::string().swap(part);
  }
  if (scratch_.capacity() > kKeptOutput) std::string().swap(scratch_);
  return st;
}

Status writeLines(const std::string& path, const core::TextList& lines) {
  LinesWriter writer;
  return writer.Write(path, lines);
}

Status readLines(const std::string& path, std::vector<std::string>* lines) {
  lines->clear();
  auto f = core::File::Open(path);
  if (!f) return Fail(f.error());
  std::vector<char> in(1 << 16);
  auto first = f->Read(in.data(), in.size());
  if (!first) return Fail(first.error());
  size_t have = *first;
  // A gzip stream begins with the magic bytes and the deflate method.
  if (have < 3 || static_cast<unsigned char>(in[0]) != 0x1f || static_cast<unsigned char>(in[1]) != 0x8b ||
      in[2] != 8) {
    return Fail(have == 0 ? "EOF" : "gzip: invalid header");
  }
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return Fail("gzip: out of memory");
  std::string pending;
  char out[1 << 16];
  Status st;
  bool ended = false;    // the last member ended and no input followed yet
  bool out_full = false;  // the last call filled the output: more may wait
  zs.next_in = reinterpret_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(have);
  for (;;) {
    if (zs.avail_in == 0 && !out_full) {
      auto n = f->Read(in.data(), in.size());
      if (!n) {
        st = Fail(n.error());
        break;
      }
      if (*n == 0) {
        if (!ended) st = Fail("unexpected EOF");
        break;
      }
      zs.next_in = reinterpret_cast<Bytef*>(in.data());
      zs.avail_in = static_cast<uInt>(*n);
    }
    if (ended) {
      // Another member follows: it must be a gzip stream of its own.
      if (inflateReset(&zs) != Z_OK) {
        st = Fail("gzip: invalid header");
        break;
      }
      ended = false;
    }
    zs.next_out = reinterpret_cast<Bytef*>(out);
    zs.avail_out = sizeof out;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    out_full = zs.avail_out == 0;
    pending.append(out, sizeof out - zs.avail_out);
    if (st = takeLines(&pending, lines); !st) break;
    if (rc == Z_STREAM_END) {
      ended = true;
      out_full = false;
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      st = Fail(gzipError(zs, rc));
      break;
    }
  }
  inflateEnd(&zs);
  if (!st) return st;
  if (!pending.empty()) {
    if (pending.back() == '\r') pending.pop_back();
    lines->push_back(std::move(pending));
  }
  return {};
}

}  // namespace internal

}  // namespace vantorel::storage
