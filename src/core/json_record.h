#ifndef VANTOREL_CORE_JSON_RECORD_H_
#define VANTOREL_CORE_JSON_RECORD_H_

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/error.h"
#include "core/json_writer.h"
#include "core/time.h"

// The one JSON record codec: each stored record's form is written once, as a
// field list, and that list serves both reading and writing.
//
// A field list is a function template found by argument-dependent lookup in
// the record's namespace (it may live in the .cpp that stores the record):
//
//   template <typename V, core::RecordOf<Header> R>
//   void JSONFields(V& v, R& r) {
//     v("id", r.ID);
//     v("kind", r.Kind, core::Omit::kEmpty);
//     v("allies", r.Allies, core::Omit::kNullWhenEmpty);
//     v("options", core::RawJSON{r.Options}, core::Omit::kEmpty);
//   }
//
// Writing (EncodeJSON) goes through the JSONWriter: members in the list's
// order, each left out or written as null when empty as its rule says;
// records are always written.
//
// Reading (DecodeJSON) fills the record's fields from an object's members,
// over the values the record already holds (its load defaults). A missing
// member or a null keeps the field's value (an optional becomes absent, a
// list or map empty); unknown members are ignored; keys match exactly or,
// with KeyCase::kFold, without regard to letter case (the last such member
// counts). A value of the wrong type stops the read with a JSONProblem,
// which each store words as its own error.
//
// Field types: bool, int64_t (any integer when only written), uint32_t
// (ids that a peer gives as unsigned 32-bit numbers), double,
// std::string, core::Time (RFC 3339 text), RawJSON (a JSON value kept as
// its compact text), std::optional, std::vector and std::map with text keys
// of any of these, and records.
//
// Nothing here throws: a parse failure is an Error, a bad value a problem.
// Only json_record.cpp sees nlohmann's full header.
namespace vantorel::core {

enum class KeyCase { kExact, kFold };

// The kind of a parsed JSON value.
enum class JSONKind { kNull, kBool, kInt, kUint, kReal, kText, kList, kObject };

// JSONNode is a read-only view of one value of a JSONDoc (or of nothing: a
// member that is not there), valid while the document lives.
class JSONNode {
 public:
  JSONNode() = default;
  explicit JSONNode(const nlohmann::ordered_json& v) : v_(&v) {}

  bool Exists() const { return v_ != nullptr; }
  JSONKind Kind() const;  // kNull when absent
  bool IsNull() const { return Kind() == JSONKind::kNull; }
  bool IsObject() const { return Kind() == JSONKind::kObject; }
  bool IsList() const { return Kind() == JSONKind::kList; }

  // The elements of a list or the members of an object; 0 for any other.
  size_t Size() const;
  JSONNode Item(size_t i) const;
  std::string_view KeyAt(size_t i) const;
  JSONNode ValueAt(size_t i) const;
  // Find gives an object's member named key (absent when there is none).
  // With kFold the last member whose name matches without regard to case.
  // A hint (exact keys only) is where the search starts and is moved past
  // the member found, so that members read in their written order are
  // found at once.
  JSONNode Find(std::string_view key, KeyCase keys = KeyCase::kExact, size_t* hint = nullptr) const;

  // The value itself, for JSONWriter::Value.
  const nlohmann::ordered_json& Value() const { return *v_; }

 private:
  const nlohmann::ordered_json* v_ = nullptr;
};

// JSONDoc is a parsed document; object members keep the text's order.
class JSONDoc {
 public:
  JSONDoc();
  JSONDoc(JSONDoc&&) noexcept;
  JSONDoc& operator=(JSONDoc&&) noexcept;
  ~JSONDoc();

  JSONNode Root() const { return JSONNode(*v_); }

 private:
  friend Result<JSONDoc> ParseJSON(std::string_view text);
  std::unique_ptr<nlohmann::ordered_json> v_;
};

// ParseJSON parses a whole text (a duplicate key keeps its last value). The
// error is the parser's message as it gives it, with its head
// ("[json.exception.parse_error.101] parse error at line 1, ...").
Result<JSONDoc> ParseJSON(std::string_view text);

// JSONMessageBody is a parser message without its "[json.exception.*] "
// head.
std::string_view JSONMessageBody(std::string_view message);

// RawJSON marks a text field that holds one JSON value in compact form: it
// is written as that value and read back from any value in compact form.
template <typename S>
struct RawJSON {
  S& text;
};
template <typename S>
RawJSON(S&) -> RawJSON<S>;

// What a field wanted when a value did not fit.
enum class JSONWant { kBool, kInt, kNumber, kText, kTime, kList, kObject };

// JSONProblem says where a read stopped and why.
struct JSONProblem {
  // The value's place: "alerts.volume", "live_panels[0].kind",
  // "main_characters.Bob"; empty for the document itself.
  std::string path;
  // The name of the member the value belongs to: the innermost key of the
  // path ("kind" above; "rows" for "rows[3]").
  std::string key;
  // The value is an element of key's list or an entry of key's map, not
  // key's own value.
  bool element = false;
  JSONWant want = JSONWant::kObject;
  JSONKind got = JSONKind::kNull;
  bool out_of_range = false;     // a whole number beyond int64_t
  std::optional<Error> cause;    // a text that did not parse as what it names
};

using JSONDecoded = std::expected<void, JSONProblem>;

// A stand-in visitor: a type is a record when it has a field list.
struct JSONFieldProbe {
  template <typename T>
  void operator()(std::string_view, T&&, Omit = Omit::kNever) {}
};

template <typename T>
concept JSONRecord = requires(JSONFieldProbe& p, T& r) { JSONFields(p, r); };

// RecordOf constrains a field list to one record type, read or written.
template <typename R, typename T>
concept RecordOf = std::same_as<std::remove_const_t<R>, T>;

namespace internal {

template <typename T>
struct IsRawJSON : std::false_type {};
template <typename S>
struct IsRawJSON<RawJSON<S>> : std::true_type {};

// A value's place while reading; the path text is only built for a problem.
struct JSONPlace {
  enum class How { kTop, kMember, kItem, kEntry };
  const JSONPlace* parent = nullptr;
  How how = How::kTop;
  std::string_view key;  // kMember and kEntry
  size_t index = 0;      // kItem
};

class JSONReader {
 public:
  explicit JSONReader(KeyCase keys) : keys_(keys) {}

  template <typename T>
  void Read(JSONNode v, T&& out, const JSONPlace& at);

  std::optional<JSONProblem>& Problem() { return problem_; }
  KeyCase Keys() const { return keys_; }

 private:
  void ReadScalar(JSONNode v, bool& out, const JSONPlace& at);
  void ReadScalar(JSONNode v, int64_t& out, const JSONPlace& at);
  void ReadScalar(JSONNode v, uint32_t& out, const JSONPlace& at);
  void ReadScalar(JSONNode v, double& out, const JSONPlace& at);
  void ReadScalar(JSONNode v, std::string& out, const JSONPlace& at);
  void ReadScalar(JSONNode v, Time& out, const JSONPlace& at);
  void ReadScalar(JSONNode v, RawJSON<std::string> out, const JSONPlace& at);
  void Fail(JSONNode v, const JSONPlace& at, JSONWant want, bool out_of_range = false,
            std::optional<Error> cause = std::nullopt);

  KeyCase keys_;
  std::optional<JSONProblem> problem_;
};

// Reads one record's members: the visitor its field list is walked with.
class JSONMemberReader {
 public:
  JSONMemberReader(JSONReader& r, JSONNode obj, const JSONPlace& at) : r_(r), obj_(obj), at_(at) {}

  template <typename T>
  void operator()(std::string_view key, T&& field, Omit = Omit::kNever) {
    if (r_.Problem()) return;
    const JSONNode v = obj_.Find(key, r_.Keys(), &hint_);
    if (!v.Exists()) return;
    const JSONPlace here{&at_, JSONPlace::How::kMember, key, 0};
    r_.Read(v, std::forward<T>(field), here);
  }

 private:
  JSONReader& r_;
  JSONNode obj_;
  const JSONPlace& at_;
  size_t hint_ = 0;
};

template <typename T>
void JSONReader::Read(JSONNode v, T&& out, const JSONPlace& at) {
  using U = std::remove_cvref_t<T>;
  if constexpr (JSONRecord<U>) {
    if (v.IsNull()) return;
    if (!v.IsObject()) return Fail(v, at, JSONWant::kObject);
    JSONMemberReader m(*this, v, at);
    JSONFields(m, out);
  } else if constexpr (IsOptional<U>::value) {
    if (v.IsNull()) {
      out.reset();
      return;
    }
    typename U::value_type value = out.value_or(typename U::value_type{});
    Read(v, value, at);
    if (!problem_) out = std::move(value);
  } else if constexpr (IsVector<U>::value) {
    if (v.IsNull()) {
      out.clear();
      return;
    }
    if (!v.IsList()) return Fail(v, at, JSONWant::kList);
    U items;
    items.reserve(v.Size());
    for (size_t i = 0; i < v.Size(); ++i) {
      const JSONPlace here{&at, JSONPlace::How::kItem, {}, i};
      Read(v.Item(i), items.emplace_back(), here);
      if (problem_) return;
    }
    out = std::move(items);
  } else if constexpr (IsMap<U>::value) {
    if (v.IsNull()) {
      out.clear();
      return;
    }
    if (!v.IsObject()) return Fail(v, at, JSONWant::kObject);
    for (size_t i = 0; i < v.Size(); ++i) {
      const std::string_view key = v.KeyAt(i);
      const JSONPlace here{&at, JSONPlace::How::kEntry, key, 0};
      Read(v.ValueAt(i), out.try_emplace(std::string(key)).first->second, here);
      if (problem_) return;
    }
  } else if constexpr (IsRawJSON<U>::value) {
    ReadScalar(v, RawJSON<std::string>{out.text}, at);
  } else {
    ReadScalar(v, out, at);
  }
}

// The keys of a record's field list, listed once per type.
template <typename R>
const std::vector<std::string_view>& JSONKeysOf() {
  static const std::vector<std::string_view> keys = [] {
    std::vector<std::string_view> out;
    auto lister = [&out](std::string_view key, auto&&, Omit = Omit::kNever) { out.push_back(key); };
    R r{};
    JSONFields(lister, r);
    return out;
  }();
  return keys;
}

bool JSONKeyIn(const std::vector<std::string_view>& keys, std::string_view key, KeyCase key_case);
void WriteJSONTime(JSONWriter& w, Time t);
void WriteRawJSON(JSONWriter& w, std::string_view text);

template <typename T>
bool IsEmptyField(const T& v) {
  if constexpr (IsRawJSON<T>::value) {
    return v.text.empty();
  } else if constexpr (std::is_same_v<T, Time>) {
    return v.IsZero();
  } else {
    return JSONWriter::IsEmpty(v);
  }
}

class JSONRecordWriter {
 public:
  JSONRecordWriter(JSONWriter& w, KeyCase keys) : w_(w), keys_(keys) {}

  // Writes a value; orig, when it is an object, is the record's object as
  // read, whose unknown members are written after the known ones.
  template <typename T>
  void Write(const T& v, JSONNode orig = {}) {
    if constexpr (JSONRecord<T>) {
      w_.BeginObject();
      Members members(*this, orig);
      JSONFields(members, v);
      if (orig.IsObject()) {
        for (size_t i = 0; i < orig.Size(); ++i) {
          if (JSONKeyIn(JSONKeysOf<T>(), orig.KeyAt(i), keys_)) continue;
          w_.Key(orig.KeyAt(i));
          w_.Value(orig.ValueAt(i).Value());
        }
      }
      w_.EndObject();
    } else if constexpr (IsOptional<T>::value) {
      if (v.has_value()) {
        Write(*v);
      } else {
        w_.Null();
      }
    } else if constexpr (IsVector<T>::value) {
      w_.BeginArray();
      for (const auto& e : v) Write(e);
      w_.EndArray();
    } else if constexpr (IsMap<T>::value) {
      w_.BeginObject();
      for (const auto& [key, e] : v) {
        w_.Key(key);
        Write(e);
      }
      w_.EndObject();
    } else if constexpr (std::is_same_v<T, Time>) {
      WriteJSONTime(w_, v);
    } else if constexpr (IsRawJSON<T>::value) {
      WriteRawJSON(w_, v.text);
    } else {
      w_.Write(v);
    }
  }

 private:
  class Members {
   public:
    Members(JSONRecordWriter& out, JSONNode orig) : out_(out), orig_(orig) {}

    template <typename T>
    void operator()(std::string_view key, const T& field, Omit omit = Omit::kNever) {
      if constexpr (!JSONRecord<T>) {
        if (omit != Omit::kNever && IsEmptyField(field)) {
          if (omit == Omit::kNullWhenEmpty) out_.w_.Key(key).Null();
          return;
        }
      }
      out_.w_.Key(key);
      JSONNode sub = orig_.IsObject() ? orig_.Find(key, out_.keys_) : JSONNode();
      out_.Write(field, sub.IsObject() ? sub : JSONNode());
    }

   private:
    JSONRecordWriter& out_;
    JSONNode orig_;
  };

  JSONWriter& w_;
  KeyCase keys_;
};

}  // namespace internal

// DecodeJSON reads v into out (a record, list, map or single value) by the
// rules above; on a problem out may be partly filled.
template <typename T>
JSONDecoded DecodeJSON(JSONNode v, T& out, KeyCase keys = KeyCase::kExact) {
  internal::JSONReader r(keys);
  r.Read(v, out, internal::JSONPlace{});
  if (auto& p = r.Problem()) return std::unexpected(std::move(*p));
  return {};
}

// EncodeJSON writes v (a record, list, map or single value) through w.
template <typename T>
void EncodeJSON(JSONWriter& w, const T& v) {
  internal::JSONRecordWriter(w, KeyCase::kExact).Write(v);
}

// EncodeJSONKeeping writes a record as EncodeJSON does, followed by the
// members of orig (the object it was read from) that its field list does
// not name, in orig's order, so that keys written by another version
// survive; the same holds inside its records, but not inside lists. Keys
// are compared as keys says.
template <JSONRecord R>
void EncodeJSONKeeping(JSONWriter& w, const R& r, JSONNode orig, KeyCase keys) {
  internal::JSONRecordWriter(w, keys).Write(r, orig);
}

// ToJSON is EncodeJSON into a document of its own.
template <typename T>
std::string ToJSON(const T& v, JSONStyle style = JSONStyle::Compact()) {
  JSONWriter w(std::move(style));
  EncodeJSON(w, v);
  return w.Take();
}

}  // namespace vantorel::core

#endif  // VANTOREL_CORE_JSON_RECORD_H_
