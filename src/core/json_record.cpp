/*
 * Turns JSON text into a tree and copies values out of it into typed fields. The parser's events
 * go to a builder that fills the tree owned by JSONDoc; a JSONNode merely points into that tree,
 * so the document has to outlive its nodes. The scalar readers take such nodes, leave the target
 * as it was on null, and record a mismatch with its place. Only the first problem is kept, so
 * reading can go on after one.
 */
#include "core/json_record.h"

#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/rfc3339.h"
#include "core/strings.h"

namespace vantorel::core {

using Json = nlohmann::ordered_json;

// A node without a value and an explicit JSON null give the same kind, so readers treat a missing
// member like null.
JSONKind JSONNode::Kind() const {
  if (v_ == nullptr) return JSONKind::kNull;
  switch (v_->type()) {
    case Json::value_t::boolean: return JSONKind::kBool;
    case Json::value_t::number_integer: return JSONKind::kInt;
    case Json::value_t::number_unsigned: return JSONKind::kUint;
    case Json::value_t::number_float: return JSONKind::kReal;
    case Json::value_t::string: return JSONKind::kText;
    case Json::value_t::array: return JSONKind::kList;
    case Json::value_t::object: return JSONKind::kObject;
    default: return JSONKind::kNull;
  }
}

size_t JSONNode::Size() const {
  if (v_ == nullptr || !(v_->is_array() || v_->is_object())) return 0;
  return v_->size();
}

// The node must be a list and i below Size(): the const index operator does not check the range.
JSONNode JSONNode::Item(size_t i) const { return JSONNode((*v_)[i]); }

namespace {

// An ordered object is a vector of its members, so they are reached by
// position.
const auto& memberAt(const Json::object_t& members, size_t i) { return *(members.begin() + static_cast<ptrdiff_t>(i)); }

}  // namespace

std::string_view JSONNode::KeyAt(size_t i) const { return memberAt(v_->get_ref<const Json::object_t&>(), i).first; }

JSONNode JSONNode::ValueAt(size_t i) const {
  return JSONNode(memberAt(v_->get_ref<const Json::object_t&>(), i).second);
}

// Folded search goes through all members and the last match wins, since keys that differ only in
// case survive parsing. Exact search can stop at the first match. The hint makes reading in
// document order cheap: after a match at position 0 it is 1, so the next member is found at the
// first comparison. A miss leaves the hint unchanged.
JSONNode JSONNode::Find(std::string_view key, KeyCase keys, size_t* hint) const {
  if (!IsObject()) return {};
  const auto& members = v_->get_ref<const Json::object_t&>();
  const size_t n = members.size();
  if (keys == KeyCase::kFold) {
    const Json* found = nullptr;
    for (const auto& [k, v] : members) {
      if (EqualFold(k, key)) found = &v;
    }
    return found != nullptr ? JSONNode(*found) : JSONNode();
  }
  const size_t start = hint != nullptr && *hint < n ? *hint : 0;
  for (size_t step = 0; step < n; ++step) {
    // Wraps around, so members before the hint are still found: with n = 3 and start = 2 the order
    // is 2, 0, 1.
    const size_t i = (start + step) % n;
    const auto& [k, v] = memberAt(members, i);
    if (k == key) {
      if (hint != nullptr) *hint = i + 1;
      return JSONNode(v);
    }
  }
  return {};
}

JSONDoc::JSONDoc() : v_(std::make_unique<Json>()) {}
// Moving hands over the pointer and leaves the tree where it is, so nodes made earlier stay valid
// as long as the new owner lives.
JSONDoc::JSONDoc(JSONDoc&&) noexcept = default;
JSONDoc& JSONDoc::operator=(JSONDoc&&) noexcept = default;
JSONDoc::~JSONDoc() = default;

namespace {

// Builds a document as nlohmann's own parser does, except for duplicate
// keys: its ordered objects look every key up as it is added, which takes
// time quadratic in the members (a second for a players file of 30 000
// names). Here members are appended, and an object is checked for
// duplicates once, when it ends; a duplicate keeps its first place and its
// last value, as there.
class DocBuilder {
 public:
  explicit DocBuilder(Json& root) : root_(root) {}

  bool null() { return add(nullptr); }
  bool boolean(bool v) { return add(v); }
  bool number_integer(Json::number_integer_t v) { return add(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return add(v); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return add(v); }
  bool string(Json::string_t& v) { return add(std::move(v)); }
  bool binary(Json::binary_t& v) { return add(Json::binary(std::move(v))); }
  // The new container goes on the stack by address. That address stays good because its parent
  // gets no further members or items until this container is closed and popped.
  bool start_object(std::size_t) {
    stack_.push_back(place(Json::value_t::object));
    return true;
  }
  bool key(Json::string_t& k) {
    // Going through the underlying vector avoids the key lookup in the ordered map's own emplace.
    auto& members = static_cast<Json::object_t::Container&>(stack_.back()->get_ref<Json::object_t&>());
    members.emplace_back(std::move(k), nullptr);
    // Valid only until the next key is added to this object, which is enough because the parser
    // delivers the value right after its key.
    member_ = &members.back().second;
    return true;
  }
  bool end_object() {
    // Safe to rearrange the members only now: the nested containers are closed, so no entry of the
    // stack points into them.
    dropDuplicates(stack_.back()->get_ref<Json::object_t&>());
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    stack_.push_back(place(Json::value_t::array));
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  template <typename Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    // Thrown with its concrete type, to be caught in ParseJSON.
    throw e;
  }

 private:
  template <typename V>
  bool add(V&& v) {
    place(std::forward<V>(v));
    return true;
  }

  // Stores a value where the parser now stands: as the root, at the end of the open array, or in
  // the member whose key came last. The returned address lets the start events push a new
  // container.
  template <typename V>
  Json* place(V&& v) {
    if (stack_.empty()) {
      root_ = Json(std::forward<V>(v));
      return &root_;
    }
    if (stack_.back()->is_array()) {
      auto& items = stack_.back()->get_ref<Json::array_t&>();
      items.emplace_back(std::forward<V>(v));
      return &items.back();
    }
    *member_ = Json(std::forward<V>(v));
    return member_;
  }

  static void dropDuplicates(Json::object_t& obj) {
    auto& members = static_cast<Json::object_t::Container&>(obj);
    // A small object (a record) is checked pair by pair, without the cost
    // of a table.
    constexpr size_t kSmall = 24;
    bool dup = false;
    std::unordered_map<std::string_view, size_t> first;
    // For 24 members this is at most 276 comparisons.
    if (members.size() <= kSmall) {
      for (size_t i = 1; i < members.size() && !dup; ++i) {
        for (size_t j = 0; j < i && !dup; ++j) dup = members[i].first == members[j].first;
      }
    } else {
      first.reserve(members.size());
      for (size_t i = 0; i < members.size() && !dup; ++i) dup = !first.emplace(members[i].first, i).second;
    }
    if (!dup) return;
    // The table is used twice: above it maps keys to positions in members, below to positions in
    // kept, so the old entries have to go.
    first.clear();
    Json::object_t::Container kept;
    kept.reserve(members.size());  // first views the kept keys: no reallocation
    for (auto& [k, v] : members) {
      if (auto it = first.find(k); it != first.end()) {
        // For {"a":1,"b":2,"a":3} the second "a" overwrites the value at position 0, giving
        // {"a":3,"b":2}.
        kept[it->second].second = std::move(v);
      } else {
        // The key is const inside its pair and is therefore copied; the value can be moved.
        kept.emplace_back(k, std::move(v));
        first.emplace(kept.back().first, kept.size() - 1);
      }
    }
    members = std::move(kept);
  }

  Json& root_;
  std::vector<Json*> stack_;
  Json* member_ = nullptr;
};

}  // namespace

// The library's exceptions end here and become an Error with their full text. The return value of
// sax_parse is not needed, as the builder's events return true and a syntax error throws.
Result<JSONDoc> ParseJSON(std::string_view text) {
  JSONDoc doc;
  try {
    DocBuilder builder(*doc.v_);
    Json::sax_parse(text, &builder);
  } catch (const Json::exception& e) {
    return Fail(Error(e.what()));
  }
  return doc;
}

// Cuts the library's tag, so "[json.exception.parse_error.101] parse error" becomes "parse error".
// Other messages come back whole. The result is a view into the argument.
std::string_view JSONMessageBody(std::string_view message) {
  if (message.starts_with("[json.exception.")) {
    if (auto end = message.find("] "); end != std::string_view::npos) message.remove_prefix(end + 2);
  }
  return message;
}

namespace internal {

namespace {

// Builds the path from the outermost place inwards by recursion. Item 2 of the top-level member
// "players" gives "players[2]", and a member "name" inside it "players[2].name". The top adds
// nothing, so no point stands at the front.
std::string pathOf(const JSONPlace& at) {
  if (at.how == JSONPlace::How::kTop) return {};
  std::string path = at.parent != nullptr ? pathOf(*at.parent) : std::string();
  if (at.how == JSONPlace::How::kItem) return path + "[" + std::to_string(at.index) + "]";
  if (!path.empty()) path += '.';
  path += at.key;
  return path;
}

}  // namespace

void JSONReader::Fail(JSONNode v, const JSONPlace& at, JSONWant want, bool out_of_range, std::optional<Error> cause) {
  // Later problems must not replace the first one.
  if (problem_) return;
  JSONProblem& p = problem_.emplace();
  p.path = pathOf(at);
  const JSONPlace* member = &at;
  while (member != nullptr && member->how != JSONPlace::How::kMember) member = member->parent;
  if (member != nullptr) p.key = member->key;
  p.element = at.how == JSONPlace::How::kItem || at.how == JSONPlace::How::kEntry;
  p.want = want;
  p.got = v.Kind();
  p.out_of_range = out_of_range;
  p.cause = std::move(cause);
}

void JSONReader::ReadScalar(JSONNode v, bool& out, const JSONPlace& at) {
  if (v.Kind() == JSONKind::kBool) {
    out = v.Value().get<bool>();
  } else if (!v.IsNull()) {
    Fail(v, at, JSONWant::kBool);
  }
}

// The parser stores integers without a minus sign as unsigned, so both kinds occur.
// 9223372036854775808 is reported as out of range, while a number with a fraction, even 1.0, has
// the wrong kind.
void JSONReader::ReadScalar(JSONNode v, int64_t& out, const JSONPlace& at) {
  switch (v.Kind()) {
    case JSONKind::kNull: return;
    case JSONKind::kInt: out = v.Value().get<int64_t>(); return;
    case JSONKind::kUint: {
      const auto u = v.Value().get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return Fail(v, at, JSONWant::kInt, true);
      out = static_cast<int64_t>(u);
      return;
    }
    default: return Fail(v, at, JSONWant::kInt);
  }
}

void JSONReader::ReadScalar(JSONNode v, uint32_t& out, const JSONPlace& at) {
  switch (v.Kind()) {
    case JSONKind::kNull: return;
    case JSONKind::kInt: return Fail(v, at, JSONWant::kInt, true);  // negative
    case JSONKind::kUint: {
      const auto u = v.Value().get<uint64_t>();
      // 4294967295 still fits; 4294967296 is out of range.
      if (u > std::numeric_limits<uint32_t>::max()) return Fail(v, at, JSONWant::kInt, true);
      out = static_cast<uint32_t>(u);
      return;
    }
    default: return Fail(v, at, JSONWant::kInt);
  }
}

void JSONReader::ReadScalar(JSONNode v, double& out, const JSONPlace& at) {
  // Accepts integers as well as reals, so 3 is read as 3.0.
  if (v.Value().is_number()) {
    out = v.Value().get<double>();
  } else if (!v.IsNull()) {
    Fail(v, at, JSONWant::kNumber);
  }
}

void JSONReader::ReadScalar(JSONNode v, std::string& out, const JSONPlace& at) {
  if (v.Kind() == JSONKind::kText) {
    out = v.Value().get_ref<const std::string&>();
  } else if (!v.IsNull()) {
    Fail(v, at, JSONWant::kText);
  }
}

void JSONReader::ReadScalar(JSONNode v, Time& out, const JSONPlace& at) {
  if (v.IsNull()) return;
  if (v.Kind() != JSONKind::kText) return Fail(v, at, JSONWant::kTime);
  auto t = ParseRFC3339(v.Value().get_ref<const std::string&>());
  // The time parser's own error goes along as the cause, so a badly formed time can be told from a
  // value that is not text.
  if (!t) return Fail(v, at, JSONWant::kTime, false, std::move(t.error()));
  out = *t;
}

void JSONReader::ReadScalar(JSONNode v, RawJSON<std::string> out, const JSONPlace&) {
  if (v.IsNull()) return;
  // The tree does not keep the source text, so the value is written out anew and its spacing may
  // differ from the input.
  JSONWriter w;
  w.Value(v.Value());
  out.text = w.Take();
}

// Compares by the same two rules as JSONNode::Find, so both agree on whether a key matches.
bool JSONKeyIn(const std::vector<std::string_view>& keys, std::string_view key, KeyCase key_case) {
  for (std::string_view k : keys) {
    if (key_case == KeyCase::kFold ? EqualFold(k, key) : k == key) return true;
  }
  return false;
}

void WriteJSONTime(JSONWriter& w, Time t) { w.String(FormatRFC3339(t)); }

void WriteRawJSON(JSONWriter& w, std::string_view text) {
  // With exceptions off, a failed parse gives a discarded value instead of throwing.
  Json v = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  // The text is one this codec wrote; anything else is written as null.
  if (v.is_discarded()) v = nullptr;
  w.Value(v);
}

}  // namespace internal

}  // namespace vantorel::core
