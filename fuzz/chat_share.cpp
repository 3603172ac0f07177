// Fuzzes the reading of other players' chat lines, through which triggers
// and guides are shared. Each line of the input is one log line. A line
// read as chat names as its sender the player whose link opens the
// message, never a name quoted inside it; a trigger share comes from that
// sender; guide parts gathered per sender and share join, when all came
// sound, into text within the limit or fail with a message.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/strings.h"
#include "core/time.h"
#include "core/utf8.h"
#include "regex/header.h"
#include "triggers/chat_share.h"
#include "triggers/share_code.h"

namespace {

namespace tr = vantorel::triggers;
namespace core = vantorel::core;

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.300s\n", what, std::string(detail).c_str());
  std::abort();
}

// opener is the name in the player link that opens a message: after
// "\aPC ", an optional "-" and digits and a blank, up to the ":".
std::string opener(std::string_view message) {
  if (!message.starts_with("\\aPC ")) return "";
  std::string_view rest = message.substr(5);
  if (rest.starts_with('-')) rest.remove_prefix(1);
  while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') rest.remove_prefix(1);
  if (!rest.starts_with(' ')) return "";
  rest.remove_prefix(1);
  return std::string(core::TrimSpace(rest.substr(0, rest.find(':'))));
}

struct Set {
  int of = 0;
  std::map<int, std::string> got;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const core::ManualClock clock(core::Time::FromUnix(1741205000));
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::map<std::string, Set> sets;
  while (!input.empty()) {
    const size_t nl = input.find('\n');
    const std::string_view line = input.substr(0, nl);
    input.remove_prefix(nl == std::string_view::npos ? input.size() : nl + 1);

    const vantorel::regex::Header head = vantorel::regex::ParseHeader(line);
    const auto chat = tr::chatLine(head);
    if (auto share = tr::ParseChatShare(head, clock)) {
      if (!chat || share->From != chat->From) fail("a trigger share comes from another sender", line);
      if (share->Triggers.empty()) fail("a trigger share without triggers", line);
    }
    if (!chat) continue;
    if (chat->From.empty() || chat->From != opener(head.Message)) {
      fail("the sender is not the link that opens the message", std::string(line) + " -> " + chat->From);
    }
    const tr::GuidePart part = tr::ParseGuidePart(chat->Message);
    if (!part.IsPart || !part.Problem.empty()) continue;
    Set& set = sets[core::ToLowerText(chat->From) + '\0' + part.ID];
    if (set.of != part.N) set = Set{part.N, {}};
    set.got[part.K] = part.Chunk;
    if (set.got.size() != static_cast<size_t>(set.of)) continue;
    std::vector<std::string> chunks;
    for (const auto& [k, chunk] : set.got) chunks.push_back(chunk);
    if (auto text = tr::internal::joinGuide(part.ID, chunks)) {
      if (text->size() > tr::internal::kMaxGuideBytes || !core::utf8::Valid(*text)) {
        fail("a joined guide is no text within the limit", part.ID);
      }
    } else if (text.error().message().empty()) {
      fail("a share that doesn't join says nothing", part.ID);
    }
    set = Set{};
  }
  return 0;
}
