// What a running clock's lists and one-value shows hold, how lines begin,
// change and end list rows and time ends them, and what is on screen.

#include <algorithm>
#include <optional>

#include "core/strings.h"
#include "timeline/line_text.h"
#include "timeline/runs.h"
#include "timeline/values.h"

namespace vantorel::timeline::internal {


// Tells whether the input ends this one row. The end matchers see the clock's values overlaid with
// the row's own, so an end can refer to what the row's begin captured, as in "on $player".
bool Runs::endsRow(Clock& c, const Track& t, std::string_view key, const Row& row, const Input& in) {
  const Vars held = over(c.vars, row.vars);
  for (const Matcher& m : t.End) {
    for (const Vars& fit : on(c, m, &held, in)) {
      // The key is built again from the row's values with the end's captures laid over them, and
      // must come out the same but for case. "Cid is cured" tried on the row Ann gives the key
      // Cid, so Ann stays. An end that captures nothing builds the key from the row's own values.
      if (equalFold(expander_.rowKey(c, t, over(row.vars, fit)), key)) return true;
    }
  }
  return false;
}

// Applies one input to each list of the clock, ends before begins. A line that both ends and
// begins the same key therefore closes the old row and opens a new one with fresh times.
void Runs::feedRows(Clock& c, const Input& in, std::vector<Output>& out) {
  for (const Track* t : c.tl->Tracks) {
    auto& rows = c.rows[t];
    if (!t->End.empty()) {
      for (auto it = rows.begin(); it != rows.end();) {
        if (!endsRow(c, *t, it->first, *it->second, in)) {
          ++it;
          continue;
        }
        c.activity = in.At;
        // Key and values are taken out before the erase destroys the row, since the output and the
        // end alerts still need them.
        const std::string key = it->first;
        const Vars vars = std::move(it->second->vars);
        it = rows.erase(it);
        Output o = output(c, OutputKind::kEnd, in.At);
        o.Track = t->Name;
        o.Row = key;
        out.push_back(std::move(o));
        trackAlerts(c, *t, AlertKind::kEnd, in.At, vars, key, out);
      }
    }
    // The matches are gathered first, so no row begun or alert fired below comes between two
    // matchers of this list.
    std::vector<Vars> begun;
    for (const Matcher& m : t->Begin) {
      for (Vars& fit : on(c, m, &c.vars, in)) begun.push_back(std::move(fit));
    }
    for (const Vars& vars : begun) {
      // Set before the lookup, so a begin for a row that is already up counts as activity even
      // when the row is left as it is.
      c.activity = in.At;
      const std::string key = expander_.rowKey(c, *t, vars);
      if (const auto it = rows.find(key); it != rows.end()) {
        // Without Replace a repeated begin changes neither the row's values nor its times.
        if (!t->Replace) continue;
        it->second->vars = vars;
        // Only the last time moves; begun stays. A replace thus puts off the idle end but not the
        // timeout.
        it->second->last = in.At;
        Output o = output(c, OutputKind::kChange, in.At);
        o.Track = t->Name;
        o.Row = key;
        out.push_back(std::move(o));
        trackAlerts(c, *t, AlertKind::kChange, in.At, vars, key, out);
        continue;
      }
      rows.emplace(key, std::make_unique<Row>(Row{vars, in.At, in.At}));
      Output o = output(c, OutputKind::kBegin, in.At);
      o.Track = t->Name;
      o.Row = key;
      out.push_back(std::move(o));
      trackAlerts(c, *t, AlertKind::kBegin, in.At, vars, key, out);
      // A new row fires the change alerts too, after the begin alerts, though it is reported only
      // as a begin.
      trackAlerts(c, *t, AlertKind::kChange, in.At, vars, key, out);
    }
  }
}

// Ends the rows whose time has run out by now, and fires their timeout alerts.
void Runs::expireRows(Clock& c, core::Time now, std::vector<Output>& out) {
  for (const Track* t : c.tl->Tracks) {
    // Past this check at least one of the two limits is set, so expiry below always has a value.
    if (t->Timeout <= core::Duration{0} && t->Idle <= core::Duration{0}) continue;
    auto& rows = c.rows[t];
    for (auto it = rows.begin(); it != rows.end();) {
      const Row& row = *it->second;
      std::optional<core::Time> expiry;
      if (t->Timeout > core::Duration{0}) expiry = row.begun + t->Timeout;
      // The earlier limit wins. A row begun at 0 and last changed at 5, with timeout 30 and idle
      // 10, ends at 15. An expiry equal to now has already passed.
      if (t->Idle > core::Duration{0} && (!expiry || row.last + t->Idle < *expiry)) expiry = row.last + t->Idle;
      if (*expiry > now) {
        ++it;
        continue;
      }
      const std::string key = it->first;
      const Vars vars = std::move(it->second->vars);
      it = rows.erase(it);
      // The report carries the time the row ran out, not now: an advance to 140 reports a row due
      // at 135 as ended at 135.
      Output o = output(c, OutputKind::kTimeout, *expiry);
      o.Track = t->Name;
      o.Row = key;
      out.push_back(std::move(o));
      trackAlerts(c, *t, AlertKind::kTimeout, *expiry, vars, key, out);
    }
  }
}

// Gathers what is on screen clock by clock, the one-value shows before the lists. Each list is
// sorted by itself, so the rows of two lists never mix.
std::vector<Item> Runs::Shown() {
  std::vector<Item> items;
  for (const auto& run : runs_) {
    for (Clock* c : list(*run)) {
      const View& v = *c->tl;
      for (const Static* s : v.Statics) {
        const auto fields = c->statics.find(s);
        // A one-value show appears only once a field of it has been set.
        if (fields == c->statics.end() || fields->second.empty()) continue;
        const Vars vars(fields->second.begin(), fields->second.end());
        items.push_back(Item{
            .Timeline = v.Name(),
            .Key = c->key,
            .Name = s->Name,
            .Text = expander_.expandWith(c, s->Show.empty() ? s->Name + ": $value" : s->Show, vars, true),
            .Color = expander_.color(*c, s->Color, vars),
            .Block = v.block,
        });
      }
      for (const Track* t : v.Tracks) {
        const auto rows = c->rows.find(t);
        if (rows == c->rows.end()) continue;
        std::vector<Item> list;
        for (const auto& [key, row] : rows->second) {
          // Ends is the zero time for a list without a countdown. With one it counts the timeout
          // alone, so an idle limit may take the row away sooner.
          list.push_back(Item{
              .Timeline = v.Name(),
              .Key = c->key,
              .Name = t->Name,
              .Row = key,
              .Text = expander_.rowText(*c, *t, *row),
              .Since = row->begun,
              .Ends = t->Countdown ? row->begun + t->Timeout : core::Time(),
              .Color = expander_.color(*c, t->Color, over(c->vars, row->vars)),
              .Block = v.block,
          });
        }
        if (t->SortByKey) {
          // Keys are compared in lower case, which puts bob between Ann and Cid.
          std::stable_sort(list.begin(), list.end(),
                           [](const Item& a, const Item& b) { return core::ToLowerText(a.Row) < core::ToLowerText(b.Row); });
        } else {
          // Oldest row first; rows begun at the same time go by key.
          std::stable_sort(list.begin(), list.end(), [](const Item& a, const Item& b) {
            return a.Since != b.Since ? a.Since < b.Since : a.Row < b.Row;
          });
        }
        items.insert(items.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
      }
    }
  }
  return items;
}

// Lists the entries due strictly after now over all running clocks, soonest first, with each
// clock's own soonest marked First.
std::vector<Upcoming> Runs::Next(core::Time now, int limit) {
  std::vector<Upcoming> all;
  for (const auto& run : runs_) {
    for (Clock* c : list(*run)) {
      const View& v = *c->tl;
      const std::string colour = expander_.color(*c, "", c->vars);
      // Where this clock's entries start in the shared list; an index stays good when the vector
      // grows.
      const size_t from = all.size();
      auto add = [&](const Entry& e, core::Time at, bool timed) {
        all.push_back(Upcoming{
            .Timeline = v.Name(),
            .Key = c->key,
            .Entry = e.Name,
            .At = at,
            .Optional = e.Optional,
            .Color = colour,
            .Warn = timed ? v.block->Warn : core::Duration{0},
            .Linger = timed ? v.block->Linger : core::Duration{0},
            .Block = v.block,
        });
      };
      for (const Entry* e : v.Entries) {
        if (const core::Time at = c->expected(*e, 0); at > now) add(*e, at, true);
      }
      for (const View::Cycle& cycle : v.Loops) {
        for (const Entry* e : cycle.Entries) {
          auto [k, at] = c->nearest(*e, now);
          // The nearest round may be over, and then the next one is taken. An entry at 14 in a
          // cycle of 60, asked at 80, is nearest to 74 and gives 134. Rounds count from 0, so a
          // cycle with Times 1 has nothing left after round 0.
          if (at <= now) {
            if (cycle.loop->Times > 0 && k + 1 >= cycle.loop->Times) continue;
            at = c->expected(*e, k + 1);
          }
          add(*e, at, false);
        }
      }
      if (all.size() > from) {
        auto first = std::min_element(all.begin() + static_cast<std::ptrdiff_t>(from), all.end(),
                                      [](const Upcoming& a, const Upcoming& b) { return a.At < b.At; });
        // Marked before the sort and the cut, so First means first of its clock, not first of the
        // result.
        first->First = true;
      }
    }
  }
  std::stable_sort(all.begin(), all.end(), [](const Upcoming& a, const Upcoming& b) { return a.At < b.At; });
  // A limit of 0 or less keeps the whole list.
  if (limit > 0 && static_cast<size_t>(limit) < all.size()) all.resize(static_cast<size_t>(limit));
  return all;
}

}  // namespace vantorel::timeline::internal
