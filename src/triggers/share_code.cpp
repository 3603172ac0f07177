/*
 * Turns a guide's text into chat lines and received lines back into text. On the way out
 * ShareLines packs the text and splitCode cuts the code, giving each line the id and a checksum.
 * On the way in ParseGuidePart judges one line by itself; joinGuide then takes the pieces, checks
 * them against the id and unpacks them. Collecting the parts and putting them in order is left to
 * the caller.
 */
#include "triggers/share_code.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "core/re.h"
#include "core/strings.h"
#include "core/utf8.h"

namespace vantorel::triggers {

namespace {

// The patterns in ParseGuidePart spell this tag out again, so both must change together.
constexpr std::string_view kTag = "~VL1~";
constexpr std::string_view kLongLabel = "Vantorel guide: ";
constexpr std::string_view kShortLabel = "Vantorel guide";
// A character's place is its 6-bit value, 'A' 0 to '_' 63. base64URL indexes this string and
// unbase64URL searches it, so a new order would make codes already sent unreadable.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Everything before the piece of code, closing "~" included; partRoom takes its length off the
// line's.
std::string prefixOf(std::string_view command, std::string_view label, int k, int n, std::string_view id) {
  return fmt::format("{} {} {}/{} {}{}~", command, label, k, n, kTag, id);
}

// Checks neither for other characters nor for overflow: the callers pass one or two digits matched
// by a pattern, so 99 is the most it gives.
int atoiSmall(std::string_view digits) {
  int v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}

}  // namespace

core::Result<std::string> ShareCommand(std::string_view destination) {
  const std::string_view dest = core::TrimSpace(destination);
  const std::string lower = core::ToLowerText(dest);
  if (lower.empty() || lower == "raid") return std::string("raidsay");
  if (lower == "group") return std::string("gsay");
  if (lower == "say") return std::string("say");
  // Must come before the channel pattern, which would take a word like "guild" for a channel's
  // name.
  for (std::string_view kind : {"ooc", "tell", "guild", "shout", "auction", "coalition"}) {
    if (lower == kind) {
      return core::Fail(fmt::format("guides can't be shared to {} yet: raid, group or a chat channel", dest));
    }
  }
  // The pattern lets no blank through, so a destination can't add further words to the command.
  // The name goes out in the case it was typed in.
  static const core::Regex channel = core::Regex::MustCompile(R"re(^[A-Za-z][A-Za-z0-9]{0,31}$)re");
  if (channel.Match(dest)) return "tellchannel " + std::string(dest);
  return core::Fail(fmt::format("{} isn't a chat channel's name (letters and digits)", core::Quote(dest)));
}

core::Result<std::vector<std::string>> ShareLines(std::string_view command, std::string_view title,
                                                  std::string_view text) {
  core::Result<std::string> code = internal::packGuide(text);
  if (!code) return core::Fail(code.error());
  return internal::splitCode(command, title, *code);
}

GuidePart ParseGuidePart(std::string_view text) {
  GuidePart p;
  // Problem stays empty here too, so a caller has to look at IsPart before taking an empty Problem
  // for a sound part.
  if (!core::Contains(text, kTag)) return p;
  p.IsPart = true;
  // The id and the numbers have looser patterns of their own, so a line cut in its checksum still
  // tells which part of which share was spoilt. Only the third pattern asks for the whole line up
  // to its end.
  static const core::Regex id = core::Regex::MustCompile(R"re(~VL1~([A-Za-z0-9_-]{8})~)re");
  static const core::Regex kn = core::Regex::MustCompile(R"re((\d{1,2})/(\d{1,2})\s+~VL1~)re");
  static const core::Regex whole = core::Regex::MustCompile(
      R"re((\d{1,2})/(\d{1,2})\s+~VL1~([A-Za-z0-9_-]{8})~([A-Za-z0-9_-]+)~([0-9a-f]{8})\s*$)re");
  if (auto m = id.FindSubmatch(text)) p.ID = std::string(m->Group(1));
  if (auto m = kn.FindSubmatch(text)) {
    p.K = atoiSmall(m->Group(1));
    p.N = atoiSmall(m->Group(2));
  }
  const auto m = whole.FindSubmatch(text);
  if (!m) {
    p.Problem = "the line was cut or garbled";
    return p;
  }
  // Filled before the checks below, so a part with a wrong checksum still carries its piece;
  // Problem decides whether it counts.
  p.Chunk = std::string(m->Group(4));
  if (internal::partCRC(p.ID, p.K, p.N, p.Chunk) != m->Group(5)) {
    p.Problem = "its checksum is wrong (the line was changed on the way)";
    return p;
  }
  // Reached only when the checksum fits, so these are numbers the checksum was made for, such as
  // 17/17 or 0/2.
  if (p.N < 1 || p.N > internal::kMaxShareParts || p.K < 1 || p.K > p.N) {
    p.Problem = fmt::format("part {} of {} can't be", p.K, p.N);
  }
  return p;
}

namespace internal {

std::string asciiTitle(std::string_view title) {
  static constexpr std::string_view kKept = " .,:;'()&!?+-/";
  std::string spaced;
  spaced.reserve(title.size());
  // Works on bytes, so a two-byte letter becomes two blanks, which Fields and Join then fold:
  // "Überfäll" gives "berf ll".
  for (char c : title) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      kKept.find(c) != std::string_view::npos;
    spaced += keep ? c : ' ';
  }
  std::string out = core::Join(core::Fields(spaced), " ");
  // The cut can fall just after a word and leave a blank at the end, hence the second trim.
  if (out.size() > 60) out = std::string(core::TrimSpace(std::string_view(out).substr(0, 60)));
  if (out.empty()) return "untitled";
  return out;
}

core::Result<std::string> packGuide(std::string_view text) {
  z_stream zs{};
  // Negative window bits mean raw DEFLATE without header or trailer; unpackGuide must use the same
  // -15.
  if (deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return core::Fail("the guide can't be packed");
  }
  // deflateBound gives room for the worst case, so a single deflate call with Z_FINISH can
  // complete the stream.
  std::string packed(deflateBound(&zs, static_cast<uLong>(text.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(packed.data());
  zs.avail_out = static_cast<uInt>(packed.size());
  const int rc = deflate(&zs, Z_FINISH);
  packed.resize(zs.total_out);
  deflateEnd(&zs);
  // Checked after deflateEnd, so the stream's memory is freed on failure too.
  if (rc != Z_STREAM_END) return core::Fail("the guide can't be packed");
  return base64URL(packed);
}

core::Result<std::string> unpackGuide(std::string_view code) {
  std::string packed;
  if (!unbase64URL(code, packed)) return core::Fail("its code isn't base64url");
  z_stream zs{};
  if (inflateInit2(&zs, -15) != Z_OK) return core::Fail("its code doesn't unpack");
  // One byte past the limit is enough to know the guide is too big.
  std::string out(kMaxGuideBytes + 1, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(packed.data());
  zs.avail_in = static_cast<uInt>(packed.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&zs, Z_FINISH);
  const size_t got = zs.total_out;
  inflateEnd(&zs);
  // A full buffer also ends without Z_STREAM_END, but that means too big, not broken. It is let
  // through here with 262145 bytes and refused by the size check below.
  if (rc != Z_STREAM_END && got < out.size()) return core::Fail("its code doesn't unpack");
  out.resize(got);
  if (out.size() > kMaxGuideBytes) return core::Fail("it unpacks to more than a guide could be");
  if (!core::utf8::Valid(out)) return core::Fail("it isn't text");
  return out;
}

std::string shareID(std::string_view code) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int len = 0;
  EVP_Digest(code.data(), code.size(), digest.data(), &len, EVP_sha256(), nullptr);
  // 6 bytes are 48 bits, exactly the 8 characters that the patterns in ParseGuidePart ask for.
  return base64URL(std::string_view(reinterpret_cast<const char*>(digest.data()), 6));
}

// Covers the id and the numbers as well as the piece, so a line whose "1/2" became "2/2" fails
// even with its code intact.
std::string partCRC(std::string_view id, int k, int n, std::string_view chunk) {
  const std::string text = fmt::format("{}~{}/{}~{}", id, k, n, chunk);
  const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
  return fmt::format("{:08x}", static_cast<uint32_t>(crc));
}

// After the piece come "~" and 8 digits, so a line has at most 1006 + 9 = 1015 characters. A
// 61-character prefix leaves 945; one of 56 or fewer gets the full 950. A very long prefix gives
// zero or less, which splitCode turns down.
int partRoom(std::string_view prefix) { return std::min(1006 - static_cast<int>(prefix.size()), kMaxPartRoom); }

core::Result<std::vector<std::string>> splitCode(std::string_view command, std::string_view title,
                                                 std::string_view code) {
  const std::string id = shareID(code);
  const std::string longLabel = std::string(kLongLabel) + asciiTitle(title);
  auto labelOf = [&](int k) -> std::string_view { return k == 1 ? std::string_view(longLabel) : kShortLabel; };
  // Prefixes and rooms are worked out afresh for each n, since the count is part of the prefix:
  // "1/10" takes a character more than "1/9".
  for (int n = 1; n <= kMaxShareParts; ++n) {
    std::vector<std::string> prefixes;
    std::vector<int> rooms;
    bool fits = true;
    size_t total = 0;
    for (int k = 1; k <= n; ++k) {
      prefixes.push_back(prefixOf(command, labelOf(k), k, n, id));
      rooms.push_back(partRoom(prefixes.back()));
      if (rooms.back() <= 0) fits = false;
      total += static_cast<size_t>(std::max(rooms.back(), 0));
    }
    // Taking the first n that fits also means that, with two lines or more, the last one isn't
    // empty: n - 1 lines held too little, and rooms don't grow with n.
    if (!fits || total < code.size()) continue;
    std::vector<std::string> lines;
    size_t at = 0;
    for (int k = 1; k <= n; ++k) {
      // Lines are filled in turn and the last takes the rest. With rooms of 945 and 950, a code of
      // 946 characters is cut into 945 and 1.
      const std::string_view chunk = code.substr(at, std::min(static_cast<size_t>(rooms[k - 1]), code.size() - at));
      at += chunk.size();
      lines.push_back(prefixes[k - 1] + std::string(chunk) + "~" + partCRC(id, k, n, chunk));
    }
    return lines;
  }
  return core::Fail(
      fmt::format("the guide is too big to share in chat: {} characters of code, and {} lines hold about {}",
                  code.size(), kMaxShareParts, kMaxShareParts * kMaxPartRoom));
}

core::Result<std::string> joinGuide(std::string_view id, const std::vector<std::string>& chunks) {
  std::string code;
  for (const std::string& c : chunks) code += c;
  // The id is a hash of the whole code, so pieces in the wrong order or from another share are
  // caught before anything is inflated. The chunks must therefore come in part order.
  if (shareID(code) != id) return core::Fail("its parts don't add up to the guide that was sent");
  return unpackGuide(code);
}

std::string base64URL(std::string_view bytes) {
  std::string out;
  // Rounds up to the exact length without padding: 1 byte gives 2 characters, 2 give 3 and 3 give
  // 4.
  out.reserve((bytes.size() * 4 + 2) / 3);
  size_t i = 0;
  // Goes through unsigned char because a plain char may be signed, and a byte like 0xff would then
  // spill ones into its neighbours' bits.
  auto at = [&](size_t j) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[j])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  // Left-over bytes are filled up with zero bits on the right: "a" becomes "YQ" and "ab" becomes
  // "YWI".
  if (bytes.size() - i == 1) {
    const uint32_t v = at(i) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (bytes.size() - i == 2) {
    const uint32_t v = at(i) << 16 | at(i + 1) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

bool unbase64URL(std::string_view text, std::string& out) {
  // A single character over a group of four has 6 bits, too few for a byte, so no encoder output
  // has that length.
  if (text.size() % 4 == 1) return false;
  out.clear();
  out.reserve(text.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    const size_t v = kAlphabet.find(c);
    if (v == std::string_view::npos) return false;
    // Old bits run off the top of acc unharmed; only the lowest bits not yet written out are read.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  // Two or four bits can be left over here, the filling of the last character; they are dropped
  // unread. When false is returned instead, out may hold a part of the bytes.
  return true;
}

}  // namespace internal

}  // namespace vantorel::triggers
