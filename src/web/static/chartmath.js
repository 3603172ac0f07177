// The arithmetic of the charts, apart from any page or charting library so
// that node's test runner loads it as it is: smoothing, heat ranks, cutting
// a who-to-whom side, merging players into groups, the fight graph's view
// names and the game's short numbers. The page gets it as
// window.vantorelChartMath; node as the module's exports.
(function (root, make) {
  var api = make();
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.vantorelChartMath = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  function num(v) {
    var n = Number(v);
    return isFinite(n) ? n : 0;
  }

  // smooth is a moving average over about 12 seconds: half = round(12 /
  // slice / 2) buckets on each side; at the edges only the buckets that
  // exist count.
  function smooth(values, slice) {
    var list = Array.isArray(values) ? values.map(num) : [];
    var half = Math.round(12 / Math.max(1, num(slice)) / 2);
    if (half <= 0) return list;
    var out = new Array(list.length);
    for (var i = 0; i < list.length; i++) {
      var lo = Math.max(0, i - half);
      var hi = Math.min(list.length - 1, i + half);
      var sum = 0;
      for (var j = lo; j <= hi; j++) sum += list[j];
      out[i] = sum / (hi - lo + 1);
    }
    return out;
  }

  // heatRank gives a function from a value to its place among values: 0 the
  // smallest, 1 the biggest, found by a sorted search; 1 when there is only
  // one value.
  function heatRank(values) {
    var sorted = values.map(num).sort(function (a, b) { return a - b; });
    return function (v) {
      if (sorted.length <= 1) return 1;
      var lo = 0;
      var hi = sorted.length;
      while (lo < hi) {
        var mid = (lo + hi) >> 1;
        if (sorted[mid] < v) lo = mid + 1;
        else hi = mid;
      }
      return Math.min(lo, sorted.length - 1) / (sorted.length - 1);
    };
  }

  var HEAT_STOPS = [
    [0, [46, 160, 67]],
    [0.5, [227, 179, 65]],
    [0.8, [240, 136, 62]],
    [1, [248, 81, 73]],
  ];

  // heatColor runs from green through yellow and orange to red.
  function heatColor(h) {
    h = Math.max(0, Math.min(1, num(h)));
    for (var i = 1; i < HEAT_STOPS.length; i++) {
      var a = HEAT_STOPS[i - 1];
      var b = HEAT_STOPS[i];
      if (h <= b[0]) {
        var f = (h - a[0]) / (b[0] - a[0]);
        var c = a[1].map(function (x, k) { return Math.round(x + (b[1][k] - x) * f); });
        return "rgb(" + c.join(", ") + ")";
      }
    }
    return "rgb(" + HEAT_STOPS[HEAT_STOPS.length - 1][1].join(", ") + ")";
  }

  // topPercent is N of "in the top N percent" for a heat, or 0 when the
  // tick is smaller than most (N above 50).
  function topPercent(heat) {
    var n = Math.max(1, Math.round((1 - num(heat)) * 100));
    return n <= 50 ? n : 0;
  }

  // cutNodes keeps one side of a who-to-whom diagram readable. nodes are
  // {name, v} in the side's order; it keeps the first 20 whose total is at
  // least 1.5 % of the side's total, or the first 21 when that would leave
  // out at most one, and gives the rest to merge into one node.
  function cutNodes(nodes) {
    var total = nodes.reduce(function (s, n) { return s + num(n.v); }, 0);
    var keep = 0;
    while (keep < nodes.length && keep < 20 && num(nodes[keep].v) >= 0.015 * total) keep++;
    if (nodes.length - keep <= 1) keep = Math.min(nodes.length, 21);
    return { keep: nodes.slice(0, keep), rest: nodes.slice(keep) };
  }

  // splitTop gives the first n rows a place of their own and the rest
  // together.
  function splitTop(rows, n) {
    return { top: rows.slice(0, n), rest: rows.slice(n) };
  }

  function addLines(into, from) {
    Object.keys(from || {}).forEach(function (k) {
      var src = Array.isArray(from[k]) ? from[k] : [];
      var dst = into[k] || (into[k] = []);
      for (var i = 0; i < src.length; i++) dst[i] = (dst[i] || 0) + num(src[i]);
    });
  }

  // mergeGroups sums the players by raid group (totals and every line). A
  // group is named after its member with the largest total in the shown
  // measure; the players without a group form "No group found". Groups
  // come by number, the no-group one last.
  function mergeGroups(players, measure) {
    var byGroup = {};
    (players || []).forEach(function (p) {
      var g = Math.max(0, Math.trunc(num(p.group)));
      var row = byGroup[g] || (byGroup[g] = { group: g, totals: {}, lines: {}, members: [], lead: null });
      Object.keys(p.totals || {}).forEach(function (k) { row.totals[k] = (row.totals[k] || 0) + num(p.totals[k]); });
      addLines(row.lines, p.lines);
      row.members.push(p.name);
      var mine = num(p.totals && p.totals[measure]);
      if (!row.lead || mine > row.leadTotal || (mine === row.leadTotal && p.name < row.lead)) {
        row.lead = p.name;
        row.leadTotal = mine;
      }
    });
    return Object.keys(byGroup)
      .map(Number)
      .sort(function (a, b) { return (a === 0) - (b === 0) || a - b; })
      .map(function (g) {
        var row = byGroup[g];
        return {
          name: g === 0 ? "No group found" : row.lead + "'s group",
          group: g,
          totals: row.totals,
          lines: row.lines,
          members: row.members,
        };
      });
  }

  // viewName names a fight-graph view by its form and measure key; parseView
  // reads one back, falling back to the first measure for a key the
  // document doesn't list.
  function viewName(form, key) {
    if (form === "totals") return key === "damage" ? "totals" : "totals-" + key;
    if (form === "flow") return "flow-" + key;
    return key === "damage" ? "timeline" : key;
  }

  function parseView(view, keys) {
    var first = keys.length ? keys[0] : "damage";
    var known = function (k) { return keys.indexOf(k) >= 0 ? k : first; };
    view = String(view || "");
    if (view === "timeline") return { form: "time", measure: known("damage") };
    if (view === "totals") return { form: "totals", measure: known("damage") };
    if (view.indexOf("totals-") === 0) return { form: "totals", measure: known(view.slice(7)) };
    if (view.indexOf("flow-") === 0) return { form: "flow", measure: known(view.slice(5)) };
    return { form: "time", measure: known(view) };
  }

  var UNITS = ["K", "M", "B", "T", "Q", "Qi", "Sx"];

  // shortNumber writes a number in the game's short form: K to Sx with two
  // decimals and trailing zeros dropped, below 1,000 a whole number.
  function shortNumber(v) {
    v = num(v);
    var sign = v < 0 ? "-" : "";
    var a = Math.abs(v);
    if (a < 1000) return sign + String(Math.round(a));
    var i = Math.min(UNITS.length - 1, Math.floor(Math.log10(a) / 3) - 1);
    var scaled = a / Math.pow(1000, i + 1);
    var text = (Math.round(scaled * 100) / 100).toFixed(2);
    if (text === "1000.00" && i < UNITS.length - 1) {
      i++;
      text = "1.00";
    }
    return sign + text.replace(/\.?0+$/, "") + UNITS[i];
  }

  // clock writes seconds as m:ss, or h:mm:ss from an hour.
  function clock(seconds) {
    var s = Math.max(0, Math.round(num(seconds)));
    var h = Math.floor(s / 3600);
    var m = Math.floor((s % 3600) / 60);
    var ss = String(s % 60).padStart(2, "0");
    return h > 0 ? h + ":" + String(m).padStart(2, "0") + ":" + ss : m + ":" + ss;
  }

  // rateText is a measure's rate over some seconds: per minute with one
  // decimal for a count, else the short form per second.
  function rateText(amount, seconds, count) {
    var s = Math.max(1, num(seconds));
    if (count) return (num(amount) * 60 / s).toFixed(1) + "/min";
    return shortNumber(num(amount) / s) + "/s";
  }

  return {
    smooth: smooth,
    heatRank: heatRank,
    heatColor: heatColor,
    topPercent: topPercent,
    cutNodes: cutNodes,
    splitTop: splitTop,
    mergeGroups: mergeGroups,
    viewName: viewName,
    parseView: parseView,
    shortNumber: shortNumber,
    clock: clock,
    rateText: rateText,
  };
});
