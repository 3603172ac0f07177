#include "web/request.h"

#include <algorithm>
#include <optional>

#include "core/hex.h"
#include "core/strings.h"

namespace vantorel::web {

namespace {

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

}  // namespace

std::string Headers::Get(std::string_view name) const {
  for (const auto& [k, v] : fields_) {
    if (sameName(k, name)) return v;
  }
  return "";
}

bool Headers::Has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(), [&](const auto& f) { return sameName(f.first, name); });
}

void Headers::Set(std::string_view name, std::string_view value) {
  Del(name);
  Add(name, value);
}

void Headers::Add(std::string_view name, std::string_view value) { fields_.emplace_back(name, value); }

void Headers::Del(std::string_view name) {
  std::erase_if(fields_, [&](const auto& f) { return sameName(f.first, name); });
}

std::string Request::Path() const {
  std::string_view t = target;
  if (size_t q = t.find('?'); q != std::string_view::npos) t = t.substr(0, q);
  return PercentDecode(t);
}

namespace {

// queryValue finds the first value of a query parameter.
std::optional<std::string> queryValue(std::string_view target, std::string_view key) {
  const size_t q = target.find('?');
  if (q == std::string::npos) return std::nullopt;
  for (std::string_view pair : core::Split(target.substr(q + 1), "&")) {
    const size_t eq = pair.find('=');
    const std::string k = PercentDecode(pair.substr(0, eq), true);
    if (k != key) continue;
    return eq == std::string_view::npos ? "" : PercentDecode(pair.substr(eq + 1), true);
  }
  return std::nullopt;
}

}  // namespace

std::string Request::Query(std::string_view key) const { return queryValue(target, key).value_or(""); }

bool Request::HasQuery(std::string_view key) const { return queryValue(target, key).has_value(); }

std::string Request::PathValue(std::string_view name) const {
  for (const auto& [k, v] : pathValues) {
    if (k == name) return v;
  }
  return "";
}

void Error(Response& w, int status, std::string_view message) {
  w.status = status;
  w.headers.Set("Content-Type", "text/plain; charset=utf-8");
  w.headers.Set("X-Content-Type-Options", "nosniff");
  w.body.assign(message);
  w.body.push_back('\n');
}

std::string PercentDecode(std::string_view s, bool plus) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = core::HexDigit(s[i + 1]);
      const int lo = core::HexDigit(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(plus && s[i] == '+' ? ' ' : s[i]);
  }
  return out;
}

std::string formField(const std::map<std::string, std::string>& form, std::string_view key) {
  auto it = form.find(std::string(key));
  return it == form.end() ? std::string() : it->second;
}

std::string unquote(std::string_view s) {
  s = core::TrimSpace(s);
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace vantorel::web
