/*
 * Reads what a request carries: headers, path, query, URL-encoded forms and multipart forms. There
 * are two decoders: PercentDecode, for paths and queries, keeps a broken escape as plain text,
 * while formDecode, for form bodies, rejects it, and parseFormPairs then rejects the whole form.
 * Lookups return the first match, and those that return a plain string give an empty one when
 * nothing is found. Error fills a plain-text response.
 */
#include "web/request.h"

#include <algorithm>
#include <optional>

#include "core/hex.h"
#include "core/strings.h"

namespace vantorel::web {

namespace {

// Changes ASCII letters alone and does not depend on the locale, unlike std::tolower.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters of b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

// formDecode decodes one key or value of a URL-encoded form; a broken
// escape is no form.
std::optional<std::string> formDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%') {
      // Both digits must be there: "%4" fails here, while "%41" goes on and gives 4 * 16 + 1 = 65,
      // an "A".
      if (i + 2 >= s.size()) return std::nullopt;
      const int hi = core::HexDigit(s[i + 1]);
      const int lo = core::HexDigit(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      // Skips the two digits; the loop's own step passes the percent sign.
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// headerParam gives a parameter of a header value ("name" of
// `form-data; name="image"`), quoted or not.
std::optional<std::string> headerParam(std::string_view value, std::string_view key) {
  for (std::string_view item : core::Split(value, ";")) {
    item = core::TrimSpace(item);
    const size_t eq = item.find('=');
    // Items without "=", such as the leading "form-data", are passed over. The parameter name is
    // compared without regard to case.
    if (eq == std::string_view::npos || !core::EqualFold(core::TrimSpace(item.substr(0, eq)), key)) continue;
    std::string_view v = core::TrimSpace(item.substr(eq + 1));
    // Removes one pair of quotes. The size test keeps a lone quote from counting as both ends, and
    // name="" gives an empty string, not a missing parameter.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return std::string(v);
  }
  return std::nullopt;
}

}  // namespace

// An absent header and an empty one both give ""; Has tells them apart.
std::string Headers::Get(std::string_view name) const {
  for (const auto& [k, v] : fields_) {
    if (sameName(k, name)) return v;
  }
  return "";
}

bool Headers::Has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(), [&](const auto& f) { return sameName(f.first, name); });
}

// Removes all fields of that name before adding, so exactly one is left, at the end of the list.
// Add alone keeps earlier fields of the same name.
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
  // The query is cut off before decoding, so an escaped question mark stays in the path:
  // "/a%3Fb?x=1" gives "/a?b".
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
    // Without "=", eq is npos and the whole pair is the key. Keys are decoded before the
    // comparison, so an escaped spelling of the key matches too.
    const std::string k = PercentDecode(pair.substr(0, eq), true);
    if (k != key) continue;
    // "?a" gives an empty value rather than none, which lets HasQuery report a parameter that
    // Query shows as "".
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

// Replaces status, body and the two headers set here, but leaves other headers in place. It does
// not end the handler, so the caller must return after it.
void Error(Response& w, int status, std::string_view message) {
  w.status = status;
  w.headers.Set("Content-Type", "text/plain; charset=utf-8");
  // Keeps the browser from guessing another type, such as HTML, from the message text.
  w.headers.Set("X-Content-Type-Options", "nosniff");
  w.body.assign(message);
  w.body.push_back('\n');
}

std::string PercentDecode(std::string_view s, bool plus) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // An escape needs two more characters and both must be hex digits; otherwise the percent sign
    // is copied as it is, so "100%" stays "100%". Output is not decoded again: "%2541" gives
    // "%41".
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

// Keeps the order of the pairs and repeated keys. Empty pieces, as in "a=1&&b=2", are skipped, and
// a key without "=" gets an empty value.
std::optional<std::vector<std::pair<std::string, std::string>>> parseFormPairs(std::string_view body) {
  std::vector<std::pair<std::string, std::string>> out;
  for (std::string_view pair : core::Split(body, "&")) {
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    auto k = formDecode(pair.substr(0, eq));
    auto v = formDecode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!k || !v) return std::nullopt;
    out.emplace_back(std::move(*k), std::move(*v));
  }
  return out;
}

std::optional<std::map<std::string, std::string>> parseForm(std::string_view body) {
  auto pairs = parseFormPairs(body);
  if (!pairs) return std::nullopt;
  std::map<std::string, std::string> out;
  // try_emplace leaves an existing key alone, so the first value wins: "a=1&a=2" gives a = "1", as
  // a query lookup would.
  for (auto& [k, v] : *pairs) out.try_emplace(std::move(k), std::move(v));
  return out;
}

bool isMultipart(const Request& r) {
  const std::string type = r.headers.Get("Content-Type");
  // Compares just the type before the first ";", because the boundary follows it. Without a ";"
  // the whole value is compared.
  return core::EqualFold(core::TrimSpace(std::string_view(type).substr(0, type.find(';'))), "multipart/form-data");
}

// Walks the body from delimiter to delimiter. The parts are returned once the closing delimiter is
// reached; a body that ends sooner is an error, and the parts read so far are dropped.
core::Result<std::vector<FormPart>> readMultipart(const Request& r) {
  constexpr std::string_view kBroken = "the form's parts are cut off or broken";
  if (!isMultipart(r)) return core::Fail("not a multipart form");
  const auto boundary = headerParam(r.headers.Get("Content-Type"), "boundary");
  if (!boundary || boundary->empty()) return core::Fail("the form names no boundary");
  const std::string delim = "--" + *boundary;
  const std::string_view body = r.body;
  size_t at = body.find(delim);
  if (at == std::string_view::npos) return core::Fail(std::string(kBroken));
  std::vector<FormPart> parts;
  for (;;) {
    // On each turn at stands on the two dashes of a delimiter. What follows decides: "--" ends the
    // form, a line break starts another part.
    at += delim.size();
    if (body.substr(at).starts_with("--")) return parts;  // the closing delimiter
    if (!body.substr(at).starts_with("\r\n")) return core::Fail(std::string(kBroken));
    at += 2;
    const size_t headEnd = body.find("\r\n\r\n", at);
    if (headEnd == std::string_view::npos) return core::Fail(std::string(kBroken));
    FormPart part;
    for (std::string_view line : core::Split(body.substr(at, headEnd - at), "\r\n")) {
      const size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      if (!core::EqualFold(core::TrimSpace(line.substr(0, colon)), "Content-Disposition")) continue;
      const std::string_view value = line.substr(colon + 1);
      part.name = headerParam(value, "name").value_or("");
      auto filename = headerParam(value, "filename");
      // A part counts as a file as soon as the parameter is present, even when empty, which is
      // what browsers send for a file field with nothing chosen.
      part.file = filename.has_value();
      part.filename = filename.value_or("");
    }
    const size_t from = headEnd + 4;
    // The line break before a delimiter belongs to the delimiter, so it is part of the search and
    // stays out of the part's body.
    const size_t next = body.find("\r\n" + delim, from);
    if (next == std::string_view::npos) return core::Fail(std::string(kBroken));
    part.body = body.substr(from, next - from);
    parts.push_back(std::move(part));
    // Skips that line break, which puts at back on the dashes for the next turn.
    at = next + 2;
  }
}

std::string formField(const std::map<std::string, std::string>& form, std::string_view key) {
  // This map's default comparison takes no string_view, so the key is copied into a string for the
  // lookup.
  auto it = form.find(std::string(key));
  return it == form.end() ? std::string() : it->second;
}

// Trims outer space first, so that quotes behind it are reached, then strips all quotes at both
// ends, paired or not. Space inside the quotes stays.
std::string unquote(std::string_view s) {
  s = core::TrimSpace(s);
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace vantorel::web
