#include "web/files.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <zlib.h>

#include "core/numbers.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "web/guard.h"
#include "web/render.h"

namespace vantorel::web {

std::string cleanPath(std::string_view path) {
  std::vector<std::string_view> kept;
  for (std::string_view seg : core::Split(path, "/")) {
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(seg);
  }
  std::string out;
  for (std::string_view seg : kept) {
    out += '/';
    out += seg;
  }
  return out.empty() ? "/" : out;
}

std::string contentType(std::string_view name, std::string_view data) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
  };
  const size_t slash = name.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (const size_t dot = base.rfind('.'); dot != std::string_view::npos) {
    const std::string ext = core::ToLowerText(base.substr(dot));
    for (const auto& [e, type] : kTypes) {
      if (ext == e) return std::string(type);
    }
  }
  if (data.find('\0') == std::string_view::npos && core::utf8::Valid(data)) return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

namespace {

const core::EmbeddedFile* findFile(std::span<const core::EmbeddedFile> files, std::string_view name) {
  for (const core::EmbeddedFile& f : files) {
    if (f.Name == name) return &f;
  }
  return nullptr;
}

struct ByteRange {
  size_t start = 0;
  size_t length = 0;
};

// parseRanges reads a "bytes=" Range header against a size, as HTTP file
// servers do: "a-b" (b past the end is cut to it), "a-" (from a on), "-n"
// (the last n bytes). Nothing (std::nullopt) for a header that is
// malformed or whose ranges all lie past the end; ranges past the end are
// left out.
std::optional<std::vector<ByteRange>> parseRanges(std::string_view header, size_t size) {
  constexpr std::string_view kPrefix = "bytes=";
  if (!header.starts_with(kPrefix)) return std::nullopt;
  std::vector<ByteRange> out;
  bool overlap = false;
  for (std::string_view spec : core::Split(header.substr(kPrefix.size()), ",")) {
    spec = core::TrimSpace(spec);
    if (spec.empty()) continue;
    const size_t dash = spec.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view a = core::TrimSpace(spec.substr(0, dash));
    const std::string_view b = core::TrimSpace(spec.substr(dash + 1));
    auto number = [](std::string_view s) -> std::optional<uint64_t> {
      if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
      auto n = core::ParseInt(s);
      if (!n || *n < 0) return std::nullopt;
      return static_cast<uint64_t>(*n);
    };
    if (a.empty()) {
      // The last n bytes.
      auto n = number(b);
      if (!n) return std::nullopt;
      if (*n == 0) continue;
      const size_t len = static_cast<size_t>(std::min<uint64_t>(*n, size));
      out.push_back({size - len, len});
      overlap = true;
      continue;
    }
    auto start = number(a);
    if (!start) return std::nullopt;
    uint64_t end = size == 0 ? 0 : size - 1;
    if (!b.empty()) {
      auto e = number(b);
      if (!e || *e < *start) return std::nullopt;
      end = std::min<uint64_t>(*e, end);
    }
    if (*start >= size) continue;  // past the end
    overlap = true;
    out.push_back({static_cast<size_t>(*start), static_cast<size_t>(end - *start + 1)});
  }
  if (!overlap) return std::nullopt;
  return out;
}

// gzip gives data as one gzip member at the level; empty on failure
// (only without memory).
std::string gzip(std::string_view data, int level) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return "";
  std::string out;
  out.resize(deflateBound(&z, static_cast<uLong>(data.size())) + 32);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return "";
  return out;
}

bool textType(std::string_view type) {
  return type.starts_with("text/") || type.starts_with("application/json") || type.starts_with("image/svg+xml") ||
         type.starts_with("application/javascript");
}

// What a static file is served with besides its bytes, made at its first
// request and kept: the files never change while the program runs.
struct FileForms {
  std::string etag;     // of the bytes as they are
  std::string gzEtag;   // of the gzip form
  std::string gz;       // the gzip form; empty for a type not worth it
};

const FileForms& formsOf(const core::EmbeddedFile& f, std::string_view type) {
  static std::mutex mu;
  static std::map<const void*, FileForms> made;
  std::lock_guard lock(mu);
  auto it = made.find(f.Data.data());
  if (it != made.end()) return it->second;
  // CRC-32 and size stand for the bytes: a validator need only change when
  // they do, between builds of the program.
  const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(f.Data.data()), static_cast<uInt>(f.Data.size()));
  FileForms forms;
  forms.etag = fmt::format("\"{:08x}-{:x}\"", crc, f.Data.size());
  forms.gzEtag = fmt::format("\"{:08x}-{:x}-gz\"", crc, f.Data.size());
  if (textType(type) && f.Data.size() >= 1024) {
    std::string gz = gzip(f.Data, Z_BEST_COMPRESSION);
    if (!gz.empty() && gz.size() < f.Data.size()) forms.gz = std::move(gz);
  }
  return made.emplace(f.Data.data(), std::move(forms)).first->second;
}

// matchesTag tells whether an If-None-Match value names one of the tags
// ("*" names any; weak tags compare by their opaque part).
bool matchesTag(std::string_view header, std::initializer_list<std::string_view> tags) {
  for (std::string_view item : core::Split(header, ",")) {
    item = core::TrimSpace(item);
    if (item == "*") return true;
    if (item.starts_with("W/")) item.remove_prefix(2);
    for (std::string_view t : tags) {
      if (item == t) return true;
    }
  }
  return false;
}

}  // namespace

void serveEmbedded(const Request& r, Response& w, std::string_view path) {
  serveEmbedded(r, w, path, EmbeddedStatic());
}

void serveEmbedded(const Request& r, Response& w, std::string_view path, std::span<const core::EmbeddedFile> files) {
  const std::string name = cleanPath(std::string("/") + std::string(path)).substr(1);
  const core::EmbeddedFile* f = name.empty() ? nullptr : findFile(files, name);
  if (f == nullptr) return Error(w, 404, "404 page not found");
  const std::string_view data = f->Data;
  const std::string type = contentType(name, data);
  const FileForms& forms = formsOf(*f, type);
  w.headers.Set("Content-Type", type);
  // Names carry no hash, so a browser asks again each time; the answer is
  // a 304 without a body while its copy stands.
  w.headers.Set("Cache-Control", "no-cache");
  w.headers.Set("Accept-Ranges", "bytes");
  if (!forms.gz.empty()) w.headers.Set("Vary", "Accept-Encoding");
  const std::string range = r.headers.Get("Range");
  const bool zipped = !forms.gz.empty() && range.empty() && acceptsGzip(r);
  w.headers.Set("ETag", zipped ? forms.gzEtag : forms.etag);
  if (const std::string match = r.headers.Get("If-None-Match");
      !match.empty() && matchesTag(match, {forms.etag, forms.gzEtag})) {
    w.status = 304;
    return;
  }
  if (zipped) {
    w.headers.Set("Content-Encoding", "gzip");
    w.body.assign(forms.gz);
    return;
  }
  // An If-Range that does not name the file as it is now gets it whole.
  if (range.empty() || (r.headers.Has("If-Range") && r.headers.Get("If-Range") != forms.etag)) {
    w.body.assign(data);
    return;
  }
  auto ranges = parseRanges(range, data.size());
  if (!ranges) {
    w.headers.Set("Content-Range", fmt::format("bytes */{}", data.size()));
    return Error(w, 416, "invalid range: failed to overlap");
  }
  // One range is answered with that part; several with the whole file,
  // which a client must accept.
  if (ranges->size() != 1) {
    w.body.assign(data);
    return;
  }
  const ByteRange& b = ranges->front();
  w.status = 206;
  w.headers.Set("Content-Range", fmt::format("bytes {}-{}/{}", b.start, b.start + b.length - 1, data.size()));
  w.body.assign(data.substr(b.start, b.length));
}

}  // namespace vantorel::web
