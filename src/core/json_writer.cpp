#include "core/json_writer.h"

#include <array>
#include <cmath>
#include <iterator>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/check.h"
#include "core/numbers.h"
#include "core/utf8.h"

namespace vantorel::core {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes below 0x80 that are written as they are; the rest of the ASCII range
// needs an escape. 0x7F (DEL) is written as it is, as Go does.
constexpr std::array<bool, 128> makeSafe() {
  std::array<bool, 128> t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = true;
  t['"'] = t['\\'] = t['<'] = t['>'] = t['&'] = false;
  return t;
}
constexpr std::array<bool, 128> kSafe = makeSafe();

void appendUnicodeEscape(std::string& out, unsigned v) {
  out += "\\u";
  out += kHex[(v >> 12) & 0xF];
  out += kHex[(v >> 8) & 0xF];
  out += kHex[(v >> 4) & 0xF];
  out += kHex[v & 0xF];
}

}  // namespace

void AppendJSONString(std::string& out, std::string_view s) {
  // Most texts (every key, most names) need no escape: those are copied
  // whole with their quotes in one step.
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80 && kSafe[static_cast<unsigned char>(s[i])]) ++i;
  if (i == s.size()) {
    out += '"';
    out += s;
    out += '"';
    return;
  }
  out += '"';
  size_t start = 0;  // start of the pending run of bytes written unchanged
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (kSafe[b]) {
        ++i;
        continue;
      }
      out.append(s, start, i - start);
      switch (b) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: appendUnicodeEscape(out, b); break;  // < > & and control characters
      }
      start = ++i;
      continue;
    }
    const utf8::Decoded d = utf8::DecodeRune(s.substr(i));
    if (d.rune == utf8::kRuneError && d.size == 1) {
      out.append(s, start, i - start);
      out += "\\ufffd";
      start = ++i;
      continue;
    }
    if (d.rune == 0x2028 || d.rune == 0x2029) {
      out.append(s, start, i - start);
      appendUnicodeEscape(out, static_cast<unsigned>(d.rune));
      start = i + d.size;
    }
    i += d.size;
  }
  out.append(s, start, s.size() - start);
  out += '"';
}

JSONWriter::JSONWriter(JSONStyle style) : style_(std::move(style)) {}

void JSONWriter::Newline(size_t depth) {
  out_ += '\n';
  out_ += style_.prefix;
  for (size_t i = 0; i < depth; ++i) out_ += style_.indent;
}

// BeforeValue places a value: after its key in an object, or as the next
// element of an array (with the comma and line break), or at the top.
void JSONWriter::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Level& l = stack_.back();
  VANTOREL_DCHECK(!l.object, "core: JSON object member written without a key");
  if (l.has_members) out_ += ',';
  l.has_members = true;
  if (!style_.indent.empty()) Newline(stack_.size());
}

JSONWriter& JSONWriter::Key(std::string_view key) {
  VANTOREL_DCHECK(!stack_.empty() && stack_.back().object && !after_key_, "core: JSON key outside an object");
  Level& l = stack_.back();
  if (l.has_members) out_ += ',';
  l.has_members = true;
  if (!style_.indent.empty()) Newline(stack_.size());
  AppendJSONString(out_, key);
  if (style_.indent.empty()) {
    out_ += ':';
  } else {
    out_ += ": ";
  }
  after_key_ = true;
  return *this;
}

JSONWriter& JSONWriter::BeginObject() {
  BeforeValue();
  out_ += '{';
  stack_.push_back({true, false});
  return *this;
}

JSONWriter& JSONWriter::EndObject() {
  VANTOREL_DCHECK(!stack_.empty() && stack_.back().object && !after_key_, "core: JSON object closed outside an object");
  const bool had = stack_.back().has_members;
  stack_.pop_back();
  if (had && !style_.indent.empty()) Newline(stack_.size());
  out_ += '}';
  return *this;
}

JSONWriter& JSONWriter::BeginArray() {
  BeforeValue();
  out_ += '[';
  stack_.push_back({false, false});
  return *this;
}

JSONWriter& JSONWriter::EndArray() {
  VANTOREL_DCHECK(!stack_.empty() && !stack_.back().object, "core: JSON array closed outside an array");
  const bool had = stack_.back().has_members;
  stack_.pop_back();
  if (had && !style_.indent.empty()) Newline(stack_.size());
  out_ += ']';
  return *this;
}

JSONWriter& JSONWriter::String(std::string_view s) {
  BeforeValue();
  AppendJSONString(out_, s);
  return *this;
}

JSONWriter& JSONWriter::Int(int64_t v) {
  BeforeValue();
  const fmt::format_int text(v);
  out_.append(text.data(), text.size());
  return *this;
}

JSONWriter& JSONWriter::Uint(uint64_t v) {
  BeforeValue();
  const fmt::format_int text(v);
  out_.append(text.data(), text.size());
  return *this;
}

JSONWriter& JSONWriter::Number(double v) {
  BeforeValue();
  if (!std::isfinite(v)) {
    non_finite_ = true;
    out_ += '0';
    return *this;
  }
  // Most numbers written are whole (amounts, counts): below 1e15 their
  // shortest form is their integer digits, which need no digit search.
  // Negative zero keeps its sign through the general form.
  if (std::fabs(v) < 1e15 && v == std::trunc(v) && !(v == 0 && std::signbit(v))) {
    const fmt::format_int text(static_cast<int64_t>(v));
    out_.append(text.data(), text.size());
    return *this;
  }
  out_ += FormatFloatJSON(v);
  return *this;
}

JSONWriter& JSONWriter::Bool(bool v) {
  BeforeValue();
  out_ += v ? "true" : "false";
  return *this;
}

JSONWriter& JSONWriter::Null() {
  BeforeValue();
  out_ += "null";
  return *this;
}

namespace {

template <typename J>
void writeValue(JSONWriter& w, const J& v) {
  switch (v.type()) {
    case J::value_t::object:
      w.BeginObject();
      for (auto it = v.begin(); it != v.end(); ++it) {
        w.Key(it.key());
        writeValue(w, it.value());
      }
      w.EndObject();
      return;
    case J::value_t::array:
      w.BeginArray();
      for (const auto& e : v) writeValue(w, e);
      w.EndArray();
      return;
    case J::value_t::string:
      w.String(v.template get_ref<const std::string&>());
      return;
    case J::value_t::boolean:
      w.Bool(v.template get<bool>());
      return;
    case J::value_t::number_integer:
      w.Int(v.template get<int64_t>());
      return;
    case J::value_t::number_unsigned:
      w.Uint(v.template get<uint64_t>());
      return;
    case J::value_t::number_float:
      w.Number(v.template get<double>());
      return;
    case J::value_t::binary:
      // Not made by the parser; a list of its bytes is the nearest form.
      w.BeginArray();
      for (auto b : v.get_binary()) w.Uint(b);
      w.EndArray();
      return;
    case J::value_t::null:
    case J::value_t::discarded:
      w.Null();
      return;
  }
}

}  // namespace

JSONWriter& JSONWriter::Value(const nlohmann::ordered_json& v) {
  writeValue(*this, v);
  return *this;
}

JSONWriter& JSONWriter::Value(const nlohmann::json& v) {
  writeValue(*this, v);
  return *this;
}

std::string JSONWriter::Take() {
  VANTOREL_DCHECK(stack_.empty() && !after_key_, "core: unfinished JSON document");
  if (style_.final_newline) out_ += '\n';
  std::string s = std::move(out_);
  out_.clear();
  stack_.clear();
  after_key_ = false;
  non_finite_ = false;
  return s;
}

}  // namespace vantorel::core
