#ifndef VANTOREL_CORE_JSON_WRITER_H_
#define VANTOREL_CORE_JSON_WRITER_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// The one JSON writer of the program: every file and every record sent to the
// web pages is written through it, so that they all share one byte form.
//
//  - Members come out in the order the caller writes them; a member can be
//    left out when its value is empty (Field with Omit::kEmpty).
//  - Layout is compact ({"a":1,"b":[1,2]}) or indented line by line with a
//    prefix and an indent text, exactly as Go's json.MarshalIndent lays it
//    out: "key": value with one blank after the colon, {} and [] for empty
//    containers, the prefix at the start of every line but the first.
//  - Texts are escaped as Go's encoding/json escapes them: \" \\ \n \r \t,
//    other control characters as \u00XX (lower-case hex), "<", ">" and "&"
//    as \u003c \u003e \u0026, U+2028 and U+2029 as \u2028 \u2029, and every
//    invalid UTF-8 byte as \ufffd (so the text reads back as U+FFFD).
//  - Numbers take the shortest form that reads back exactly: integers as
//    integers, reals through FormatFloatJSON (3, not 3.0; 1e+21; 1e-7).
//  - NaN and infinities never reach the output: they are written as 0 and
//    remembered, so a caller that must refuse them (as a settings file
//    does) checks HadNonFinite() and reports its own error.
//  - The final line end is the caller's choice (JSONStyle::final_newline).
//
// Typical use:
//   JSONWriter w(JSONStyle::Indent("  "));
//   w.BeginObject().Field("web_port", port).Field("theme", theme, Omit::kEmpty);
//   w.Key("alerts").BeginObject().EndObject();
//   w.EndObject();
//   std::string bytes = w.Take();
//
// A writer is not thread-safe; use one per document.
namespace vantorel::core {

struct JSONStyle {
  std::string prefix;          // at the start of every line after the first
  std::string indent;          // one nesting level; empty means compact
  bool final_newline = false;  // end the document with "\n"

  static JSONStyle Compact() { return {}; }
  static JSONStyle Indent(std::string_view indent, std::string_view prefix = {}) {
    return JSONStyle{std::string(prefix), std::string(indent), false};
  }
};

// Whether Field leaves a member out: kEmpty omits false, 0, empty text, an
// empty list or map, and an absent optional (a present optional is always
// written, even when it holds 0 or false). kNullWhenEmpty keeps the member
// but writes null in place of such an empty value.
enum class Omit { kNever, kEmpty, kNullWhenEmpty };

// AppendJSONString appends s as a quoted JSON string with the escapes above.
void AppendJSONString(std::string& out, std::string_view s);

class JSONWriter {
 public:
  JSONWriter() = default;
  explicit JSONWriter(JSONStyle style);

  JSONWriter& BeginObject();
  JSONWriter& EndObject();
  JSONWriter& BeginArray();
  JSONWriter& EndArray();
  // Key starts an object member; the next value written is its value.
  JSONWriter& Key(std::string_view key);

  JSONWriter& String(std::string_view s);
  JSONWriter& Int(int64_t v);
  JSONWriter& Uint(uint64_t v);
  JSONWriter& Number(double v);  // NaN and infinities written as 0
  JSONWriter& Bool(bool v);
  JSONWriter& Null();
  // A parsed JSON value, written with the same rules (object members in the
  // value's own order: insertion order for ordered_json, sorted for json).
  JSONWriter& Value(const nlohmann::ordered_json& v);
  JSONWriter& Value(const nlohmann::json& v);

  // Write writes a value of a common type: text, bool, integer, real,
  // std::optional (absent is null), std::vector (a list), std::map with
  // text keys (an object, keys sorted) and nlohmann values (whose full
  // header the caller includes; this one declares them only).
  template <typename T>
  JSONWriter& Write(const T& v);

  // Field writes one object member, or nothing when omit is kEmpty and the
  // value is empty, or null when omit is kNullWhenEmpty and it is empty.
  template <typename T>
  JSONWriter& Field(std::string_view key, const T& v, Omit omit = Omit::kNever) {
    if (omit != Omit::kNever && IsEmpty(v)) {
      if (omit == Omit::kEmpty) return *this;
      return Key(key).Null();
    }
    Key(key);
    return Write(v);
  }

  // True once a NaN or an infinity was written (as 0) since the last Take;
  // ask before Take.
  bool HadNonFinite() const { return non_finite_; }

  // The bytes so far (without the final line end).
  const std::string& Str() const { return out_; }
  // Take ends the document (adding the final line end when the style asks)
  // and hands over its bytes; the writer is then empty again.
  std::string Take();

  // IsEmpty is the omit-when-empty test.
  template <typename T>
  static bool IsEmpty(const T& v);

 private:
  struct Level {
    bool object;
    bool has_members;
  };
  void BeforeValue();
  void Newline(size_t depth);

  JSONStyle style_;
  std::string out_;
  std::vector<Level> stack_;
  bool after_key_ = false;
  bool non_finite_ = false;
};

namespace internal {
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsVector : std::false_type {};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <typename T>
struct IsMap : std::false_type {};
template <typename V, typename C, typename A>
struct IsMap<std::map<std::string, V, C, A>> : std::true_type {};
template <typename T>
inline constexpr bool kAlwaysFalse = false;
}  // namespace internal

template <typename T>
bool JSONWriter::IsEmpty(const T& v) {
  namespace ji = internal;
  if constexpr (std::is_same_v<T, bool>) {
    return !v;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return v == 0;
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string_view(v).empty();
  } else if constexpr (ji::IsOptional<T>::value) {
    return !v.has_value();
  } else if constexpr (ji::IsVector<T>::value || ji::IsMap<T>::value) {
    return v.empty();
  } else if constexpr (std::is_same_v<T, nlohmann::json> ||
                       std::is_same_v<T, nlohmann::ordered_json>) {
    return v.is_null() || ((v.is_object() || v.is_array() || v.is_string()) && v.empty()) ||
           (v.is_boolean() && !v.template get<bool>()) ||
           (v.is_number() && v.template get<double>() == 0);
  } else {
    static_assert(ji::kAlwaysFalse<T>, "no omit-when-empty rule for this type");
    return false;
  }
}

template <typename T>
JSONWriter& JSONWriter::Write(const T& v) {
  namespace ji = internal;
  if constexpr (std::is_same_v<T, bool>) {
    return Bool(v);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    return Int(v);
  } else if constexpr (std::is_integral_v<T>) {
    return Uint(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    return Number(static_cast<double>(v));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return String(std::string_view(v));
  } else if constexpr (ji::IsOptional<T>::value) {
    return v.has_value() ? Write(*v) : Null();
  } else if constexpr (ji::IsVector<T>::value) {
    BeginArray();
    for (const auto& e : v) Write(e);
    return EndArray();
  } else if constexpr (ji::IsMap<T>::value) {
    BeginObject();
    for (const auto& [k, e] : v) {
      Key(k);
      Write(e);
    }
    return EndObject();
  } else if constexpr (std::is_same_v<T, nlohmann::json> ||
                       std::is_same_v<T, nlohmann::ordered_json>) {
    return Value(v);
  } else {
    static_assert(ji::kAlwaysFalse<T>, "JSONWriter cannot write this type");
    return *this;
  }
}

}  // namespace vantorel::core

#endif  // VANTOREL_CORE_JSON_WRITER_H_
