/*
 * Turns a fight's damage events into estimates of how strongly each recorded stat moves damage.
 * Analyze picks the stat columns, reduces each usable hit to a Hit using the snapshot in force,
 * and drops groups too small to give a baseline. It then calls fit twice: the first pass settles
 * which stats can be measured, the second gives the figures. Those feed the effects and the
 * equivalences, and each spell with enough hits gets a fit of its own.
 */
#include "statlab/analyze.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include <fmt/format.h>

namespace vantorel::statlab {

namespace internal {

// Works on m with the identity joined to its right: the row steps that turn the left half into the
// identity turn the right half into the inverse. Each row must hold n values on entry.
std::optional<Matrix> invertMatrix(Matrix m) {
  const size_t n = m.size();
  for (size_t i = 0; i < n; ++i) {
    m[i].resize(2 * n, 0.0);
    m[i][n + i] = 1;
  }
  for (size_t i = 0; i < n; ++i) {
    size_t pivot = i;
    // Taking the largest entry left in the column limits rounding error and gets past a zero on
    // the diagonal: {{0, 2}, {1, 1}} swaps its rows first.
    for (size_t r = i + 1; r < n; ++r) {
      if (std::abs(m[r][i]) > std::abs(m[pivot][i])) pivot = r;
    }
    // NaN fails here too: it compares false.
    if (!(std::abs(m[pivot][i]) >= 1e-300)) return std::nullopt;
    std::swap(m[i], m[pivot]);
    // p, and f below, are copies because the loops that use them overwrite the very entries they
    // come from.
    const double p = m[i][i];
    for (double& v : m[i]) v /= p;
    for (size_t r = 0; r < n; ++r) {
      if (r == i) continue;
      const double f = m[r][i];
      if (f == 0) continue;
      for (size_t c = 0; c < 2 * n; ++c) m[r][c] -= f * m[i][c];
    }
  }
  for (auto& row : m) row.erase(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(n));
  return m;
}

// Subtracting each group's means from its hits removes the baselines, so only a k by k system is
// left for the k columns in use. Coefficients are written at the very end, so every early return
// gives the start values.
FitResult fit(const std::vector<Hit>& hits, const std::vector<bool>& use) {
  const size_t cols = use.size();
  FitResult out{std::vector<double>(cols, 0.0), std::vector<double>(cols, std::numeric_limits<double>::quiet_NaN())};
  std::vector<size_t> active;
  for (size_t c = 0; c < cols; ++c) {
    if (use[c]) active.push_back(c);
  }
  if (active.empty()) return out;
  const size_t k = active.size();

  struct Acc {
    double n = 0;
    double y = 0;
    std::vector<double> x;
  };
  std::map<std::string_view, Acc> groups;
  for (const Hit& h : hits) {
    Acc& a = groups[h.group];
    if (a.x.empty()) a.x.assign(cols, 0.0);
    a.n += 1;
    a.y += h.y;
    for (size_t c = 0; c < cols; ++c) a.x[c] += h.x[c];
  }

  Matrix xx(k, std::vector<double>(k, 0.0));
  std::vector<double> xy(k, 0.0);
  std::vector<double> dx(k);
  auto centred = [&](const Hit& h, double* dy) {
    const Acc& a = groups.find(h.group)->second;
    for (size_t j = 0; j < k; ++j) dx[j] = h.x[active[j]] - a.x[active[j]] / a.n;
    *dy = h.y - a.y / a.n;
  };
  for (const Hit& h : hits) {
    double dy = 0;
    centred(h, &dy);
    for (size_t i = 0; i < k; ++i) {
      xy[i] += dx[i] * dy;
      for (size_t j = 0; j < k; ++j) xx[i][j] += dx[i] * dx[j];
    }
  }
  const std::optional<Matrix> inv = invertMatrix(xx);
  if (!inv) return out;
  std::vector<double> b(k, 0.0);
  for (size_t i = 0; i < k; ++i) {
    for (size_t j = 0; j < k; ++j) b[i] += (*inv)[i][j] * xy[j];
  }
  double rss = 0;
  for (const Hit& h : hits) {
    double dy = 0;
    centred(h, &dy);
    double e = dy;
    for (size_t j = 0; j < k; ++j) e -= dx[j] * b[j];
    rss += e * e;
  }
  // Each group mean and each slope uses up one degree of freedom: 1000 hits in 5 groups with one
  // slope leave 994.
  const double dof = static_cast<double>(hits.size()) - static_cast<double>(groups.size()) - static_cast<double>(k);
  if (dof <= 0) return out;
  for (size_t j = 0; j < k; ++j) {
    out.coef[active[j]] = b[j];
    out.se[active[j]] = std::sqrt(rss / dof * (*inv)[j][j]);
  }
  return out;
}

}  // namespace internal

namespace {

using internal::Hit;

// A column: a stat kind and the index of its value in each snapshot.
struct Col {
  const StatKind* kind;
  size_t index;
};

std::string tierText(models::CriticalTier t) { return std::to_string(static_cast<int>(t)); }

// An assumed effect counts as exact here, so it adds nothing to an equivalence's range.
double relSE(const statlab::Effect& e) {
  if (!e.Measured || e.Effect == 0) return 0;
  return e.SE / std::abs(e.Effect);
}

}  // namespace

std::unique_ptr<Result> Analyze(const models::Encounter* fight, std::string_view owner) {
  if (fight == nullptr || fight->Stats.empty() || fight->StatNames.empty()) return nullptr;
  auto r = std::make_unique<Result>();
  r->Owner = std::string(owner);
  r->Snapshots = static_cast<int64_t>(fight->Stats.size());
  r->Ranges = ranges(*fight);

  std::vector<Col> cols;
  for (const StatKind& kind : statKinds()) {
    for (size_t i = 0; i < fight->StatNames.size(); ++i) {
      if (canon(fight->StatNames[i]) == kind.key) {
        cols.push_back(Col{&kind, i});
        break;
      }
    }
  }
  if (cols.empty()) {
    r->Why = std::string(kNoKnownStats);
    return r;
  }

  std::vector<Hit> all;
  for (const models::EventView& e : fight->Events.Views()) {
    if (e.Source != owner || e.Type != models::EventType::Damage || e.Fail != models::FailKind::Landed ||
        !(e.Amount > 0) || !named(e.Ability)) {
      continue;
    }
    const models::StatSnapshot* snap = snapshotAt(fight->Stats, e.Timestamp);
    if (snap == nullptr) {
      ++r->Skipped;
      continue;
    }
    Hit h;
    h.x.reserve(cols.size());
    bool complete = true;
    for (const Col& c : cols) {
      double v = 0;
      if (!statValue(*snap, c.index, &v)) {
        complete = false;
        break;
      }
      h.x.push_back(c.kind->logFactor(v));
    }
    // Dropped without adding to Skipped, which counts only hits with no snapshot.
    if (!complete) continue;
    // The parts are joined with a byte no name holds.
    h.group = fmt::format("{}\x1f{}\x1f{}", e.Ability, e.Target, tierText(e.CriticalTier));
    h.ab = std::string(e.Ability);
    h.y = std::log(e.Amount);
    all.push_back(std::move(h));
  }

  // Keyed by copies: the hits' own texts move below.
  std::map<std::string, int64_t, std::less<>> counts;
  for (const Hit& h : all) ++counts[h.group];
  std::vector<Hit> kept;
  for (Hit& h : all) {
    if (counts.find(h.group)->second >= 20) kept.push_back(std::move(h));
  }
  if (kept.size() < 100) {
    r->Why = std::string(kNotEnoughHits);
    return r;
  }

  std::vector<double> means(cols.size(), 0.0);
  for (const Hit& h : kept) {
    // h.x holds log factors; invert takes each back to stat points, so the mean is of points, not
    // logarithms.
    for (size_t c = 0; c < cols.size(); ++c) means[c] += invert(cols[c].kind->key, h.x[c]);
  }
  for (double& m : means) m /= static_cast<double>(kept.size());
  // From here on, views and pointers refer to the strings and hits in kept, so it must not change.
  std::set<std::string_view> groups;
  for (const Hit& h : kept) groups.insert(h.group);
  r->Hits = static_cast<int64_t>(kept.size());
  r->Groups = static_cast<int64_t>(groups.size());
  r->Enough = true;

  // A stat that never changed within any group cannot be measured. It is
  // left out before the first fit: in that fit it would make the matrix
  // singular (or nearly so, by rounding alone) and cost the other stats
  // their measurement too.
  std::vector<bool> use(cols.size(), false);
  std::map<std::string_view, const Hit*> firstOf;
  for (const Hit& h : kept) {
    const Hit* f = firstOf.try_emplace(h.group, &h).first->second;
    for (size_t c = 0; c < cols.size(); ++c) {
      if (h.x[c] != f->x[c]) use[c] = true;
    }
  }
  const internal::FitResult first = internal::fit(kept, use);
  for (size_t c = 0; c < cols.size(); ++c) {
    // Written as a negation so that the NaN of a failed fit also turns the stat off. Dropping a
    // column shifts the other coefficients, hence the second fit.
    if (!(first.se[c] <= 0.5)) use[c] = false;
  }
  const internal::FitResult second = internal::fit(kept, use);

  for (size_t c = 0; c < cols.size(); ++c) {
    statlab::Effect e;
    e.Key = std::string(cols[c].kind->key);
    e.Label = std::string(cols[c].kind->label);
    e.Mean = means[c];
    e.Measured = use[c];
    if (use[c]) {
      e.Effect = second.coef[c];
      e.SE = second.se[c];
    } else {
      e.Note = std::string(kAssumedNote);
    }
    // q is the relative gain from one more point, so 0.01 / q points give one percent. With a mean
    // fervor of 40 and an effect of 1, q is 1/140 and the result 1.4.
    const double q = cols[c].kind->perPoint(e.Mean) * e.Effect;
    if (q > 0) e.PerPercent = 0.01 / q;
    r->Effects.push_back(std::move(e));
  }

  for (const statlab::Effect& a : r->Effects) {
    for (const statlab::Effect& b : r->Effects) {
      if (&a == &b) continue;
      if (!(a.Key == "fervor" || (a.Key == "crit_bonus" && b.Key == "potency"))) continue;
      // The relative errors add as squares, and 1.645 standard errors each way span about 90
      // percent of a normal distribution. Errors of 3 and 4 percent combine to 5 percent, so d is
      // 0.082.
      const double d = 1.645 * std::sqrt(relSE(a) * relSE(a) + relSE(b) * relSE(b));
      Equivalence q;
      q.A = a.Label;
      q.B = b.Label;
      q.Ratio = b.PerPercent / a.PerPercent;
      q.Lo = std::max(0.0, 1 - d) * q.Ratio;
      q.Hi = (1 + d) * q.Ratio;
      q.Assumed = !(a.Measured && b.Measured);
      r->Equal.push_back(std::move(q));
    }
  }

  std::map<std::string_view, std::vector<Hit>> bySpell;
  // bySpell sorts by name; order keeps the spells as first seen, which the stable sort below
  // preserves among equal hit counts.
  std::vector<std::string_view> order;
  for (const Hit& h : kept) {
    auto [it, added] = bySpell.try_emplace(h.ab);
    if (added) order.push_back(h.ab);
    it->second.push_back(h);
  }
  for (std::string_view ab : order) {
    const std::vector<Hit>& hits = bySpell[ab];
    if (hits.size() < 100) continue;
    AbilityEffect a;
    a.Ability = std::string(ab);
    a.Hits = static_cast<int64_t>(hits.size());
    // The hits keep their full groups, so each target and tier still has its own baseline. use
    // comes from the fits over all spells and is not decided again here.
    const internal::FitResult f = internal::fit(hits, use);
    for (size_t c = 0; c < cols.size(); ++c) {
      if (use[c] && !std::isnan(f.se[c])) a.Effects[std::string(cols[c].kind->key)] = {f.coef[c], f.se[c]};
    }
    r->Abilities.push_back(std::move(a));
  }
  std::stable_sort(r->Abilities.begin(), r->Abilities.end(),
                   [](const AbilityEffect& x, const AbilityEffect& y) { return x.Hits > y.Hits; });
  return r;
}

}  // namespace vantorel::statlab
