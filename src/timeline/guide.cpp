/*
 * Turns a Markdown guide into a tree of sections and triggers and runs the timeline programs in it
 * through one shared parser. Reader takes the front matter first, then hands each line to
 * fenceLine while a fence is open and to outsideLine otherwise. Timeline fences of a section and
 * of its triggers all feed the same parser block, so what a trigger added is remembered as index
 * ranges. When the parser has finished, place turns those indices into shared pointers. ReadFile
 * chooses between this path and plain timeline text by extension.
 */
#include "timeline/guide.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/strings.h"
#include "timeline/class_words.h"
#include "timeline/parser.h"

namespace vantorel::timeline {

namespace internal {

// The lazy group leaves out trailing white space and closing hashes, so "## Boss [Raid] ##" gives
// "Boss [Raid]". White space is required right after the marker, which keeps a "###" line from
// matching here.
const core::Regex& sectionHeading() {
  static const core::Regex re = core::Regex::MustCompile(R"re(^##\s+(.+?)\s*#*\s*$)re");
  return re;
}

const core::Regex& triggerHeading() {
  static const core::Regex re = core::Regex::MustCompile(R"re(^###\s+(.+?)\s*#*\s*$)re");
  return re;
}

// The required white space tells a title from a hashtag line, where a letter follows the hash
// directly.
const core::Regex& titleLine() {
  static const core::Regex re = core::Regex::MustCompile(R"re(^#\s+(.+?)\s*#*\s*$)re");
  return re;
}

std::optional<std::string_view> hiddenText(std::string_view line) {
  std::string_view t = core::TrimSpace(line);
  if (!t.starts_with("<!--") || !t.ends_with("-->")) return std::nullopt;
  t.remove_prefix(4);
  // Tested again because the two markers may overlap: "<!-->" passes both checks above, but after
  // the first four characters are gone just ">" is left, too short to cut three more from.
  if (t.ends_with("-->")) t.remove_suffix(3);
  return core::TrimSpace(t);
}

bool isHashtagLine(std::string_view line) {
  static const core::Regex re =
      core::Regex::MustCompile(R"re(^\s*#[A-Za-z][\w/-]*(?:\s+#[A-Za-z][\w/-]*)*\s*$)re");
  return re.Match(line);
}

// A line with text after the backticks counts too, so "```timeline" inside an open fence closes
// that fence. Whether the line opens or closes is decided by the caller's state.
bool isFenceLine(std::string_view line) { return core::TrimSpace(line).starts_with("```"); }

// The result has at least one line, even for an empty text, and frontMatter relies on that when it
// reads the first line. "a\r\nb\n" gives "a", "b" and "".
std::vector<std::string> splitLines(std::string_view text, bool* hadCRLF) {
  std::vector<std::string> lines;
  bool crlf = false;
  while (true) {
    const size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    // A carriage return is dropped just in front of a line feed. One at the very end of the text
    // stays part of the last line.
    if (lf != std::string_view::npos && line.ends_with('\r')) {
      line.remove_suffix(1);
      crlf = true;
    }
    lines.emplace_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  if (hadCRLF != nullptr) *hadCRLF = crlf;
  return lines;
}

std::string joinLines(const std::vector<std::string>& lines, bool crlf) {
  return core::Join(lines, crlf ? "\r\n" : "\n");
}

}  // namespace internal

namespace {

using namespace std::string_view_literals;

const core::Regex& bulletLine() {
  static const core::Regex re = core::Regex::MustCompile(R"re(^\s*[-*+]\s+(.+?)\s*$)re");
  return re;
}

const core::Regex& bracketGroup() {
  static const core::Regex re = core::Regex::MustCompile(R"re(\[([^\]]*)\])re");
  return re;
}

std::unexpected<Error> failAt(int64_t line, std::string msg) { return std::unexpected(Error{line, std::move(msg)}); }

// Heading is a heading's text read into its name and tags.
struct Heading {
  std::string Name;
  timeline::Tags Tags;
};

// Tags may stand anywhere in the heading: "Ice [Raid] King" gives the name "Ice King" and the tag
// Raid. A heading made of tags alone fails, since its name would be empty.
Expected<Heading> readHeading(std::string_view text, std::string_view marker, int64_t line) {
  Heading h;
  for (const core::RegexMatch& m : bracketGroup().FindAll(text)) {
    if (auto added = h.Tags.add(m.Group(1)); !added) return failAt(line, added.error().message());
  }
  h.Name = core::Join(core::Fields(bracketGroup().ReplaceAll(text, "")), " ");
  if (h.Name.empty()) return failAt(line, "a " + std::string(marker) + " heading needs a name");
  return h;
}

// ItemAlerts is what one trigger item took from its section's block, by
// place in the block, until the parse result exists.
struct ItemAlerts {
  size_t section = 0;
  size_t trigger = 0;
  size_t block = 0;  // the block's place among the blocks begun
  // Indices into the block's Alerts, because the block is still growing and its elements may move
  // while lines are read.
  std::vector<size_t> alerts;
  std::vector<size_t> timers;
};

// Reader is the state of one ParseGuide call.
class Reader {
 public:
  explicit Reader(std::string_view text) : lines_(internal::splitLines(text)) { parser_.setGuideMode(true); }

  Expected<Guide> read();

 private:
  Expected<void> frontMatter();
  Expected<void> fenceLine(const std::string& line, int64_t n);
  Expected<void> outsideLine(const std::string& line, int64_t n);
  Expected<void> openFence(std::string_view line, int64_t n);
  Expected<void> itemEnd();
  void flushNotes();
  // endItem marks the current item's alerts off when it is flagged off.
  void endItem();
  void finishSection();
  void place(const Timelines& result);

  // Needs at least one section, and item() needs a current trigger. Callers check Sections or
  // item_ first.
  Section& section() { return g_.Sections.back(); }
  Trigger& item() { return section().Triggers.back(); }

  std::vector<std::string> lines_;
  size_t first_ = 0;  // the first line after the front matter
  Guide g_;
  // Where notes, flags, bullets, fences and hidden values go. It points into vectors that grow, so
  // outsideLine sets it anew right after adding a section or trigger.
  Part* part_ = &g_;
  bool item_ = false;        // a trigger is current
  bool blockBegun_ = false;  // the current section's block has begun
  std::optional<Fence> fence_;
  std::string notes_;
  internal::Parser parser_;
  std::vector<size_t> blockSection_;  // the section of each block begun, in order
  std::vector<ItemAlerts> items_;     // one per trigger, in order
  // While a trigger's timeline fence is open: the block's counts when it
  // opened.
  bool itemFence_ = false;
  // Everything the block holds from this index on, when the fence closes, came from the current
  // trigger.
  size_t alertsBefore_ = 0;
  size_t timersBefore_ = 0;
};

Expected<void> Reader::frontMatter() {
  if (core::TrimSpace(lines_[0]) != "---") return {};
  size_t close = 1;
  while (close < lines_.size() && core::TrimSpace(lines_[close]) != "---") ++close;
  if (close == lines_.size()) return failAt(1, "the --- at the top isn't closed");
  for (size_t i = 1; i < close; ++i) {
    const std::string_view line = lines_[i];
    const size_t colon = line.find(':');
    // Lines without a colon and unknown keys are passed over. The cut is at the first colon, so a
    // value may hold more of them, and a repeated key replaces the earlier value.
    if (colon == std::string_view::npos) continue;
    const std::string key = core::ToLowerText(core::TrimSpace(line.substr(0, colon)));
    std::string_view value = core::TrimSpace(line.substr(colon + 1));
    while (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '"' || value.back() == '\'')) value.remove_suffix(1);
    if (key == "zone") {
      g_.Zone = value;
    } else if (key == "class") {
      if (!KnownClassWord(value)) {
        return failAt(static_cast<int64_t>(i) + 1, core::Quote(value) + " isn't a class, pair or archetype");
      }
      g_.Class = value;
    }
  }
  first_ = close + 1;
  return {};
}

Expected<Guide> Reader::read() {
  if (auto fm = frontMatter(); !fm) return std::unexpected(fm.error());
  for (size_t i = first_; i < lines_.size(); ++i) {
    const int64_t n = static_cast<int64_t>(i) + 1;
    auto r = fence_ ? fenceLine(lines_[i], n) : outsideLine(lines_[i], n);
    if (!r) return std::unexpected(r.error());
  }
  if (fence_) return failAt(static_cast<int64_t>(lines_.size()), "a ``` block isn't closed");
  // The last part has no heading after it to trigger these steps. finishSection still changes the
  // parser's open block, so it must come before done, and place needs what done returns.
  flushNotes();
  if (!g_.Sections.empty()) finishSection();
  auto result = parser_.done();
  if (!result) return std::unexpected(result.error());
  place(*result);
  return std::move(g_);
}

Expected<void> Reader::fenceLine(const std::string& line, int64_t n) {
  if (internal::isFenceLine(line)) {
    // Read before the fence is moved from on the next line.
    const bool timeline = fence_->Lang == "timeline";
    part_->Fences.push_back(*std::move(fence_));
    // Moving the contents out leaves the optional engaged. Without the reset, read would go on
    // treating lines as fenced.
    fence_.reset();
    if (timeline && itemFence_) return itemEnd();
    return {};
  }
  fence_->Text += line;
  fence_->Text += '\n';
  // The parser gets the line's number in the whole file, so its errors point into the guide rather
  // than into the fence.
  if (fence_->Lang == "timeline") return parser_.line(line, n);
  return {};
}

Expected<void> Reader::openFence(std::string_view line, int64_t n) {
  std::string_view info = core::TrimSpace(line);
  info.remove_prefix(3);
  Fence& f = fence_.emplace();
  f.Lang = core::ToLowerText(core::TrimSpace(info));
  if (f.Lang.empty()) f.Lang = "text";
  f.Line = n;
  if (f.Lang != "timeline") return {};
  if (g_.Sections.empty()) return failAt(n, "a timeline block goes under a ## heading, which names it");
  // The section's first timeline fence begins the block, whether it stands under the section or
  // under a trigger. Later fences continue the same block until the next "##" heading clears
  // blockBegun_.
  if (!blockBegun_) {
    Timeline block;
    block.Name = section().Name;
    block.Tags = section().Tags;
    block.Zone = g_.Zone;
    if (!g_.Class.empty()) block.Class = {g_.Class};
    block.Line = n;
    if (auto begun = parser_.begin(std::move(block)); !begun) return begun;
    // Entry k holds the section of the k-th block begun. Sections without a timeline fence get
    // none, so block and section numbers can differ.
    blockSection_.push_back(g_.Sections.size() - 1);
    blockBegun_ = true;
  }
  if (item_) {
    parser_.setTriggerFence(true);
    parser_.closeGroup();
    itemFence_ = true;
    // Counted after the block exists. If it holds 2 alerts now and 5 when the fence closes,
    // itemEnd gives alerts 2, 3 and 4 to the trigger.
    alertsBefore_ = parser_.open()->Alerts.size();
    timersBefore_ = parser_.openTimers();
  }
  return {};
}

// Runs when a trigger's timeline fence closes, and adds to the trigger's lists, so several fences
// in one trigger add up. Zone or class tags on the heading are copied to each new alert. An alert
// that already has such tags then fails at its own line.
Expected<void> Reader::itemEnd() {
  Timeline& block = *parser_.open();
  Trigger& t = item();
  ItemAlerts& refs = items_.back();
  refs.block = blockSection_.size() - 1;
  const bool headingTagged = !t.Tags.Zones.empty() || !t.Tags.Classes.empty();
  for (size_t i = alertsBefore_; i < block.Alerts.size(); ++i) {
    Alert& a = block.Alerts[i];
    if (headingTagged) {
      if (!a.Tags.Zones.empty() || !a.Tags.Classes.empty()) {
        return failAt(a.Line, "tags go on the ### heading or on its lines, not both");
      }
      a.Tags = t.Tags;
    }
    refs.alerts.push_back(i);
  }
  for (size_t i = timersBefore_; i < parser_.openTimers(); ++i) refs.timers.push_back(i);
  parser_.setTriggerFence(false);
  itemFence_ = false;
  return {};
}

Expected<void> Reader::outsideLine(const std::string& line, int64_t n) {
  if (internal::isFenceLine(line)) return openFence(line, n);
  if (auto m = internal::sectionHeading().FindSubmatch(line)) {
    // Both calls work on the part being left: flushNotes writes through part_, and finishSection
    // uses the last section. They must run before the new section is added.
    flushNotes();
    if (!g_.Sections.empty()) finishSection();
    auto h = readHeading(m->Group(1), "##", n);
    if (!h) return std::unexpected(h.error());
    Section& s = g_.Sections.emplace_back();
    s.Name = std::move(h->Name);
    s.Tags = std::move(h->Tags);
    s.Line = n;
    part_ = &s;
    item_ = false;
    blockBegun_ = false;
    return {};
  }
  if (auto m = internal::triggerHeading().FindSubmatch(line)) {
    if (g_.Sections.empty()) return failAt(n, "a ### trigger goes under a ## heading, whose block it's in");
    flushNotes();
    endItem();
    auto h = readHeading(m->Group(1), "###", n);
    if (!h) return std::unexpected(h.error());
    Trigger& t = section().Triggers.emplace_back();
    t.Name = std::move(h->Name);
    t.Tags = std::move(h->Tags);
    t.Line = n;
    // Added together with the trigger, so the last element here and item() describe the same
    // trigger.
    items_.push_back({.section = g_.Sections.size() - 1, .trigger = section().Triggers.size() - 1});
    part_ = &t;
    item_ = true;
    return {};
  }
  // The first matching line before any section becomes the title. Later "#" lines fall through to
  // the notes.
  if (g_.Title.empty() && g_.Sections.empty()) {
    if (auto m = internal::titleLine().FindSubmatch(line)) {
      g_.Title = m->Group(1);
      return {};
    }
  }
  if (internal::isHashtagLine(line)) {
    for (std::string_view word : core::Fields(line)) part_->Flags.push_back(core::ToLowerText(word.substr(1)));
    return {};
  }
  if (auto inner = internal::hiddenText(line)) {
    part_->Hidden.emplace_back(*inner);
    if (auto vl = internal::readVL(*inner)) {
      if (!part_->VL) part_->VL.emplace();
      // A key met again in a later vl line of the same part replaces the earlier value.
      for (auto& [k, v] : *vl) (*part_->VL)[k] = v;
    }
    return {};
  }
  // No return here: a bullet's text is listed on its own and its line stays in the notes too.
  if (auto m = bulletLine().FindSubmatch(line)) part_->Bullets.emplace_back(m->Group(1));
  notes_ += line;
  notes_ += '\n';
  return {};
}

void Reader::flushNotes() {
  // This assigns rather than appends, which works because each part is flushed once, when the next
  // heading or the end of the file is reached.
  part_->Info = core::TrimSpace(notes_);
  notes_.clear();
}

// Done when the trigger ends and not when its fence closes, because an "off" hashtag may follow
// the fence. Alerts recorded for the trigger imply that the section's block is open.
void Reader::endItem() {
  if (!item_ || !item().Off() || items_.back().alerts.empty()) return;
  Timeline& block = *parser_.open();
  for (size_t i : items_.back().alerts) block.Alerts[i].Off = true;
}

void Reader::finishSection() {
  endItem();
  if (!blockBegun_) return;
  Timeline& block = *parser_.open();
  const Section& s = section();
  if (g_.Flag("off") || s.Flag("off")) block.Off = true;
  // A section with triggers whose block has no start, fight or other content of the listed kinds
  // is marked Always. One entry or cycle in the block is enough to leave it unmarked.
  if (!s.Triggers.empty() && !block.Start && !block.Always && !block.Fight && block.Entries.empty() &&
      block.Loops.empty() && block.Tracks.empty() && block.Statics.empty() && block.Maps.empty() &&
      block.Resets.empty()) {
    block.Always = true;
  }
}

// The result is read as blocks, each followed by its timers. With blocks from sections 0 and 2,
// blockSection_ is {0, 2}, and the list block, timer, block puts the first two into section 0 and
// the last into section 2.
void Reader::place(const Timelines& result) {
  std::vector<std::shared_ptr<const Timeline>> blocks;
  Section* last = nullptr;
  for (const auto& t : result) {
    if (!t->Timer) {
      last = &g_.Sections[blockSection_[blocks.size()]];
      blocks.push_back(t);
    }
    if (last != nullptr) last->Timelines.push_back(t);
  }
  for (const ItemAlerts& refs : items_) {
    // A trigger without a recorded alert or timer may still have the default block 0, which need
    // not exist, so it is skipped before the lookup.
    if (refs.alerts.empty() && refs.timers.empty()) continue;
    const std::shared_ptr<const Timeline>& block = blocks[refs.block];
    Trigger& t = g_.Sections[refs.section].Triggers[refs.trigger];
    // The pointer shares ownership of the whole block while pointing at one alert in it, so
    // holding the alert keeps its block alive.
    for (size_t i : refs.alerts) t.Alerts.emplace_back(block, &block->Alerts[i]);
    for (size_t i : refs.timers) t.Timers.emplace_back(block, block->timers[i]);
  }
}

}  // namespace

// The comparison is exact and stored flags are lower-cased, so the name has to be given in lower
// case.
bool Part::Flag(std::string_view name) const { return std::ranges::find(Flags, name) != Flags.end(); }

std::string Part::FenceText(std::string_view lang) const {
  std::string out;
  for (const Fence& f : Fences) {
    if (f.Lang == lang) out += f.Text;
  }
  return out;
}

bool Section::Off() const { return Flag("off") || (!Timelines.empty() && Timelines.front()->Off); }

Timelines Guide::Timelines() const {
  // Qualified because inside Guide the bare name means this method, not the type.
  timeline::Timelines out;
  for (const Section& s : Sections) out.insert(out.end(), s.Timelines.begin(), s.Timelines.end());
  return out;
}

bool Guide::ForZone(std::string_view zone) const {
  return !Zone.empty() && core::ToLowerText(zone).find(core::ToLowerText(Zone)) != std::string::npos;
}

// A section with triggers but no timelines counts as a list too, since there is nothing to rule it
// out.
bool Guide::IsList() const {
  if (Sections.size() != 1 || Sections[0].Triggers.empty()) return false;
  return std::ranges::none_of(Sections[0].Timelines, [](const auto& t) {
    return !t->Timer && (t->Start || !t->Stops.empty() || t->Fight || !t->Entries.empty() || !t->Loops.empty() ||
                         !t->Tracks.empty() || !t->Statics.empty() || !t->Maps.empty() || !t->Resets.empty());
  });
}

Expected<Guide> ParseGuide(std::string_view text) {
  try {
    return Reader(text).read();
  } catch (const std::exception& e) {
    // Memory running out on a huge text.
    return failAt(1, e.what());
  }
}

namespace internal {

std::string_view extension(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  // A dot in a folder name doesn't count: "a.b/c" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return path.substr(dot);
}

}  // namespace internal

Expected<FileRead> ReadFile(std::string_view path, std::string_view text) {
  FileRead out;
  if (core::EqualFold(internal::extension(path), ".md")) {
    auto g = ParseGuide(text);
    if (!g) return std::unexpected(g.error());
    // Taken before the next line moves the guide away. The copied pointers share the same
    // timelines with the guide.
    out.Timelines = g->Timelines();
    out.Guide = std::make_shared<const Guide>(*std::move(g));
    return out;
  }
  auto t = Parse(text);
  if (!t) return std::unexpected(t.error());
  out.Timelines = *std::move(t);
  return out;
}

bool IsTimelineFile(std::string_view path) {
  const std::string ext = core::ToLowerText(internal::extension(path));
  return ext == ".md" || ext == ".timeline";
}

}  // namespace vantorel::timeline
