// The dashboard's charts: the fight graph, the player chart, the rotation,
// every hit and the stat lab's two charts. Each chart panel's JSON is fetched
// together with the charting library (loaded once per page, and only when a
// chart is built), drawn without animation, redrawn from the same document
// when a view, split or measure changes, and turned into a picture to copy
// or to post to Discord. Names, abilities and mobs are outside text: every
// tooltip escapes them and every label takes them as text.
(function () {
  "use strict";

  var M = window.vantorelChartMath;
  var FAILED = "Could not draw the chart.";
  var NOTHING = "Nothing to chart here.";
  var VIEWS = {
    timeline: ["timeline"],
    rotation: ["rotation", "bars"],
    player: ["player"],
    hits: ["hits"],
    stats: ["stats"],
    cm: ["cm"],
  };
  var SPLITS = ["players", "groups", "abilities"];
  var TIERS = ["Not a crit", "Critical", "Legendary", "Fabled", "Mythical"];
  var TIER_COLORS = ["chart-others", "chart-1", "accent-orange", "accent-purple", "accent-cyan"];
  var SELF_WORDS = { healing: "self-heals", power: "power to self", cures: "self-cures", dispels: "self-dispels" };
  // Colours for a theme that lacks a chart name.
  var FALLBACK = {
    "chart-1": "#4e9af1", "chart-2": "#e5534b", "chart-3": "#4cc38a", "chart-4": "#d9a441",
    "chart-5": "#a371f7", "chart-6": "#39c5cf", "chart-7": "#f778ba", "chart-8": "#db6d28",
    "chart-others": "#6e7681", "chart-mob": "#b5835a", "accent-red": "#f85149", "accent-orange": "#f0883e",
    "accent-purple": "#bc8cff", "accent-cyan": "#39c5cf", "arch-fighter": "#d9534f", "arch-priest": "#39a746",
    "arch-scout": "#ffd83e", "arch-mage": "#2190b8", "arch-unknown": "#798e95", "bg-panel": "#171b21",
    text: "#e6e9ee", "text-muted": "#9aa4b2", border: "#2a313b",
  };

  // ---- Small helpers ----------------------------------------------------------------

  function arr(v) { return Array.isArray(v) ? v : []; }
  function num(v) {
    var n = Number(v);
    return isFinite(n) ? n : 0;
  }
  function esc(s) { return window.echarts.format.encodeHTML(String(s == null ? "" : s)); }
  function short(v) { return M.shortNumber(v); }

  function color(name, opacity) {
    var v = window.vantorelColor ? window.vantorelColor(name) : "";
    if (!v) v = FALLBACK[name] || FALLBACK["arch-unknown"];
    if (opacity == null || !/^#[0-9a-f]{6}$/i.test(v)) return v;
    var n = parseInt(v.slice(1), 16);
    return "rgba(" + (n >> 16) + ", " + ((n >> 8) & 255) + ", " + (n & 255) + ", " + opacity + ")";
  }
  function series(i) { return color("chart-" + ((i % 8) + 1)); }
  function groupColor(g) { return g > 0 ? series(g - 1) : color("chart-others"); }
  function archColor(p) {
    var a = p && p.archetype ? String(p.archetype).toLowerCase() : "";
    return color(["fighter", "priest", "scout", "mage"].indexOf(a) >= 0 ? "arch-" + a : "arch-unknown");
  }

  function load(key, fallback) {
    try {
      var raw = window.localStorage.getItem("vl." + key);
      if (raw === null) return fallback;
      var v = JSON.parse(raw);
      return v === null || v === undefined ? fallback : v;
    } catch (e) {
      return fallback;
    }
  }
  function store(key, value) {
    try {
      window.localStorage.setItem("vl." + key, JSON.stringify(value));
    } catch (e) { /* the default stays */ }
  }

  function ink() {
    return { text: color("text-primary"), muted: color("text-muted"), border: color("border-color"), panel: color("bg-panel") };
  }

  // The option parts every chart shares.
  function base(extra) {
    var c = ink();
    var o = {
      animation: false,
      backgroundColor: "transparent",
      textStyle: { color: c.text, fontFamily: "system-ui, sans-serif" },
      tooltip: {
        confine: true,
        backgroundColor: c.panel,
        borderColor: c.border,
        textStyle: { color: c.text, fontSize: 12 },
      },
    };
    Object.keys(extra).forEach(function (k) { o[k] = extra[k]; });
    return o;
  }
  function timeAxis(duration, extra) {
    var c = ink();
    var a = {
      type: "value", min: 0, max: Math.max(1, num(duration)),
      axisLabel: { color: c.muted, formatter: function (v) { return M.clock(v); }, hideOverlap: true },
      axisLine: { lineStyle: { color: c.border } },
      splitLine: { show: false },
    };
    Object.keys(extra || {}).forEach(function (k) { a[k] = extra[k]; });
    return a;
  }
  function valueAxis(extra) {
    var c = ink();
    var a = {
      type: "value",
      axisLabel: { color: c.muted, formatter: function (v) { return short(v); } },
      splitLine: { lineStyle: { color: c.border, opacity: 0.5 } },
    };
    Object.keys(extra || {}).forEach(function (k) { a[k] = extra[k]; });
    return a;
  }
  function nameAxis(names, extra) {
    var c = ink();
    var a = {
      type: "category", inverse: true, data: names,
      axisLabel: { color: c.text, width: 170, overflow: "truncate" },
      axisTick: { show: false },
      axisLine: { lineStyle: { color: c.border } },
    };
    Object.keys(extra || {}).forEach(function (k) { a[k] = extra[k]; });
    return a;
  }
  function tip(lines) { return lines.join("<br>"); }

  // ---- The fight graph ----------------------------------------------------------------

  function measureOf(doc, key) {
    var ms = arr(doc.measures);
    for (var i = 0; i < ms.length; i++) if (ms[i].key === key) return ms[i];
    return ms[0] || { key: "damage", title: "Damage", label: "damage", cat: "outgoing-damage" };
  }

  // timelineState works out the view in force from the stored choices and
  // what the document allows.
  function timelineState(doc) {
    var keys = arr(doc.measures).map(function (m) { return m.key; });
    var view = M.parseView(load("chartView.timeline", "timeline"), keys);
    var players = arr(doc.players);
    var hasGroups = players.some(function (p) { return num(p.group) > 0; });
    var split = load("chartSplit", "players");
    if (SPLITS.indexOf(split) < 0 || (split === "groups" && !hasGroups)) split = "players";
    var form = view.form;
    if (doc.several || (split === "abilities" && form === "flow")) form = "totals";
    return {
      form: form, chosen: view.form, measure: measureOf(doc, view.measure), split: split, hasGroups: hasGroups,
      self: load("chartFlowSelf", false) === true, players: players,
    };
  }

  function rowsOf(doc, s) {
    var key = s.measure.key;
    var total = function (r) { return num(r.totals && r.totals[key]); };
    if (s.split === "groups") {
      return M.mergeGroups(s.players, key)
        .filter(function (g) { return total(g) > 0; })
        .map(function (g) {
          return { name: g.name, total: total(g), line: arr(g.lines[key]), color: groupColor(g.group), info: "Group " + (g.group || "none"), group: g.group };
        });
    }
    return s.players
      .filter(function (p) { return total(p) > 0; })
      .sort(function (a, b) { return total(b) - total(a) || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0); })
      .map(function (p) {
        return { name: p.name, total: total(p), line: arr(p.lines && p.lines[key]), color: archColor(p), info: p.class || "", player: true };
      });
  }

  function abilitiesOf(doc, key) {
    var split = (doc.abilities && doc.abilities[key]) || {};
    return { list: arr(split.abilities), rest: arr(split.rest) };
  }

  function timeChart(doc, s) {
    var slice = Math.max(1, num(doc.slice));
    var factor = s.measure.count ? 60 / slice : 1;
    var bands = [];
    var every = [];
    var prep = function (line) { return M.smooth(arr(line).map(function (v) { return num(v) * factor; }), slice); };
    if (s.split === "abilities") {
      var ab = abilitiesOf(doc, s.measure.key);
      var own = ab.list.filter(function (a) { return Array.isArray(a.line); });
      own.forEach(function (a, i) { bands.push({ name: a.name, values: prep(a.line), color: series(i) }); });
      var others = ab.list.length - own.length;
      if (others > 0) bands.push({ name: "The rest (" + others + ")", values: prep(ab.rest), color: color("chart-others"), rest: true });
      every = bands;
    } else {
      var rows = rowsOf(doc, s);
      if (s.split === "groups") {
        rows.sort(function (a, b) { return (a.group === 0) - (b.group === 0) || a.group - b.group; });
        rows.forEach(function (r) { bands.push({ name: r.name, values: prep(r.line), color: r.color, info: r.info }); });
      } else {
        var cut = M.splitTop(rows, 8);
        cut.top.forEach(function (r, i) { bands.push({ name: r.name, values: prep(r.line), color: series(i), info: r.info, player: true }); });
        if (cut.rest.length) {
          var sum = [];
          cut.rest.forEach(function (r) { r.line.forEach(function (v, i) { sum[i] = (sum[i] || 0) + num(v); }); });
          bands.push({ name: "Others (" + cut.rest.length + ")", values: prep(sum), color: color("chart-others"), rest: true });
        }
      }
      every = rows.map(function (r) { return { name: r.name, values: prep(r.line), info: r.info }; });
    }
    var n = bands.reduce(function (m, b) { return Math.max(m, b.values.length); }, 0);
    var list = bands.map(function (b) {
      return {
        type: "line", name: b.name, stack: "all", symbol: "none", color: b.color, triggerLineEvent: true,
        lineStyle: { width: 1 }, areaStyle: { opacity: 0.8 },
        data: b.values.map(function (v, i) { return [i * slice, v]; }),
      };
    });
    // Deaths: a dot per second on the baseline, bigger with more deaths.
    var bySecond = {};
    arr(doc.deaths).forEach(function (d) {
      var t = Math.round(num(d.t));
      (bySecond[t] = bySecond[t] || []).push(d.name);
    });
    var deathDots = Object.keys(bySecond).map(function (t) { return { value: [Number(t), 0], names: bySecond[t] }; });
    if (deathDots.length) {
      list.push({
        type: "scatter", name: "Deaths", data: deathDots, color: color("accent-red"), z: 10,
        symbolSize: function (v, p) { return 7 + Math.min(6, 1.5 * p.data.names.length); },
        tooltip: { trigger: "item", formatter: function (p) { return tip([esc(M.clock(p.data.value[0])) + " died: " + p.data.names.map(esc).join(", ")]); } },
      });
    }
    var unit = s.measure.count ? "/min" : "/s";
    var fmt = function (v) { return s.measure.count ? num(v).toFixed(1) : short(v); };
    return {
      height: 250,
      option: base({
        grid: { left: 8, right: 16, top: 12, bottom: 8, containLabel: true },
        xAxis: timeAxis(doc.duration),
        yAxis: valueAxis(),
        series: list,
        tooltip: Object.assign(base({}).tooltip, {
          trigger: "axis",
          formatter: function (params) {
            var at = num(params && params[0] && params[0].axisValue);
            var b = Math.max(0, Math.min(n - 1, Math.floor(at / slice + 1e-9)));
            var total = bands.reduce(function (sum, x) { return sum + num(x.values[b]); }, 0);
            var lines = ["<b>" + esc(M.clock(b * slice)) + "</b>",
              esc(s.measure.label + " " + fmt(total) + unit) + " <i>(12-second average)</i>"];
            every
              .map(function (r) { return { r: r, v: num(r.values[b]) }; })
              .filter(function (x) { return x.v > 0; })
              .sort(function (x, y) { return y.v - x.v; })
              .slice(0, 10)
              .forEach(function (x) {
                lines.push(esc(x.r.name) + (x.r.info ? " <i>" + esc(x.r.info) + "</i>" : "") + ": " + esc(fmt(x.v) + unit));
              });
            var near = slice / 2 + 0.5;
            var died = arr(doc.deaths).filter(function (d) { return Math.abs(num(d.t) - b * slice) <= near; });
            if (died.length) lines.push("Died: " + died.map(function (d) { return esc(d.name); }).join(", "));
            return tip(lines);
          },
        }),
      }),
      click: function (p) {
        if (s.split !== "players" || p.seriesType !== "line") return null;
        return p.seriesName;
      },
    };
  }

  function totalsChart(doc, s) {
    var duration = Math.max(1, num(doc.duration));
    var count = !!s.measure.count;
    var rows;
    var restNames = null;
    if (s.split === "abilities") {
      var list = abilitiesOf(doc, s.measure.key).list.slice();
      rows = list.map(function (a) { return { name: a.name, total: num(a.total), ability: a, color: color("chart-1") }; });
      if (rows.length > 31) {
        var rest = rows.slice(30);
        rows = rows.slice(0, 30);
        restNames = rest.map(function (r) { return r.name; });
        rows.push({
          name: "The rest (" + rest.length + ")", rest: true, color: color("chart-others"),
          total: rest.reduce(function (sum, r) { return sum + r.total; }, 0),
        });
      }
    } else {
      rows = rowsOf(doc, s).sort(function (a, b) { return b.total - a.total || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0); });
    }
    var all = rows.reduce(function (sum, r) { return sum + r.total; }, 0);
    var share = function (v) { return all > 0 ? (v * 100 / all).toFixed(1) + "%" : "0.0%"; };
    var rate = function (v) { return M.rateText(v, duration, count); };
    var taken = !!s.measure.taken;
    return {
      height: 26 + 20 * Math.max(rows.length, 3) + 8,
      option: base({
        title: {
          text: s.measure.title + " · " + rate(all) + " · " + short(all),
          left: 0, top: 2, textStyle: { color: ink().text, fontSize: 13, fontWeight: 600 },
        },
        grid: { left: 8, right: 190, top: 26, bottom: 8, containLabel: true },
        xAxis: valueAxis({ show: false }),
        yAxis: nameAxis(rows.map(function (r) { return r.name; })),
        series: [{
          type: "bar", barWidth: 14,
          data: rows.map(function (r) { return { value: r.total, itemStyle: { color: r.color }, row: r }; }),
          label: {
            show: true, position: "right", color: ink().text, fontSize: 11,
            formatter: function (p) { return rate(p.value) + " · " + short(p.value) + " · " + share(p.value); },
          },
        }],
        tooltip: Object.assign(base({}).tooltip, {
          trigger: "item",
          formatter: function (p) {
            var r = p.data.row;
            var lines = ["<b>" + esc(r.name) + "</b>" + (r.info ? " <i>" + esc(r.info) + "</i>" : ""),
              esc(short(r.total) + " · " + share(r.total) + " · " + rate(r.total))];
            if (r.ability) {
              var a = r.ability;
              if (!count) lines.push(esc(num(a.hits) + " hits · " + (num(a.hits) ? (num(a.crits) * 100 / num(a.hits)).toFixed(1) : "0.0") + "% crits"));
              lines.push(esc(num(a.players) + (taken ? " players hit" : " players credited")));
              arr(a.top).slice(0, 5).forEach(function (t) { lines.push(esc(t.name) + ": " + esc(short(t.v))); });
            }
            if (r.rest && restNames) {
              lines.push(restNames.slice(0, 8).map(esc).join(", ") + (restNames.length > 8 ? ", …" : ""));
            }
            return tip(lines);
          },
        }),
      }),
      click: function (p) {
        var r = p.data && p.data.row;
        return r && r.player ? r.name : null;
      },
    };
  }

  function flowChart(doc, s) {
    var key = s.measure.key;
    var taken = !!s.measure.taken;
    var byName = {};
    s.players.forEach(function (p) { byName[p.name] = p; });
    var groupName = {};
    var groupNumber = {};
    if (s.split === "groups") {
      M.mergeGroups(s.players, key).forEach(function (g) {
        g.members.forEach(function (m) { groupName[m] = g.name; });
        groupNumber[g.name] = g.group;
      });
    }
    var playerNode = function (name) {
      if (s.split === "groups") {
        var g = byName[name] ? groupName[name] : null;
        if (g) return { label: g, color: groupColor(groupNumber[g]), order: groupNumber[g] || 1e9 };
      }
      return { label: name, color: byName[name] ? archColor(byName[name]) : color("arch-unknown") };
    };
    var selfSum = 0;
    var sides = { L: {}, R: {} };
    var links = [];
    arr(doc.flows && doc.flows[key]).forEach(function (f) {
      if (f.self && !s.self) {
        selfSum += num(f.v);
        return;
      }
      var pn = playerNode(taken ? f.t : f.s);
      var other = { label: taken ? f.s : f.t, color: color("chart-mob") };
      var left = taken ? other : pn;
      var right = taken ? pn : other;
      [["L", left], ["R", right]].forEach(function (x) {
        var node = sides[x[0]][x[1].label] || (sides[x[0]][x[1].label] = { name: x[1].label, v: 0, color: x[1].color, order: x[1].order });
        node.v += num(f.v);
      });
      links.push({ l: left.label, r: right.label, v: num(f.v) });
    });
    // Each side keeps its biggest nodes (groups by number); the rest merge.
    var kept = {};
    ["L", "R"].forEach(function (side) {
      var nodes = Object.keys(sides[side]).map(function (k) { return sides[side][k]; });
      var grouped = s.split === "groups" && (side === "L") !== taken;
      nodes.sort(function (a, b) {
        if (grouped && (a.order || b.order)) return (a.order || 1e9) - (b.order || 1e9);
        return b.v - a.v || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);
      });
      var cut = M.cutNodes(nodes);
      var map = {};
      cut.keep.forEach(function (nd) { map[nd.name] = nd; });
      var list = cut.keep.slice();
      if (cut.rest.length) {
        var others = { name: "Others (" + cut.rest.length + ")", v: 0, color: color("chart-others") };
        cut.rest.forEach(function (nd) { others.v += nd.v; map[nd.name] = others; });
        list.push(others);
      }
      kept[side] = { map: map, list: list };
    });
    var sums = {};
    var order = [];
    links.forEach(function (lk) {
      var l = kept.L.map[lk.l];
      var r = kept.R.map[lk.r];
      var id = l.name + "\u0000" + r.name;
      if (!sums[id]) {
        sums[id] = { l: l, r: r, v: 0 };
        order.push(id);
      }
      sums[id].v += lk.v;
    });
    var total = links.reduce(function (sum, lk) { return sum + lk.v; }, 0);
    var title = s.measure.title + " who → whom · " + (links.length ? short(total) : "nothing to show");
    if (selfSum > 0) title += " · not counting " + (SELF_WORDS[key] || "self") + " (" + short(selfSum) + ")";
    var id = function (side, name) { return side + "\u0001" + name; };
    var data = [];
    ["L", "R"].forEach(function (side, depth) {
      kept[side].list.forEach(function (nd) {
        data.push({ name: id(side, nd.name), text: nd.name, depth: depth, value: nd.v, itemStyle: { color: nd.color }, label: { position: depth ? "left" : "right" }, player: byName[nd.name] && ((side === "L") !== taken) });
      });
    });
    var bigger = Math.max(kept.L.list.length, kept.R.list.length);
    return {
      height: Math.max(220, 36 + 18 * bigger),
      option: base({
        title: { text: title, left: 0, top: 2, textStyle: { color: ink().text, fontSize: 13, fontWeight: 600 } },
        series: [{
          type: "sankey", left: 8, right: 8, top: 30, bottom: 6, nodeAlign: "justify", layoutIterations: 0,
          nodeGap: 4, draggable: false, emphasis: { focus: "adjacency" },
          label: { color: ink().text, fontSize: 11, formatter: function (p) { return p.data.text; } },
          data: data,
          links: order.map(function (k) {
            var x = sums[k];
            var playerSide = taken ? x.r : x.l;
            return { source: id("L", x.l.name), target: id("R", x.r.name), value: x.v, lineStyle: { color: playerSide.color, opacity: 0.38 } };
          }),
        }],
        tooltip: Object.assign(base({}).tooltip, {
          trigger: "item",
          formatter: function (p) {
            if (p.dataType === "edge") {
              return tip([esc(p.data.source.slice(2)) + " → " + esc(p.data.target.slice(2)) + ": " + esc(short(p.data.value))]);
            }
            return tip(["<b>" + esc(p.data.text) + "</b>", esc(short(p.data.value))]);
          },
        }),
      }),
      click: function (p) {
        if (p.dataType !== "node" || s.split !== "players") return null;
        return p.data.player ? p.data.text : null;
      },
    };
  }

  function setDisabled(button, off, title) {
    if (!button) return;
    button.disabled = !!off;
    if (off) button.title = title;
    else button.removeAttribute("title");
  }

  // The panel's controls for the state in force.
  function timelineControls(panel, doc, s) {
    var several = !!doc.several;
    panel.querySelectorAll("[data-chart-form]").forEach(function (b) {
      var f = b.getAttribute("data-chart-form");
      b.classList.toggle("active", f === s.form);
      if (f === "time") setDisabled(b, several, "Several fights together show totals only: open one fight for this");
      if (f === "flow") {
        setDisabled(b, several || s.split === "abilities", several
          ? "Several fights together show totals only: open one fight for this"
          : "Split by players or groups to see who → whom");
      }
    });
    panel.querySelectorAll("[data-chart-measure]").forEach(function (b) {
      b.classList.toggle("active", b.getAttribute("data-chart-measure") === s.measure.key);
    });
    panel.querySelectorAll("[data-chart-split]").forEach(function (b) {
      var v = b.getAttribute("data-chart-split");
      b.classList.toggle("active", v === s.split);
      if (v === "groups") {
        setDisabled(b, !s.hasGroups, several
          ? "Groups change from fight to fight: open one fight for them"
          : "No groups found in this fight: they are worked out from group heals and wards");
      }
    });
    var self = panel.querySelector("[data-chart-self]");
    if (self) {
      self.hidden = !(s.form === "flow" && SELF_WORDS[s.measure.key]);
      var box = self.querySelector("input");
      if (box) box.checked = s.self;
    }
    var words = s.measure.title + " by " + { players: "player", groups: "group", abilities: "ability" }[s.split] + " " +
      { time: "over time", totals: "totals", flow: "who → whom" }[s.form];
    var label = panel.querySelector("[data-chart-label]");
    if (label) label.textContent = words;
    var table = panel.querySelector('[data-table="abilities"]');
    if (table) {
      table.hidden = s.split !== "abilities";
      if (!table.hidden) fillAbilities(table, doc, s);
    }
    return words;
  }

  function fillAbilities(box, doc, s) {
    if (!window.vantorelAbilityTable) return;
    var count = !!s.measure.count;
    var duration = Math.max(1, num(doc.duration));
    var list = abilitiesOf(doc, s.measure.key).list;
    var all = list.reduce(function (sum, a) { return sum + num(a.total); }, 0);
    var rows = list.map(function (a) {
      return {
        name: String(a.name), total: num(a.total), share: all > 0 ? num(a.total) * 100 / all : 0,
        rate: num(a.total) * (count ? 60 : 1) / duration, players: num(a.players), hits: num(a.hits),
        crit: num(a.hits) > 0 ? num(a.crits) * 100 / num(a.hits) : 0,
      };
    });
    window.vantorelAbilityTable(box, rows, {
      count: count, rate: count ? "Per minute" : "Per second",
      players: s.measure.taken ? "Players hit" : "Players credited",
    });
  }

  function timelinePlan(doc, elt, panel) {
    var s = timelineState(doc);
    var words = panel ? timelineControls(panel, doc, s) : "";
    if (!s.players.length) return { empty: true, words: words };
    var plan = s.form === "totals" ? totalsChart(doc, s) : s.form === "flow" ? flowChart(doc, s) : timeChart(doc, s);
    plan.words = words;
    var click = plan.click;
    plan.click = function (p) {
      var name = click(p);
      if (name && s.players.some(function (x) { return x.name === name; })) drill(elt, name, s.measure);
    };
    return plan;
  }

  // drill opens a player's breakdown in the shown measure beside the tree.
  function drill(elt, name, measure) {
    var src = String(elt.getAttribute("data-src") || "").split("?")[0].replace(/\/timeline$/, "");
    var url = new URL(src, window.location.href);
    url.searchParams.set("c", name);
    url.searchParams.set("cat", measure.cat || "");
    var scope = new URLSearchParams(window.location.search).get("scope");
    if (scope) url.searchParams.set("scope", scope);
    var to = url.pathname + url.search;
    if (window.vantorelOpen) window.vantorelOpen(to);
    else window.location.href = to;
  }

  // ---- Rotation ---------------------------------------------------------------------

  function usesText(u) {
    if (!num(u.hits)) return "missed";
    var t = num(u.hits) === 1 ? "1 hit: " + short(u.amount) : num(u.hits) + " hits, biggest " + short(u.max) + ", total " + short(u.amount);
    if (num(u.warded)) t += " · warded " + short(u.warded);
    if (num(u.intercepted)) t += " · intercepted " + short(u.intercepted);
    return t;
  }

  function rotationPlan(doc, elt) {
    var abilities = arr(doc.abilities);
    var view = load("chartView.rotation", "rotation");
    if (VIEWS.rotation.indexOf(view) < 0) view = "rotation";
    var words = view === "bars" ? "By ability" : "Hit map";
    if (!abilities.length) return { empty: true, words: words, view: view };
    var names = abilities.map(function (a) { return a.name; });
    if (view === "bars") {
      return {
        view: view, words: words, height: Math.max(130, names.length * 18 + 50),
        option: base({
          grid: { left: 8, right: 24, top: 8, bottom: 42, containLabel: true },
          legend: { bottom: 0, textStyle: { color: ink().text }, data: TIERS },
          xAxis: valueAxis(),
          yAxis: nameAxis(names),
          series: TIERS.map(function (tier, i) {
            return {
              type: "bar", name: tier, stack: "tiers", barWidth: 12, color: color(TIER_COLORS[i]),
              data: abilities.map(function (a) { return num(arr(a.tiers)[i]); }),
            };
          }),
          tooltip: Object.assign(base({}).tooltip, {
            trigger: "item",
            formatter: function (p) {
              var a = abilities[p.dataIndex];
              var total = num(a.total);
              var lines = ["<b>" + esc(a.name) + "</b>"];
              TIERS.forEach(function (tier, i) {
                var v = num(arr(a.tiers)[i]);
                if (v > 0) lines.push(esc(tier + ": " + short(v) + " (" + (total > 0 ? (v * 100 / total).toFixed(1) : "0.0") + "%)"));
              });
              return tip(lines);
            },
          }),
        }),
      };
    }
    var all = arr(doc.all);
    var rows = names.slice();
    if (all.length) rows.push("All abilities");
    var maxes = [];
    abilities.forEach(function (a) { arr(a.uses).forEach(function (u) { if (num(u.hits) > 0) maxes.push(num(u.max)); }); });
    var rank = M.heatRank(maxes);
    var allRank = M.heatRank(all.map(function (u) { return num(u.amount); }));
    var muted = ink().muted;
    var ticks = [];
    abilities.forEach(function (a, r) {
      arr(a.uses).forEach(function (u) {
        var hit = num(u.hits) > 0;
        var heat = hit ? rank(num(u.max)) : -1;
        ticks.push({ value: [num(u.t) + 0.5, r], heat: heat, use: u, name: a.name, itemStyle: { color: hit ? M.heatColor(heat) : muted } });
      });
    });
    all.forEach(function (u) {
      var heat = allRank(num(u.amount));
      ticks.push({ value: [num(u.t) + 0.5, rows.length - 1], heat: heat, use: u, name: "All abilities", all: true, itemStyle: { color: M.heatColor(heat) } });
    });
    ticks.sort(function (x, y) { return x.heat - y.heat; });
    var duration = Math.max(1, num(doc.duration));
    var width = Math.max(100, elt.clientWidth - 220);
    var tickWidth = Math.max(2, Math.min(6, width / duration));
    return {
      view: view, words: words, height: Math.max(130, rows.length * 18 + 66),
      option: base({
        grid: { left: 8, right: 16, top: 16, bottom: 50, containLabel: true },
        xAxis: timeAxis(duration),
        yAxis: nameAxis(rows, { splitLine: { show: false } }),
        series: [{
          type: "scatter", symbol: "rect", symbolSize: [tickWidth, 0.62 * 18], data: ticks,
        }],
        tooltip: Object.assign(base({}).tooltip, {
          trigger: "item",
          formatter: function (p) {
            var d = p.data;
            var lines = ["<b>" + esc(d.name) + "</b> " + esc(M.clock(d.use.t)), esc(usesText(d.use))];
            if (num(d.use.hits) > 0) {
              var n = M.topPercent(d.heat);
              var what = d.all ? "seconds" : "hits";
              lines.push(esc(n ? "in the top " + n + "% of the " + what + " here" : "smaller than most " + what + " here"));
            }
            return tip(lines);
          },
        }),
      }),
    };
  }

  // stripOption lays strips one under another on one time axis; the
  // tooltip writes each strip's value through text(series index, value).
  function stripOption(titles, grids, xs, ys, list, text) {
    return base({
      title: titles, grid: grids, xAxis: xs, yAxis: ys, series: list,
      axisPointer: { link: [{ xAxisIndex: "all" }] },
      tooltip: Object.assign(base({}).tooltip, {
        trigger: "axis",
        formatter: function (params) {
          var lines = ["<b>" + esc(M.clock(params[0] ? params[0].axisValue : 0)) + "</b>"];
          params.forEach(function (p) { lines.push(esc(p.seriesName + ": " + text(p.seriesIndex, p.value[1]))); });
          return tip(lines);
        },
      }),
    });
  }

  // ---- Player chart -----------------------------------------------------------------

  var STRIP_COLORS = { damage: "chart-1", healing: "chart-3", taken: "chart-2", healed: "chart-5" };

  function playerPlan(doc) {
    var strips = arr(doc.strips);
    if (!strips.length) return { empty: true, words: "Over time" };
    var slice = Math.max(1, num(doc.slice));
    var duration = Math.max(1, num(doc.duration));
    var deaths = arr(doc.deaths).map(num);
    var grids = [];
    var xs = [];
    var ys = [];
    var list = [];
    var titles = [];
    var avg = Array.isArray(doc.raidAvg) ? doc.raidAvg : null;
    strips.forEach(function (st, i) {
      var top = 22 + i * 86;
      var last = i === strips.length - 1;
      grids.push({ left: 64, right: 16, top: top, height: 62 });
      xs.push(timeAxis(duration, { gridIndex: i, axisLabel: last ? timeAxis(duration).axisLabel : { show: false } }));
      ys.push(valueAxis({ gridIndex: i, splitNumber: 2 }));
      var heading = st.label + " · " + short(st.total) + (st.key === "damage" && avg ? "   - - average per player" : "");
      titles.push({ text: heading, left: 64, top: top - 18, textStyle: { color: ink().text, fontSize: 12, fontWeight: 600 } });
      var c = color(STRIP_COLORS[st.key] || "chart-1");
      var pts = function (values) { return M.smooth(values, slice).map(function (v, b) { return [b * slice, v]; }); };
      list.push({
        type: "line", name: st.label, xAxisIndex: i, yAxisIndex: i, symbol: "none", color: c,
        lineStyle: { width: 1.5 }, areaStyle: { opacity: 0.25 }, data: pts(arr(st.values)),
        markLine: deaths.length ? {
          symbol: "none", silent: true, label: { show: false },
          lineStyle: { color: color("accent-red"), type: "solid", width: 1 },
          data: deaths.map(function (t) { return { xAxis: t }; }),
        } : undefined,
      });
      if (st.key === "damage" && avg) {
        list.push({
          type: "line", name: "Average per player", xAxisIndex: i, yAxisIndex: i, symbol: "none",
          color: ink().muted, lineStyle: { type: "dashed", width: 1 }, data: pts(avg),
        });
      }
    });
    return {
      words: "Over time", height: 22 + strips.length * 86 + 34,
      option: stripOption(titles, grids, xs, ys, list, function (i, v) { return short(v) + "/s"; }),
    };
  }

  // ---- Hits ---------------------------------------------------------------------------

  function hitsPlan(doc) {
    var hits = arr(doc.hits);
    if (!hits.length) return { empty: true, words: "Every hit" };
    var landed = hits.filter(function (h) { return !num(h[3]); });
    var missed = hits.filter(function (h) { return num(h[3]); });
    var biggest = landed.reduce(function (m, h) { return Math.max(m, num(h[1])); }, 0);
    var average = landed.length ? landed.reduce(function (s, h) { return s + num(h[1]); }, 0) / landed.length : 0;
    var large = hits.length > 4000;
    var top = biggest > 0 ? biggest * 1.04 : 1;
    var width = top / 24;
    var bins = TIERS.map(function () { return new Array(24).fill(0); });
    var used = TIERS.map(function () { return false; });
    landed.forEach(function (h) {
      var tier = Math.max(0, Math.min(4, Math.trunc(num(h[2]))));
      used[tier] = true;
      bins[tier][Math.max(0, Math.min(23, Math.floor(num(h[1]) / width)))]++;
    });
    var list = [];
    var legend = [];
    TIERS.forEach(function (tier, i) {
      if (!used[i]) return;
      legend.push(tier);
      list.push({
        type: "scatter", name: tier, color: color(TIER_COLORS[i]), symbolSize: large ? 2 : 6, large: large,
        largeThreshold: 4000, xAxisIndex: 0, yAxisIndex: 0,
        data: landed.filter(function (h) { return Math.max(0, Math.min(4, Math.trunc(num(h[2])))) === i; })
          .map(function (h) { return [Math.max(0, num(h[0])), num(h[1])]; }),
      });
    });
    if (list.length) {
      list[0].markLine = {
        symbol: "none", silent: true, lineStyle: { type: "dashed", color: ink().muted },
        label: { color: ink().muted, formatter: "average " + short(average) },
        data: [{ yAxis: average }],
      };
    }
    if (missed.length) {
      legend.push("Missed");
      list.push({
        type: "scatter", name: "Missed", symbol: "diamond", symbolSize: large ? 4 : 8, color: ink().muted,
        large: large, largeThreshold: 4000, xAxisIndex: 0, yAxisIndex: 0,
        data: missed.map(function (h) { return [Math.max(0, num(h[0])), 0]; }),
      });
    }
    var binNames = bins[0].map(function (_, i) { return short(i * width) + "–" + short((i + 1) * width); });
    TIERS.forEach(function (tier, i) {
      if (!used[i]) return;
      list.push({
        type: "bar", name: tier, stack: "bins", color: color(TIER_COLORS[i]), xAxisIndex: 1, yAxisIndex: 1,
        barCategoryGap: "10%", data: bins[i],
      });
    });
    return {
      words: "Every hit", height: 300,
      option: base({
        legend: { top: 0, data: legend, textStyle: { color: ink().text } },
        grid: [{ left: 56, right: "30%", top: 30, bottom: 28 }, { left: "73%", right: 16, top: 30, bottom: 28 }],
        xAxis: [timeAxis(doc.duration), valueAxis({ gridIndex: 1, splitNumber: 2, minInterval: 1 })],
        yAxis: [valueAxis({ min: 0 }), { type: "category", gridIndex: 1, data: binNames, axisLabel: { show: false }, axisTick: { show: false } }],
        series: list,
        tooltip: Object.assign(base({}).tooltip, {
          trigger: "item",
          formatter: function (p) {
            if (p.seriesType === "bar") return tip([esc(binNames[p.dataIndex]) + ": " + esc(p.seriesName + " " + p.value)]);
            if (p.seriesName === "Missed") return tip([esc(M.clock(p.value[0])) + " missed"]);
            return tip([esc(M.clock(p.value[0])) + " " + esc(p.seriesName), esc(short(p.value[1]))]);
          },
        }),
      }),
    };
  }

  // ---- Stat lab charts ---------------------------------------------------------------------

  function statText(v, percent) {
    v = num(v);
    var t = Math.abs(v) >= 1e6 ? short(v) : (Math.round(v * 10) / 10).toLocaleString("en-US", { maximumFractionDigits: 1 });
    return percent ? t + "%" : t;
  }

  function statsPlan(doc) {
    var stats = arr(doc.stats).filter(function (s) { return arr(s.points).length > 0; });
    if (!stats.length) return { empty: true, words: "Stats over time" };
    var duration = Math.max(1, num(doc.duration));
    var grids = [], xs = [], ys = [], list = [], titles = [];
    stats.forEach(function (s, i) {
      var top = 20 + i * 66;
      var last = i === stats.length - 1;
      var pts = arr(s.points).map(function (p) { return [num(p[0]), num(p[1])]; });
      pts.push([duration, pts[pts.length - 1][1]]);
      grids.push({ left: 64, right: 16, top: top, height: 44 });
      xs.push(timeAxis(duration, { gridIndex: i, axisLabel: last ? timeAxis(duration).axisLabel : { show: false } }));
      ys.push(valueAxis({ gridIndex: i, splitNumber: 2, scale: true, axisLabel: { color: ink().muted, formatter: function (v) { return statText(v, s.percent); } } }));
      titles.push({ text: s.name, left: 64, top: top - 17, textStyle: { color: ink().text, fontSize: 12, fontWeight: 600 } });
      list.push({ type: "line", step: "end", name: s.name, xAxisIndex: i, yAxisIndex: i, symbol: "none", color: series(i), data: pts, percent: !!s.percent });
    });
    return {
      words: "Stats over time", height: 20 + stats.length * 66 + 40,
      option: stripOption(titles, grids, xs, ys, list, function (i, v) { return statText(v, stats[i].percent); }),
    };
  }

  function nearest(list, t) {
    var best = null;
    list.forEach(function (x) { if (!best || Math.abs(num(x.t) - t) < Math.abs(num(best.t) - t)) best = x; });
    return best;
  }

  function cmPlan(doc) {
    var points = arr(doc.points);
    var bins = arr(doc.damage);
    var readings = arr(doc.insights);
    var measurable = points.some(function (p) { return p.ok; });
    if (!measurable && !bins.length && !readings.length) return { empty: true, words: "Combat Mitigation over time" };
    var duration = Math.max(1, num(doc.duration));
    var values = [];
    points.forEach(function (p) { if (p.ok) values.push(num(p.lo), num(p.hi), num(p.cm)); });
    readings.forEach(function (r) { values.push(num(r.cm)); });
    var lo = values.length ? Math.min.apply(null, values) : 0;
    var hi = values.length ? Math.max.apply(null, values) : 1;
    // At least a point either side, in whole points: a single reading
    // would otherwise get a scale of fractions that read as the same
    // number over and over.
    var pad = Math.max(0.15 * (hi - lo), 0.01 * hi, 1);
    var ok = function (p, v) { return p.ok ? [num(p.t), v] : [num(p.t), null]; };
    var levels = [];
    var seen = {};
    readings.forEach(function (r) {
      var k = short(r.cm);
      if (seen[k]) return;
      seen[k] = true;
      levels.push({ yAxis: num(r.cm), label: { formatter: "Detect Weakness " + k } });
    });
    var c = ink();
    // With no value to draw, the axis has no scale to read: its labels
    // would be 0 and 1 rounded over and over.
    var cmAxis = values.length ? valueAxis({ min: Math.max(0, Math.floor(lo - pad)), max: Math.ceil(hi + pad), minInterval: 1 })
      : valueAxis({ min: 0, max: 1, axisLabel: { show: false } });
    var heading = String(doc.target || "") + "'s Combat Mitigation (each point: " + M.clock(doc.window) + " of your hits)";
    return {
      words: "Combat Mitigation over time", height: 24 + 170 + 34 + 80 + 48,
      option: base({
        title: [
          { text: heading, left: 56, top: 0, textStyle: { color: c.text, fontSize: 12, fontWeight: 600 } },
          { text: doc.why ? String(doc.why) : "", right: 16, top: 0, textStyle: { color: c.muted, fontSize: 11, fontWeight: "normal" } },
          { text: "Everyone's hits on it, against their usual size", left: 56, top: 24 + 170 + 12, textStyle: { color: c.text, fontSize: 12, fontWeight: 600 } },
          { text: values.length ? "" : "Not measured in this fight", left: "center", top: 24 + 78, textStyle: { color: c.muted, fontSize: 12, fontWeight: "normal" } },
        ],
        grid: [{ left: 56, right: 16, top: 24, height: 170 }, { left: 56, right: 16, top: 24 + 170 + 34, height: 80 }],
        xAxis: [timeAxis(duration, { axisLabel: { show: false } }), timeAxis(duration, { gridIndex: 1 })],
        yAxis: [cmAxis, valueAxis({ gridIndex: 1, splitNumber: 2, axisLabel: { color: c.muted, formatter: "{value}%" } })],
        axisPointer: { link: [{ xAxisIndex: "all" }] },
        series: [
          { type: "line", name: "low", stack: "band", symbol: "none", lineStyle: { opacity: 0 }, data: points.map(function (p) { return ok(p, num(p.lo)); }), tooltip: { show: false } },
          { type: "line", name: "range", stack: "band", symbol: "none", lineStyle: { opacity: 0 }, areaStyle: { color: color("chart-1", 0.2) }, data: points.map(function (p) { return ok(p, num(p.hi) - num(p.lo)); }) },
          {
            type: "line", name: "CM", symbol: "none", color: color("chart-1"), data: points.map(function (p) { return ok(p, num(p.cm)); }),
            markLine: levels.length ? { symbol: "none", silent: true, lineStyle: { type: "dashed", color: color("accent-orange") }, label: { color: c.text, position: "insideEndTop" }, data: levels } : undefined,
          },
          {
            type: "scatter", name: "Detect Weakness", symbol: "diamond", symbolSize: 10, color: color("accent-orange"),
            data: readings.filter(function (r) { return num(r.t) >= 0 && num(r.t) <= duration; }).map(function (r) { return [num(r.t), num(r.cm)]; }),
          },
          { type: "bar", name: "hits", xAxisIndex: 1, yAxisIndex: 1, color: color("chart-3"), barMaxWidth: 8, data: bins.map(function (b) { return [num(b.t), num(b.pct)]; }), markLine: { symbol: "none", silent: true, label: { show: false }, lineStyle: { color: c.muted }, data: [{ yAxis: 0 }] } },
        ],
        tooltip: Object.assign(base({}).tooltip, {
          trigger: "axis",
          formatter: function (params) {
            var t = num(params[0] ? params[0].axisValue : 0);
            var lines = ["<b>" + esc(M.clock(t)) + "</b>"];
            var p = nearest(points, t);
            if (p) lines.push(esc(p.ok ? "CM " + short(p.cm) + " (" + short(p.lo) + "–" + short(p.hi) + ")" : "CM not measurable here"));
            var b = nearest(bins, t);
            if (b) lines.push(esc("hits " + num(b.pct).toFixed(1) + "% of their usual size (" + num(b.n) + " hits)"));
            var r = nearest(readings, t);
            if (r && Math.abs(num(r.t) - t) <= 3) lines.push(esc("Detect Weakness " + short(r.cm)));
            return tip(lines);
          },
        }),
      }),
    };
  }

  var PLANS = { timeline: timelinePlan, rotation: rotationPlan, player: playerPlan, hits: hitsPlan, stats: statsPlan, cm: cmPlan };

  // ---- Building, drawing and tearing down -------------------------------------------------

  var library = null;
  function loadLibrary() {
    if (window.echarts) return Promise.resolve(window.echarts);
    if (!library) {
      library = new Promise(function (resolve, reject) {
        var s = document.createElement("script");
        s.src = "/static/vendor/echarts.min.js";
        s.onload = function () { if (window.echarts) resolve(window.echarts); else reject(new Error("no charting library")); };
        s.onerror = function () {
          library = null;
          reject(new Error("the charting library did not load"));
        };
        document.head.appendChild(s);
      });
    }
    return library;
  }

  function panelOf(elt) { return elt.closest("[data-chart-panel]"); }
  function chartIn(panel) { return panel.querySelector(".vl-chart[data-chart]"); }
  function panelsIn(root) {
    var list = [];
    if (root.matches && root.matches("[data-chart-panel]")) list.push(root);
    if (root.querySelectorAll) list.push.apply(list, root.querySelectorAll("[data-chart-panel]"));
    return list;
  }

  function build(elt) {
    if (elt._vlChart) return;
    var st = { abort: new AbortController(), chart: null, watch: null, doc: null, words: "" };
    elt._vlChart = st;
    elt.classList.remove("chart-empty", "chart-failed");
    elt.classList.add("chart-loading");
    var src = elt.getAttribute("data-src") || "";
    var doc = fetch(src, { signal: st.abort.signal, headers: { Accept: "application/json" } }).then(function (r) {
      if (!r.ok) throw new Error("status " + r.status);
      return r.json();
    });
    Promise.all([doc, loadLibrary()]).then(function (got) {
      if (elt._vlChart !== st || !elt.isConnected) return;
      st.doc = got[0] || {};
      elt.classList.remove("chart-loading");
      draw(elt);
      if (window.ResizeObserver) {
        st.watch = new ResizeObserver(function () { if (st.chart) st.chart.resize(); });
        st.watch.observe(elt);
      }
    }).catch(function () {
      if (elt._vlChart !== st || !elt.isConnected) return;
      elt.classList.remove("chart-loading");
      elt.classList.add("chart-failed");
      elt.textContent = FAILED;
    });
  }

  function draw(elt) {
    var st = elt._vlChart;
    if (!st || !st.doc) return;
    var kind = elt.getAttribute("data-chart");
    var plan = (PLANS[kind] || function () { return { empty: true }; })(JSON.parse(JSON.stringify(st.doc)), elt, panelOf(elt));
    st.words = plan.words || "";
    st.click = plan.click || null;
    var panel = panelOf(elt);
    if (panel && plan.view) {
      panel.querySelectorAll("[data-chart-view]").forEach(function (b) {
        b.classList.toggle("active", b.getAttribute("data-chart-view") === plan.view);
      });
    }
    if (plan.empty) {
      if (st.chart) st.chart.dispose();
      st.chart = null;
      elt.style.height = "";
      elt.classList.add("chart-empty");
      elt.textContent = st.doc.why ? String(st.doc.why) : NOTHING;
      return;
    }
    elt.classList.remove("chart-empty");
    elt.style.height = plan.height + "px";
    if (!st.chart) {
      elt.textContent = "";
      st.chart = window.echarts.init(elt, null, { renderer: "canvas" });
      st.chart.on("click", function (p) { if (st.click) st.click(p); });
    }
    st.chart.setOption(plan.option, true);
    st.chart.resize();
  }

  function teardownChart(elt) {
    var st = elt._vlChart;
    elt._vlChart = null;
    if (!st) return;
    st.abort.abort();
    if (st.watch) st.watch.disconnect();
    if (st.chart) st.chart.dispose();
    var panel = panelOf(elt);
    var box = panel && panel.querySelector('[data-table="abilities"]');
    if (box && box._vlAbility) {
      try { box._vlAbility.table.destroy(); } catch (e) { /* already gone */ }
      box._vlAbility = null;
    }
  }

  function teardown(root) {
    panelsIn(root).forEach(function (panel) {
      var elt = chartIn(panel);
      if (elt) teardownChart(elt);
    });
  }

  function setOpen(panel, open) {
    panel.classList.toggle("chart-folded", !open);
    var toggle = panel.querySelector("[data-chart-toggle]");
    if (toggle) toggle.setAttribute("aria-expanded", open ? "true" : "false");
    panel.querySelectorAll(".chart-body").forEach(function (b) { b.hidden = !open; });
  }

  function setup(root) {
    panelsIn(root).forEach(function (panel) {
      var elt = chartIn(panel);
      if (!elt) return;
      var toggle = panel.querySelector("[data-chart-toggle]");
      var open = !toggle || load("chartOpen." + elt.getAttribute("data-chart"), true) !== false;
      setOpen(panel, open);
      if (open) build(elt);
    });
  }

  // ---- The picture ------------------------------------------------------------------------

  function pictureTitle(elt) {
    var parts = [];
    var summary = document.querySelector(".encounter-summary[data-fight]");
    if (summary) parts.push(summary.getAttribute("data-fight"));
    document.querySelectorAll("[data-crumb]").forEach(function (c) {
      var t = c.textContent.replace(/^\s*›\s*/, "").trim();
      if (t) parts.push(t);
    });
    var words = elt._vlChart ? elt._vlChart.words : "";
    return (parts.join(" › ") || "Vantorel") + (words ? " · " + words : "");
  }

  function pictureMeta() {
    var meta = document.querySelector(".encounter-summary .meta") || document.querySelector(".enc-meta");
    var text = meta ? meta.textContent.replace(/\s+/g, " ").trim() : "";
    return (text ? text + "  ·  " : "") + "Vantorel";
  }

  // picture resolves to the chart as a PNG with its title and meta line.
  function picture(elt) {
    var st = elt._vlChart;
    if (!st || !st.chart) return Promise.reject(new Error("no chart"));
    var bg = color("bg-panel");
    var url = st.chart.getDataURL({ type: "png", pixelRatio: 2, backgroundColor: bg, excludeComponents: ["dataZoom"] });
    var hasZoom = (st.chart.getOption().dataZoom || []).some(function (z) { return z.type === "slider"; });
    var title = pictureTitle(elt);
    var meta = pictureMeta();
    return new Promise(function (resolve, reject) {
      var img = new Image();
      img.onload = function () {
        var h = img.height - (hasZoom ? 40 : 0);
        var canvas = document.createElement("canvas");
        canvas.width = img.width + 48;
        canvas.height = h + 96 + 24;
        var g = canvas.getContext("2d");
        g.fillStyle = bg;
        g.fillRect(0, 0, canvas.width, canvas.height);
        g.fillStyle = color("text-primary");
        g.textBaseline = "top";
        g.font = "600 26px sans-serif";
        g.fillText(title, 24, 20);
        g.fillStyle = color("text-muted");
        g.font = "20px sans-serif";
        g.fillText(meta, 24, 58);
        g.drawImage(img, 0, 0, img.width, h, 24, 96, img.width, h);
        canvas.toBlob(function (b) { if (b) resolve(b); else reject(new Error("no picture")); }, "image/png");
      };
      img.onerror = function () { reject(new Error("no picture")); };
      img.src = url;
    });
  }

  function say(panel, text, ms) {
    var main = panel.querySelector(".split-btn > .btn");
    if (!main) return;
    main.textContent = text;
    clearTimeout(main._vlSay);
    main._vlSay = setTimeout(function () { main.textContent = "Copy image"; }, ms);
  }

  function download(blob) {
    var a = document.createElement("a");
    var url = URL.createObjectURL(blob);
    a.href = url;
    a.download = "Vantorel graph.png";
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function () { URL.revokeObjectURL(url); }, 5000);
  }

  function copyImage(panel, elt) {
    var blob = picture(elt);
    var saveFile = function () {
      return blob.then(function (b) {
        download(b);
        say(panel, "Saved as a file", 1600);
      }, function () { say(panel, FAILED, 1600); });
    };
    if (window.isSecureContext && navigator.clipboard && navigator.clipboard.write && window.ClipboardItem) {
      var item;
      try {
        // The picture goes in while it is still being drawn, so that the
        // copy counts as part of the click.
        item = new window.ClipboardItem({ "image/png": blob });
      } catch (e) {
        saveFile();
        return;
      }
      navigator.clipboard.write([item]).then(function () { say(panel, "Copied", 1600); }, saveFile);
      return;
    }
    saveFile();
  }

  function postImage(panel, elt) {
    var main = panel.querySelector(".split-btn > .btn");
    if (main) {
      clearTimeout(main._vlSay);
      main.textContent = "Posting…";
    }
    var title = pictureTitle(elt);
    picture(elt).then(function (blob) {
      var form = new FormData();
      form.append("image", blob, "graph.png");
      form.append("title", title);
      return fetch((panel.getAttribute("data-base") || "") + "/discord/graph", { method: "POST", body: form });
    }).then(function (r) {
      return r.text().then(function (text) {
        if (r.ok) return say(panel, "Posted to Discord", 2200);
        var why = String(text || "").trim();
        say(panel, why && why.length <= 45 ? why : "Not posted", 5000);
      });
    }).catch(function () { say(panel, "Not posted", 4000); });
  }

  // ---- Clicks -----------------------------------------------------------------------------

  document.addEventListener("click", function (ev) {
    var t = ev.target;
    if (!t || !t.closest) return;
    var panel = t.closest("[data-chart-panel]");
    if (!panel) return;
    var elt = chartIn(panel);
    if (!elt) return;
    var kind = elt.getAttribute("data-chart");
    var b;
    if ((b = t.closest("[data-chart-toggle]"))) {
      var open = panel.classList.contains("chart-folded");
      store("chartOpen." + kind, open);
      setOpen(panel, open);
      if (open) {
        if (elt._vlChart && elt._vlChart.chart) elt._vlChart.chart.resize();
        else build(elt);
      }
      return;
    }
    if ((b = t.closest("[data-chart-copy], [data-chart-discord]"))) {
      var menu = b.closest("details");
      if (menu) menu.open = false;
      if (b.hasAttribute("data-chart-discord")) postImage(panel, elt);
      else copyImage(panel, elt);
      return;
    }
    if ((b = t.closest(".split-btn > .btn")) && panel.contains(b) && !b.closest("details")) {
      copyImage(panel, elt);
      return;
    }
    if (kind === "timeline" && elt._vlChart && elt._vlChart.doc) {
      var keys = arr(elt._vlChart.doc.measures).map(function (m) { return m.key; });
      var now = M.parseView(load("chartView.timeline", "timeline"), keys);
      if ((b = t.closest("[data-chart-form]")) && !b.disabled) {
        store("chartView.timeline", M.viewName(b.getAttribute("data-chart-form"), now.measure));
      } else if ((b = t.closest("[data-chart-measure]"))) {
        store("chartView.timeline", M.viewName(now.form, b.getAttribute("data-chart-measure")));
      } else if ((b = t.closest("[data-chart-split]")) && !b.disabled) {
        store("chartSplit", b.getAttribute("data-chart-split"));
      } else if ((b = t.closest("[data-chart-self] input"))) {
        store("chartFlowSelf", !!b.checked);
      } else {
        return;
      }
      draw(elt);
      return;
    }
    if ((b = t.closest("[data-chart-view]")) && elt._vlChart) {
      var view = b.getAttribute("data-chart-view");
      if (arr(VIEWS[kind]).indexOf(view) < 0) return;
      store("chartView." + kind, view);
      draw(elt);
    }
  });

  // ---- Start, htmx swaps and history ----------------------------------------------------------

  document.addEventListener("htmx:beforeSwap", function (ev) {
    var target = ev.detail && ev.detail.target;
    if (target) teardown(target);
  });
  document.addEventListener("htmx:afterSettle", function (ev) {
    setup((ev.detail && ev.detail.target) || document);
  });
  document.addEventListener("htmx:historyCacheMiss", function () { teardown(document); });
  document.addEventListener("htmx:historyCacheMissLoad", function () {
    setTimeout(function () { setup(document); }, 0);
  });
  document.addEventListener("htmx:historyRestore", function () {
    teardown(document);
    setup(document);
  });
  setup(document);
})();
