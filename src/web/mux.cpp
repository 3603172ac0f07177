#include "web/mux.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "core/strings.h"

namespace vantorel::web {

// The patterns form one tree per method. A node's children are its literal
// segments, at most one one-segment wildcard and at most one subtree
// wildcard; "{$}" is the literal segment "/", which is also what the
// request path's trailing slash becomes, so it matches only there.
struct Mux::Node {
  std::map<std::string, std::unique_ptr<Node>, std::less<>> literal;
  std::unique_ptr<Node> single;
  std::unique_ptr<Node> multi;
  const Entry* entry = nullptr;  // the pattern that ends here
};

struct Mux::Entry {
  std::string pattern;
  std::vector<std::string> names;  // the wildcards' names in order; "" for a bare subtree
  Handler handler;
};

namespace {

struct Segment {
  enum Kind { kLiteral, kSingle, kMulti } kind;
  std::string text;  // the literal, or the wildcard's name
};

core::Result<std::vector<Segment>> parsePath(std::string_view pattern, std::string_view path) {
  auto bad = [&](std::string_view why) { return core::Fail(fmt::format("bad pattern {}: {}", core::Quote(pattern), why)); };
  if (!path.starts_with('/')) return bad("the path must begin with \"/\"");
  std::vector<Segment> out;
  std::string_view rest = path.substr(1);
  while (true) {
    if (rest.empty()) {
      // A path ending in "/" (the root included) takes its subtree.
      out.push_back({Segment::kMulti, ""});
      break;
    }
    const size_t slash = rest.find('/');
    const std::string_view seg = rest.substr(0, slash);
    const bool last = slash == std::string_view::npos;
    if (seg.starts_with('{')) {
      if (!seg.ends_with('}')) return bad("a wildcard must be a whole segment");
      std::string_view name = seg.substr(1, seg.size() - 2);
      if (name == "$") {
        if (!last) return bad("{$} must come last");
        out.push_back({Segment::kLiteral, "/"});
        break;
      }
      const bool multi = name.ends_with("...");
      if (multi) name.remove_suffix(3);
      if (name.empty()) return bad("a wildcard needs a name");
      if (multi && !last) return bad("{name...} must come last");
      out.push_back({multi ? Segment::kMulti : Segment::kSingle, std::string(name)});
      if (multi) break;
    } else {
      if (seg.find_first_of("{}") != std::string_view::npos) return bad("a wildcard must be a whole segment");
      out.push_back({Segment::kLiteral, std::string(seg)});
    }
    if (last) break;
    rest = rest.substr(slash + 1);
  }
  return out;
}

// firstSegment splits a request path into its first segment, decoded, and
// the rest; the path "/" alone is the segment "/".
std::pair<std::string, std::string_view> firstSegment(std::string_view path) {
  if (path == "/") return {"/", ""};
  path.remove_prefix(1);
  const size_t slash = std::min(path.find('/'), path.size());
  return {PercentDecode(path.substr(0, slash)), path.substr(slash)};
}

}  // namespace

Mux::Mux() = default;
Mux::~Mux() = default;
Mux::Mux(Mux&&) noexcept = default;
Mux& Mux::operator=(Mux&&) noexcept = default;

core::Status Mux::Handle(std::string_view pattern, Handler h) {
  std::string_view method;
  std::string_view path = pattern;
  if (const size_t sp = pattern.find(' '); sp != std::string_view::npos) {
    method = pattern.substr(0, sp);
    path = core::TrimSpace(pattern.substr(sp + 1));
  }
  auto segs = parsePath(pattern, path);
  if (!segs) return std::unexpected(segs.error());
  auto& root = roots_[std::string(method)];
  if (!root) root = std::make_unique<Node>();
  Node* n = root.get();
  auto entry = std::make_unique<Entry>();
  entry->pattern = std::string(pattern);
  entry->handler = std::move(h);
  for (const Segment& s : *segs) {
    std::unique_ptr<Node>* next = nullptr;
    switch (s.kind) {
      case Segment::kLiteral:
        next = &n->literal[s.text];
        break;
      case Segment::kSingle:
        next = &n->single;
        entry->names.push_back(s.text);
        break;
      case Segment::kMulti:
        next = &n->multi;
        entry->names.push_back(s.text);
        break;
    }
    if (!*next) *next = std::make_unique<Node>();
    n = next->get();
  }
  if (n->entry != nullptr) {
    return core::Fail(fmt::format("pattern {} conflicts with {}", core::Quote(pattern), core::Quote(n->entry->pattern)));
  }
  n->entry = entry.get();
  entries_.push_back(std::move(entry));
  return {};
}

namespace {

// matchPath finds the most specific pattern below a node for the rest of a
// path: a literal first, then a one-segment wildcard, then a subtree, going
// back when a branch fails further down. values collects the wildcards'
// texts.
template <typename Node, typename Entry>
const Entry* matchPath(const Node* n, std::string_view path, std::vector<std::string>& values) {
  if (n == nullptr) return nullptr;
  if (path.empty()) return n->entry;
  auto [seg, rest] = firstSegment(path);
  if (auto it = n->literal.find(seg); it != n->literal.end()) {
    const size_t kept = values.size();
    if (const Entry* e = matchPath<Node, Entry>(it->second.get(), rest, values)) return e;
    values.resize(kept);
  }
  // A trailing slash is no segment for a one-segment wildcard.
  if (seg != "/" && n->single) {
    values.push_back(std::move(seg));
    if (const Entry* e = matchPath<Node, Entry>(n->single.get(), rest, values)) return e;
    values.pop_back();
  }
  if (n->multi) {
    values.push_back(PercentDecode(path.substr(1)));
    return n->multi->entry;
  }
  return nullptr;
}

}  // namespace

const Mux::Entry* Mux::match(std::string_view method, std::string_view path, std::vector<std::string>& values) const {
  auto tryMethod = [&](std::string_view m) -> const Entry* {
    auto it = roots_.find(m);
    if (it == roots_.end()) return nullptr;
    values.clear();
    return matchPath<Node, Entry>(it->second.get(), path, values);
  };
  if (const Entry* e = tryMethod(method)) return e;
  if (method == "HEAD") {
    if (const Entry* e = tryMethod("GET")) return e;
  }
  return tryMethod("");
}

std::string Mux::allowed(std::string_view path) const {
  std::set<std::string> methods;
  std::vector<std::string> ignored;
  for (const auto& [m, root] : roots_) {
    if (m.empty()) continue;
    if (matchPath<Node, Entry>(root.get(), path, ignored) != nullptr) methods.insert(m);
    ignored.clear();
  }
  if (methods.contains("GET")) methods.insert("HEAD");
  std::string out;
  for (const std::string& m : methods) {
    if (!out.empty()) out += ", ";
    out += m;
  }
  return out;
}

void Mux::Serve(const Request& r, Response& w) const {
  std::string_view path = r.target;
  path = path.substr(0, path.find('?'));
  if (!path.starts_with('/')) return Error(w, 404, "404 page not found");
  std::vector<std::string> values;
  const Entry* e = match(r.method, path, values);
  if (e == nullptr) {
    const std::string allow = allowed(path);
    if (allow.empty()) return Error(w, 404, "404 page not found");
    w.headers.Set("Allow", allow);
    return Error(w, 405, "Method Not Allowed");
  }
  r.pathValues.clear();
  for (size_t i = 0; i < e->names.size() && i < values.size(); ++i) {
    if (!e->names[i].empty()) r.pathValues.emplace_back(e->names[i], values[i]);
  }
  e->handler(r, w);
}

}  // namespace vantorel::web
