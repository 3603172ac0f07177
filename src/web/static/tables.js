// The dashboard's table script: builds the tables that pages mark with
// data-table, opens fights beside the fight tree, runs the split view and
// shows a swing row's log line. Outside text only ever goes in as text.
(function () {
  "use strict";

  // ---- Storage: "vl." keys holding JSON; failures read as the default --------

  function load(name, fallback, area) {
    try {
      var raw = (area || window.localStorage).getItem("vl." + name);
      if (raw === null) return fallback;
      var v = JSON.parse(raw);
      return v === null || v === undefined ? fallback : v;
    } catch (e) {
      return fallback;
    }
  }
  function store(name, value, area) {
    try { (area || window.localStorage).setItem("vl." + name, JSON.stringify(value)); } catch (e) { /* ignored */ }
  }
  function forget(name) {
    try { window.localStorage.removeItem("vl." + name); } catch (e) { /* ignored */ }
  }

  var MAX_FOLDS = 500;

  // ---- Number and time formats ---------------------------------------------------

  var grouped = new Intl.NumberFormat("en-US", { maximumFractionDigits: 0 });
  var SCALES = [[1e21, "Sx"], [1e18, "Qi"], [1e15, "Q"], [1e12, "T"], [1e9, "B"], [1e6, "M"], [1e3, "K"]];
  function num(n) {
    var v = Number(n);
    return isFinite(v) ? v : 0;
  }
  function twoPlaces(v) { return String(Math.round(v * 100) / 100); }
  function eq2(n) {
    var v = num(n);
    for (var i = 0; i < SCALES.length; i++) {
      if (Math.abs(v) >= SCALES[i][0]) return twoPlaces(v / SCALES[i][0]) + SCALES[i][1];
    }
    return v === Math.trunc(v) ? grouped.format(v) : twoPlaces(v);
  }
  function pct(v) { return num(v).toFixed(1) + "%"; }
  function count(v) { return grouped.format(Math.round(num(v))); }
  function duration(seconds) {
    var s = Math.round(num(seconds));
    return Math.floor(s / 60) + ":" + String(s % 60).padStart(2, "0");
  }
  var MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
  function clock(unix) {
    var d = new Date(num(unix) * 1000);
    var two = function (x) { return String(x).padStart(2, "0"); };
    return MONTHS[d.getMonth()] + " " + d.getDate() + " " + two(d.getHours()) + ":" + two(d.getMinutes()) + ":" +
      two(d.getSeconds());
  }
  // shareCell is a damage or healing cell: the short number with the exact
  // value as tooltip, and a bar of its share of the column's scale.
  function shareCell(value, scale, heal) {
    var box = document.createElement("div");
    var text = document.createElement("span");
    text.textContent = eq2(value);
    text.title = count(value);
    box.appendChild(text);
    if (num(value) > 0 && num(scale) > 0) {
      var bar = document.createElement("div");
      bar.className = heal ? "cell-bar heal" : "cell-bar";
      bar.style.width = Math.min(100, num(value) / num(scale) * 100).toFixed(1) + "%";
      box.appendChild(bar);
    }
    return box;
  }
  function sortNumber(a, b) { return num(a) - num(b); }
  function sortText(a, b) {
    return String(a === undefined || a === null ? "" : a).localeCompare(String(b === undefined || b === null ? "" : b),
      undefined, { sensitivity: "base" });
  }

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function toast(text) {
    if (window.vantorelToast) window.vantorelToast(text);
    else if (window.vlToast) window.vlToast(text);
  }
  function here() { return location.pathname + location.search; }
  function pathOf(url) { return new URL(url, location.href).pathname; }

  // ---- Building and tearing down tables ---------------------------------------------

  var builders = {};

  function tablesIn(root) {
    var list = Array.prototype.slice.call((root || document).querySelectorAll("[data-table]"));
    if (root && root.matches && root.matches("[data-table]")) list.unshift(root);
    return list;
  }

  function init(root) {
    if (!window.Tabulator) return;
    tablesIn(root || document).forEach(function (elt) {
      if (elt.hasAttribute("data-table-ready")) return;
      var build = builders[elt.getAttribute("data-table")];
      if (!build) return;
      elt.setAttribute("data-table-ready", "");
      build(elt);
    });
  }

  // teardown drops every table under root and leaves each element empty and
  // unbuilt, so that no page snapshot ever holds a dead table.
  function teardown(root) {
    tablesIn(root || document).forEach(function (elt) {
      var st = elt._vl;
      elt._vl = null;
      if (st) {
        if (st.abort) st.abort.abort();
        if (st.stop) st.stop();
        if (st.table) {
          try { st.table.destroy(); } catch (e) { /* already gone */ }
        }
      }
      if (!elt.hasAttribute("data-table-ready")) return;
      elt.removeAttribute("data-table-ready");
      elt.removeAttribute("tabulator-layout");
      elt.removeAttribute("role");
      Array.prototype.slice.call(elt.classList).forEach(function (c) {
        if (c.indexOf("tabulator") === 0) elt.classList.remove(c);
      });
      elt.classList.add("vl-table");
      elt.textContent = "";
    });
  }

  // ---- Navigation beside the fight tree --------------------------------------------

  function restorable() {
    if (!history.state || !history.state.htmx) history.replaceState({ htmx: true }, "", location.href);
  }

  function activeTree() {
    var elt = document.querySelector('[data-table="encounters"]');
    return elt && elt._vl && elt._vl.tree ? elt._vl : null;
  }

  function navigate(url) {
    restorable();
    var pane = document.getElementById("encPane");
    if (!pane || !window.htmx) {
      location.href = url;
      return;
    }
    var tree = activeTree();
    var scroll = tree ? tree.scrollTop() : null;
    window.htmx.ajax("GET", url, { source: pane, target: "#encPane", swap: "innerHTML" }).then(function () {
      var to = new URL(url, location.href);
      if (to.pathname + to.search !== here()) history.pushState({ htmx: true }, "", to.pathname + to.search + to.hash);
      markSelection();
      var t = activeTree();
      if (t && scroll !== null) {
        t.scrollTo(scroll);
        requestAnimationFrame(function () { t.scrollTo(scroll); });
        setTimeout(function () { t.scrollTo(scroll); }, 250);
      }
    });
  }
  window.vantorelOpen = navigate;

  document.addEventListener("click", function (ev) {
    var a = ev.target.closest && ev.target.closest("a[data-nav]");
    if (!a || ev.button !== 0 || ev.ctrlKey || ev.metaKey || ev.shiftKey || ev.altKey) return;
    ev.preventDefault();
    navigate(a.getAttribute("href"));
  });

  function markSelection() {
    document.querySelectorAll('[data-table="encounters"]').forEach(function (elt) {
      if (elt._vl && elt._vl.select) elt._vl.select();
    });
  }

  // ---- Split view ---------------------------------------------------------------------

  var MIN_LIST = 220;
  var PANE_ROOM = 360;

  function splitKey(split, name) {
    var prefix = split.getAttribute("data-split");
    return prefix ? prefix + name.charAt(0).toUpperCase() + name.slice(1) : name;
  }

  function redrawList(split) {
    split.querySelectorAll(".enc-side [data-table]").forEach(function (elt) {
      if (elt._vl && elt._vl.table) elt._vl.table.redraw();
    });
  }

  function setWidth(split, px) {
    var w = Math.round(Math.max(MIN_LIST, Math.min(px, split.getBoundingClientRect().width - PANE_ROOM)));
    split.style.setProperty("--tree-w", w + "px");
    store(splitKey(split, "treeWidth"), w);
    redrawList(split);
  }

  function showHidden(split, hidden) {
    split.classList.toggle("tree-hidden", hidden);
    split.querySelectorAll(".enc-show-list").forEach(function (b) { b.hidden = !hidden; });
  }

  function setupSplit(split) {
    if (split.hasAttribute("data-split-ready")) return;
    split.setAttribute("data-split-ready", "");
    var width = num(load(splitKey(split, "treeWidth"), 0));
    if (width > 0) split.style.setProperty("--tree-w", width + "px");
    showHidden(split, load(splitKey(split, "treeHidden"), false) === true);
    var bar = split.querySelector(".enc-resizer");
    if (bar) {
      if (!bar.hasAttribute("tabindex")) bar.tabIndex = 0;
      bar.addEventListener("pointerdown", function (ev) {
        bar.setPointerCapture(ev.pointerId);
        ev.preventDefault();
      });
      bar.addEventListener("pointermove", function (ev) {
        if (!bar.hasPointerCapture(ev.pointerId)) return;
        setWidth(split, ev.clientX - split.getBoundingClientRect().left);
      });
      bar.addEventListener("keydown", function (ev) {
        if (ev.key !== "ArrowLeft" && ev.key !== "ArrowRight") return;
        ev.preventDefault();
        var side = split.querySelector(".enc-side");
        var now = side ? side.getBoundingClientRect().width : MIN_LIST;
        setWidth(split, now + (ev.key === "ArrowLeft" ? -24 : 24));
      });
    }
    // The list's own toggles; the shell's fight-group toggles never see them.
    split.addEventListener("click", function (ev) {
      var t = ev.target.closest && ev.target.closest("[data-tree-toggle]");
      if (!t || !split.contains(t)) return;
      ev.stopPropagation();
      var hidden = !split.classList.contains("tree-hidden");
      showHidden(split, hidden);
      store(splitKey(split, "treeHidden"), hidden);
      if (!hidden) redrawList(split);
      window.dispatchEvent(new Event("resize"));
    });
  }

  function setupSplits(root) {
    var list = Array.prototype.slice.call((root || document).querySelectorAll(".enc-split"));
    if (root && root.matches && root.matches(".enc-split")) list.unshift(root);
    list.forEach(setupSplit);
  }

  // ---- The log line under a swing row -----------------------------------------------

  document.addEventListener("click", function (ev) {
    var row = ev.target.closest && ev.target.closest("tr.has-line");
    if (!row || ev.target.closest("a, button, input, select, label")) return;
    var sel = window.getSelection && window.getSelection();
    if (sel && String(sel).length > 0) return;
    var next = row.nextElementSibling;
    if (next && next.classList.contains("line-row")) {
      next.remove();
      row.classList.remove("line-open");
      return;
    }
    var tr = el("tr", "line-row");
    var td = el("td");
    td.colSpan = row.cells.length || 1;
    var code = el("code", "log-line");
    td.appendChild(code);
    tr.appendChild(td);
    row.after(tr);
    row.classList.add("line-open");
    if (row.hasAttribute("data-line")) {
      code.textContent = row.getAttribute("data-line");
      return;
    }
    code.textContent = "Loading…";
    var fail = function () {
      code.textContent = "Could not find this log line.";
      code.classList.add("muted");
    };
    fetch(row.getAttribute("data-line-url")).then(function (res) {
      if (!res.ok) return fail();
      return res.text().then(function (t) { code.textContent = t; });
    }).catch(fail);
  });

  // ---- The fight tree ---------------------------------------------------------------

  var LOADING = "Loading…";

  function placeholder(text) { return { placeholder: true, title: text || LOADING }; }

  function iconFrom(id) {
    var t = document.getElementById(id);
    var span = el("span", "tree-icon");
    if (t && t.content) span.appendChild(t.content.cloneNode(true));
    return span;
  }

  function fightsWord(n) { return n === 1 ? "1 fight" : n + " fights"; }

  // treeRows turns the tree JSON into nested rows: zone headings (zones
  // view), run headings, then each run's rows.
  function treeRows(json) {
    var zones = json.view === "zones";
    var groups = json.groups || {};
    var byRun = {};
    (json.rows || []).forEach(function (r) {
      (byRun[r.run] = byRun[r.run] || []).push(r);
    });
    var keys = Object.keys(groups).sort(function (a, b) { return groups[a].order - groups[b].order; });
    var out = [];
    var zoneRows = {};
    keys.forEach(function (k) {
      var g = groups[k];
      var rows = byRun[k] || [];
      var first = rows.filter(function (r) { return !r.all; })[0];
      var head = { head: true, key: k, group: g, start: first ? first.start : 0, _children: [] };
      rows.forEach(function (r) {
        var row = Object.assign({}, r);
        row._children = [placeholder()];
        head._children.push(row);
      });
      if (!zones) {
        out.push(head);
        return;
      }
      var zk = "zone:" + g.zone;
      var z = zoneRows[zk];
      if (!z) {
        z = { head: true, zoneHead: true, key: zk, zone: g.zone, name: g.name || g.zone, tag: g.tag || "", runs: 0,
          first: out.length === 0, _children: [] };
        zoneRows[zk] = z;
        out.push(z);
      }
      z.runs++;
      head.first = z._children.length === 0;
      z._children.push(head);
    });
    return out;
  }

  function fightsOf(head) {
    return (head._children || []).filter(function (r) { return !r.all && r.url; });
  }

  function rememberFold(zones, key, open) {
    if (zones) {
      var folds = load("zoneFolds", {});
      if (typeof folds !== "object" || Array.isArray(folds)) folds = {};
      delete folds[key];
      folds[key] = open;
      var names = Object.keys(folds);
      var kept = {};
      names.slice(-MAX_FOLDS).forEach(function (n) { kept[n] = folds[n]; });
      store("zoneFolds", kept);
      return;
    }
    var runs = load("collapsedRuns", []);
    if (!Array.isArray(runs)) runs = [];
    runs = runs.filter(function (k) { return k !== key; });
    if (!open) runs.push(key);
    store("collapsedRuns", runs.slice(-MAX_FOLDS));
  }

  function startsOpen(zones, data) {
    if (zones) {
      var folds = load("zoneFolds", {});
      if (folds && typeof folds === "object" && typeof folds[data.key] === "boolean") return folds[data.key];
      return !!data.first;
    }
    var runs = load("collapsedRuns", []);
    return !(Array.isArray(runs) && runs.indexOf(data.key) >= 0);
  }

  // walk visits every row under the given rows, depth first.
  function walk(rows, fn) {
    (rows || []).forEach(function (r) {
      fn(r);
      walk(r.getTreeChildren(), fn);
    });
  }

  // leadsTo: the child's address is the current one or on the way to it
  // (same path, and each of its query pairs in the current address).
  function leadsTo(url) {
    var to = new URL(url, location.href);
    if (to.pathname !== location.pathname) return false;
    var now = new URLSearchParams(location.search);
    var ok = true;
    to.searchParams.forEach(function (v, k) {
      if (now.getAll(k).indexOf(v) < 0) ok = false;
    });
    return ok;
  }

  builders.encounters = function (elt) {
    if (!elt.dataset.srcAll) elt.dataset.srcAll = elt.getAttribute("data-src") || "";
    var st = { tree: true, ticks: {}, tickMode: false, loading: {} };
    elt._vl = st;
    var kept = load("treeKept", false) === true;
    var src = elt.dataset.srcAll + (kept ? "&kept=1" : "");
    var abort = new AbortController();
    st.abort = abort;
    fetch(src, { signal: abort.signal }).then(function (res) {
      if (!res.ok) throw new Error("status " + res.status);
      return res.json();
    }).then(function (json) {
      if (elt._vl !== st) return;  // the element left the page meanwhile
      st.abort = null;
      drawTree(elt, st, json, kept);
    }).catch(function (e) {
      if (elt._vl !== st || (e && e.name === "AbortError")) return;
      elt.textContent = "Could not load the encounters.";
    });
  };

  function rebuild(elt) {
    teardown(elt.parentNode || elt);
    init(elt.parentNode || elt);
  }

  function drawTree(elt, st, json, kept) {
    var zones = json.view === "zones";
    var word = zones ? "zone" : "zone run";
    var session = json.session || "";
    elt.textContent = "";

    // The list's header: the view switch, the pick bar and the tools.
    var head = el("div", "tree-head");
    var sw = document.getElementById("treeViewSwitch");
    if (sw && sw.content) head.appendChild(sw.content.cloneNode(true));
    else head.appendChild(el("span", "tree-head-title", "Encounters"));
    var pick = el("div", "tree-pick");
    pick.hidden = true;
    var together = el("button", "btn btn-small", "View together");
    together.type = "button";
    var picked = el("span", "tree-pick-count");
    var untick = el("button", "btn btn-small btn-ghost", "✕");
    untick.type = "button";
    untick.title = "Untick every fight";
    pick.append(together, picked, untick);
    var tools = el("div", "tree-tools");
    var keepBtn = el("button", "btn btn-small btn-ghost tree-kept");
    keepBtn.type = "button";
    keepBtn.appendChild(iconFrom("treeIconKeep"));
    keepBtn.setAttribute("aria-pressed", kept ? "true" : "false");
    keepBtn.title = kept ? "Showing only the fights you marked to keep: click for all of them"
      : "Show only the fights you marked to keep";
    var tickBtn = el("button", "btn btn-small btn-ghost tree-tick", "☑");
    tickBtn.type = "button";
    tickBtn.title = "Pick fights to view together as one";
    var foldBtn = el("button", "btn btn-small btn-ghost", "⊟");
    foldBtn.type = "button";
    foldBtn.title = "Fold every " + word;
    var unfoldBtn = el("button", "btn btn-small btn-ghost", "⊞");
    unfoldBtn.type = "button";
    unfoldBtn.title = "Unfold every " + word;
    var hideBtn = el("button", "btn btn-small btn-ghost", "«");
    hideBtn.type = "button";
    hideBtn.title = "Hide the fight list";
    hideBtn.setAttribute("data-tree-toggle", "");
    tools.append(keepBtn, tickBtn, foldBtn, unfoldBtn, hideBtn);
    head.append(pick, tools);
    var holder = el("div", "tree-body");
    elt.append(head, holder);
    if (window.htmx) window.htmx.process(head);

    var data = treeRows(json);
    var empty = kept
      ? "No fights marked to keep yet. Open a fight and click its disk; the disk above shows every fight again."
      : "No encounters recorded in this session yet.";
    var table = new window.Tabulator(holder, {
      data: data,
      layout: "fitColumns",
      height: "100%",
      renderVertical: "basic",
      headerVisible: false,
      placeholder: empty,
      keybindings: false,
      dataTree: true,
      dataTreeChildField: "_children",
      dataTreeChildIndent: 12,
      dataTreeBranchElement: false,
      dataTreeExpandElement: "<span class='tree-fold'>▸</span>",
      dataTreeCollapseElement: "<span class='tree-fold'>▾</span>",
      dataTreeStartExpanded: function (row) {
        var d = row.getData();
        return d.head ? startsOpen(zones, d) : false;
      },
      rowFormatter: function (row) {
        var d = row.getData();
        var e = row.getElement();
        e.classList.toggle("zone-head", !!d.zoneHead);
        e.classList.toggle("run-head", !!d.head && !d.zoneHead);
        e.classList.toggle("all-row", !!d.all);
        e.classList.toggle("tree-placeholder", !!d.placeholder);
        e.classList.toggle("is-selected", !!d.url && d.url === here());
      },
      columns: [{ title: "Encounters", field: "title", headerSort: false, widthGrow: 1, formatter: function (cell) {
        return rowText(cell.getRow().getData());
      } }],
    });
    st.table = table;

    function rowText(d) {
      var box = el("span", "tree-cell");
      if (d.placeholder) {
        box.appendChild(el("span", "tree-note", d.title));
        return box;
      }
      if (d.zoneHead) {
        var name = el("span", "tree-zone", d.name);
        name.title = d.zone;
        box.appendChild(name);
        if (d.tag) box.appendChild(el("span", "tree-tag", d.tag));
        box.appendChild(el("span", "tree-count", d.runs === 1 ? "1 run" : d.runs + " runs"));
        return box;
      }
      if (d.head) {
        var g = d.group;
        if (st.tickMode) {
          var fights = fightsOf(d);
          var on = fights.filter(function (f) { return st.ticks[f.url]; }).length;
          var box2 = el("input", "tree-tick-box");
          box2.type = "checkbox";
          box2.checked = on > 0 && on === fights.length;
          box2.indeterminate = on > 0 && on < fights.length;
          box2.setAttribute("data-run", d.key);
          box.appendChild(box2);
        }
        var counts = fightsWord(g.fights) + (g.named > 0 ? " (" + g.named + " named)" : "");
        if (zones) {
          var when = el("span", "tree-when", g.when);
          when.title = g.note;
          box.appendChild(when);
          box.appendChild(el("span", "tree-count", counts + (g.imported ? " · imported" : "")));
        } else {
          box.appendChild(el("span", "tree-zone", g.zone));
          var w2 = el("span", "tree-count", counts + " · " + g.when);
          w2.title = g.note;
          box.appendChild(w2);
        }
        if (st.tickMode && g.named > 0) {
          var named = el("button", "btn btn-small btn-ghost tree-named", "named");
          named.type = "button";
          named.title = "Pick this run's named fights, and only those";
          named.setAttribute("data-run", d.key);
          box.appendChild(named);
        }
        return box;
      }
      if (st.tickMode && d.kind && !d.all && d.run) {
        var tick = el("input", "tree-tick-box");
        tick.type = "checkbox";
        tick.checked = !!st.ticks[d.url];
        box.appendChild(tick);
      }
      var link = el("a", d.all ? "all-link" : (d.length || d.cls || "node-link"), d.title);
      if (d.cls && !d.length) link.className = d.cls;
      link.href = d.url;
      link.setAttribute("data-nav", "");
      link.title = d.note || (d.total !== undefined ? d.title + ": " + eq2(d.total) : d.title);
      box.appendChild(link);
      if (d.dur !== undefined && d.run) {
        var dur = el("span", "tree-dur", "[" + duration(d.dur) + "]");
        dur.title = (d.all ? "Fight time, every fight added up" : "Fight length") + " · started " + clock(d.start);
        box.appendChild(dur);
      }
      if (d.kept) {
        var disk = iconFrom("treeIconKeep");
        disk.title = "Marked to keep" + (d.tag ? ": " + d.tag : "");
        box.appendChild(disk);
      }
      if (d.lab) {
        var lab = el("a", "tree-lab", "⚗");
        lab.href = d.lab;
        lab.title = "This fight has your stats: open it in Stat Lab";
        box.appendChild(lab);
      }
      if (d.sub) {
        var sub = el("span", "tree-sub" + (d.arch ? " arch-" + d.arch : ""), d.sub);
        box.appendChild(sub);
      }
      return box;
    }

    function scrollArea() { return holder.querySelector(".tabulator-tableholder"); }
    st.scrollTop = function () { var a = scrollArea(); return a ? a.scrollTop : 0; };
    st.scrollTo = function (y) { var a = scrollArea(); if (a) a.scrollTop = y; };

    function displayRows() { return table.getRows("display"); }

    st.select = function () {
      var now = here();
      st.selected = null;
      displayRows().forEach(function (r) {
        var d = r.getData();
        var on = !!d.url && d.url === now;
        r.getElement().classList.toggle("is-selected", on);
        if (on) st.selected = r;
      });
      if (!st.selected) {
        walk(table.getRows(), function (r) {
          if (!st.selected && r.getData().url === now) st.selected = r;
        });
      }
    };

    function redrawTicks() {
      var n = Object.keys(st.ticks).length;
      picked.textContent = n ? n + " picked" : "tick fights";
      picked.title = n === 0 ? "Tick the fights to view together" : n === 1 ? "1 fight picked: pick at least one more"
        : n + " fights picked";
      together.disabled = n < 2;
      together.title = n < 2 ? picked.title : "Open the ticked fights as one";
      displayRows().forEach(function (r) { r.reformat(); });
    }

    function headOf(key) {
      var found = null;
      walk(table.getRows(), function (r) {
        var d = r.getData();
        if (!found && d.head && !d.zoneHead && d.key === key) found = d;
      });
      return found;
    }

    // Lower levels of a fight: its players, a player's categories, then
    // their abilities, loaded when the row is first unfolded.
    function loadLevel(row) {
      var waits = 0;
      return new Promise(function (resolve) {
        (function attempt() {
          var kids = row.getTreeChildren();
          if ((!kids || kids.length === 0) && waits++ < 10) return setTimeout(attempt, 30);
          var d = row.getData();
          if (!kids || kids.length !== 1 || !kids[0].getData().placeholder || st.loading[d.url]) return resolve();
          if (kids[0].getData().title !== LOADING) return resolve();
          st.loading[d.url] = true;
          var to = new URL(d.url, location.href);
          fetch(to.pathname + "/outline" + to.search).then(function (res) {
            if (!res.ok) throw new Error("status " + res.status);
            return res.json();
          }).then(function (json) {
            if (elt._vl !== st) return;
            var nodes = json.children || [];
            nodes.forEach(function (n) {
              var child = { title: n.title, url: n.url, cls: n.cls, total: n.total, sub: n.sub, arch: n.arch };
              if (n.children) child._children = [placeholder()];
              row.addTreeChild(child);
            });
            if (nodes.length === 0) row.addTreeChild(placeholder("(nothing here)"));
            kids[0].delete();
            row.treeExpand();
            st.select();
          }).catch(function (e) {
            if (elt._vl !== st) return;
            kids[0].update({ title: "Could not load" });
            kids[0].reformat();
            console.warn("outline of " + d.url + ": " + e);
          }).then(function () {
            delete st.loading[d.url];
            resolve();
          });
        })();
      });
    }

    table.on("dataTreeRowExpanded", function (row) {
      var d = row.getData();
      if (d.head) rememberFold(zones, d.key, true);
      else loadLevel(row);
    });
    table.on("dataTreeRowCollapsed", function (row) {
      var d = row.getData();
      if (d.head) rememberFold(zones, d.key, false);
    });

    table.on("rowClick", function (ev, row) {
      var area = scrollArea();
      if (area) {
        if (!area.hasAttribute("tabindex")) area.tabIndex = 0;
        area.focus({ preventScroll: true });
      }
      var t = ev.target;
      var d = row.getData();
      if (t.closest(".tree-fold")) return;
      if (t.closest(".tree-tick-box, .tree-named")) return onTick(t, d);
      if (d.head) return row.treeToggle();
      if (d.placeholder || t.closest("a")) return;
      if (d.url) navigate(d.url);
    });

    function onTick(t, d) {
      if (t.classList.contains("tree-named")) {
        fightsOf(headOf(t.getAttribute("data-run"))).forEach(function (f) {
          if (f.kind === "named") st.ticks[f.url] = f;
          else delete st.ticks[f.url];
        });
      } else if (t.hasAttribute("data-run")) {
        var fights = fightsOf(headOf(t.getAttribute("data-run")));
        var all = fights.every(function (f) { return st.ticks[f.url]; });
        fights.forEach(function (f) {
          if (all) delete st.ticks[f.url];
          else st.ticks[f.url] = f;
        });
      } else if (st.ticks[d.url]) {
        delete st.ticks[d.url];
      } else {
        st.ticks[d.url] = d;
      }
      redrawTicks();
    }

    tickBtn.addEventListener("click", function () {
      st.tickMode = !st.tickMode;
      st.ticks = {};
      tickBtn.setAttribute("aria-pressed", st.tickMode ? "true" : "false");
      pick.hidden = !st.tickMode;
      redrawTicks();
    });
    untick.addEventListener("click", function () {
      st.ticks = {};
      redrawTicks();
    });
    together.addEventListener("click", function () {
      var list = Object.keys(st.ticks).map(function (k) { return st.ticks[k]; });
      if (list.length < 2) return;
      list.sort(function (a, b) { return a.start - b.start; });
      var order = [];
      var ids = {};
      list.forEach(function (f) {
        var parts = pathOf(f.url).split("/");
        var s = decodeURIComponent(parts[2]);
        if (!ids[s]) {
          ids[s] = [];
          order.push(s);
        }
        ids[s].push(parts[3]);
      });
      var groups = order.map(function (s, i) { return (i === 0 ? "" : s + ".") + ids[s].join("."); });
      navigate("/encounters/" + encodeURIComponent(order[0]) + "/set-" + groups.join("~"));
    });
    keepBtn.addEventListener("click", function () {
      store("treeKept", !kept);
      rebuild(elt);
    });
    function foldAll(open) {
      walk(table.getRows(), function (r) {
        var d = r.getData();
        if (!d.head) return;
        if (open) r.treeExpand();
        else r.treeCollapse();
      });
    }
    foldBtn.addEventListener("click", function () { foldAll(false); });
    unfoldBtn.addEventListener("click", function () { foldAll(true); });

    // Keys on the tree.
    elt.addEventListener("keydown", function (ev) {
      if (ev.target.closest && ev.target.closest(".tree-head")) return;
      var rows = displayRows();
      var cur = st.selected;
      if (ev.key === "ArrowRight" && cur) {
        cur.treeExpand();
      } else if (ev.key === "ArrowLeft" && cur) {
        var kids = cur.getTreeChildren();
        if (cur.isTreeExpanded() && kids && kids.length) {
          cur.treeCollapse();
        } else {
          var parent = cur.getTreeParent();
          if (parent && parent.getData().url) navigate(parent.getData().url);
        }
      } else if (ev.key === "ArrowDown" || ev.key === "ArrowUp") {
        var withURL = rows.filter(function (r) { return !!r.getData().url && !r.getData().placeholder; });
        if (!withURL.length) return;
        var at = withURL.indexOf(cur);
        var next = at < 0 ? withURL[0] : withURL[at + (ev.key === "ArrowDown" ? 1 : -1)];
        if (!next) return;
        table.scrollToRow(next, "nearest", false);
        st.selected = next;
        navigate(next.getData().url);
      } else {
        return;
      }
      ev.preventDefault();
    });

    // The context menu of a fight or run.
    table.on("rowContext", function (ev, row) {
      var d = row.getData();
      if (d.zoneHead || d.placeholder || (!d.head && !d.run) || d.all) return;
      if (d.head && kept) return;
      ev.preventDefault();
      var fights = d.head ? fightsOf(d) : [d];
      var subject = !d.head ? "this fight" : fights.length === 1 ? "this run's fight" : "this run's " + fights.length +
        " fights";
      var address = d.url;
      if (d.head) {
        var s = zones ? d.group.session : session;
        address = "/encounters/" + encodeURIComponent(s) + "/" + encodeURIComponent(d.key.split("/").pop());
      }
      var allKept = fights.length > 0 && fights.every(function (f) { return f.kept; });
      openMenu(ev, [
        { icon: "treeIconKeep", text: (allKept ? "Take the mark off " : "Keep ") + subject, run: function () {
          post(address + "/keep", { kept: allKept ? "false" : "true" }, function () { fire(); });
        } },
        null,
        { icon: "treeIconTrash", text: "Delete " + subject + "…", run: function () {
          var ask = "Delete " + subject + " for good? The saved fight" + (fights.length === 1 ? " is" : "s are") +
            " removed from your computer and can't be brought back (unless you still have the log to import).";
          if (!window.confirm(ask)) return;
          post(address + "/delete", {}, function () {
            var open = fights.some(function (f) { return pathOf(f.url) === location.pathname; }) ||
              location.pathname === address || location.pathname.indexOf(address + "/") === 0;
            if (open) location.href = "/encounters";
            else fire();
          });
        } },
      ]);
    });

    function fire() { document.body.dispatchEvent(new Event("fightsChanged")); }

    // Arrival: the view switch works, the scroll comes back, and the way
    // down to the open address is revealed.
    table.on("tableBuilt", function () {
      var area = scrollArea();
      if (area) {
        area.tabIndex = 0;
        area.scrollTop = num(load("treeScroll", 0, window.sessionStorage));
        area.addEventListener("scroll", function () { store("treeScroll", area.scrollTop, window.sessionStorage); });
      }
      reveal().then(function () {
        st.select();
        if (st.selected) table.scrollToRow(st.selected, "nearest", false);
      });
    });

    function reveal() {
      var found = null;
      walk(table.getRows(), function (r) {
        if (!found && r.getData().url && pathOf(r.getData().url) === location.pathname && r.getData().run) found = r;
      });
      if (!found) return Promise.resolve();
      for (var p = found.getTreeParent(); p; p = p.getTreeParent()) p.treeExpand();
      var depth = 0;
      var step = function (row) {
        if (row.getData().url === here() || depth++ >= 3) return Promise.resolve();
        row.treeExpand();
        return loadLevel(row).then(function () {
          var next = (row.getTreeChildren() || []).filter(function (c) {
            var u = c.getData().url;
            return u && leadsTo(u);
          })[0];
          return next ? step(next) : null;
        });
      };
      return step(found);
    }

    function onChanged() {
      if (!document.body.contains(elt)) {
        document.body.removeEventListener("fightsChanged", onChanged);
        return;
      }
      rebuild(elt);
      var pane = document.getElementById("encPane");
      if (pane && window.htmx && /^\/encounters\/[^/]+\/[^/]+/.test(location.pathname)) {
        window.htmx.ajax("GET", here(), { source: pane, target: "#encPane", swap: "innerHTML" });
      }
    }
    document.body.addEventListener("fightsChanged", onChanged);
    st.stop = function () { document.body.removeEventListener("fightsChanged", onChanged); };
    redrawTicks();
  }

  function post(url, fields, then) {
    var body = new URLSearchParams();
    Object.keys(fields).forEach(function (k) { body.set(k, fields[k]); });
    fetch(url, { method: "POST", body: body, headers: { "HX-Request": "true" } }).then(function (res) {
      if (res.ok) return then();
      return res.text().then(function (t) { toast(t.trim() || "That did not work"); });
    }).catch(function () { toast("That did not work"); });
  }

  function closeMenu() {
    document.querySelectorAll(".tree-menu").forEach(function (m) { m.remove(); });
  }
  function openMenu(ev, items) {
    closeMenu();
    var menu = el("div", "tree-menu");
    menu.setAttribute("role", "menu");
    items.forEach(function (it) {
      if (!it) {
        menu.appendChild(el("hr"));
        return;
      }
      var b = el("button", "tree-menu-item");
      b.type = "button";
      b.setAttribute("role", "menuitem");
      b.appendChild(iconFrom(it.icon));
      b.appendChild(el("span", "", it.text));
      b.addEventListener("click", function () {
        closeMenu();
        it.run();
      });
      menu.appendChild(b);
    });
    menu.style.left = ev.clientX + "px";
    menu.style.top = ev.clientY + "px";
    document.body.appendChild(menu);
    var first = menu.querySelector("button");
    if (first) first.focus();
  }
  document.addEventListener("click", function (ev) {
    if (!ev.target.closest || !ev.target.closest(".tree-menu")) closeMenu();
  });
  document.addEventListener("keydown", function (ev) { if (ev.key === "Escape") closeMenu(); });

  // ---- Players table, player comparison and ability lists ---------------------------

  var PLAYERS_ID = "players3";
  var LAYOUT_KEY = "tabulator-" + PLAYERS_ID;

  function readLayout(id, type) {
    try {
      var raw = window.localStorage.getItem("tabulator-" + id + "-" + type);
      if (raw === null) return false;
      var v = JSON.parse(raw);
      return v && typeof v === "object" ? v : false;
    } catch (e) {
      return false;
    }
  }
  function writeLayout(id, type, data) {
    try { window.localStorage.setItem("tabulator-" + id + "-" + type, JSON.stringify(data)); } catch (e) { /* ignored */ }
  }
  function copyText(text, message) {
    if (window.vantorelCopyText) return window.vantorelCopyText(text, message);
    if (navigator.clipboard) navigator.clipboard.writeText(text).then(function () { toast(message); }, function () {});
  }
  function numberColumn(label, field, format, extra) {
    var col = {
      title: label, field: field, hozAlign: "right", headerHozAlign: "right", sorter: "number",
      // The table sizes each column to its header and figures; the floor
      // only keeps a column of short figures from looking cramped.
      headerSortStartingDir: "desc", minWidth: 64,
      formatter: function (cell) { return format(cell.getValue()); }, _number: format,
    };
    return Object.assign(col, extra || {});
  }

  var ARCH_ORDER = { fighter: 0, priest: 1, scout: 2, mage: 3 };
  function archRank(row) {
    var a = row && row.archetype;
    return a in ARCH_ORDER ? ARCH_ORDER[a] : 4;
  }

  // paletteColor reads the sparkline colours, falling back to the page's
  // accent and mage colours where the palette names are not set page-wide.
  function paletteColor(heal, opacity) {
    if (!window.vantorelColor) return "";
    var names = heal ? ["accent-cyan", "arch-mage", "text-link"] : ["accent-gold"];
    for (var i = 0; i < names.length; i++) {
      var c = window.vantorelColor(names[i], opacity);
      if (c) return c;
    }
    return "";
  }

  function playerColumns(json, st) {
    var per = !!json.perFight;
    var own = per ? "the fights they were in" : "the whole fight";
    var scaleNote = ": players on one scale, NPCs on another";
    function spark(key, heal) {
      return function (cell) {
        var row = cell.getRow().getData();
        var line = Array.isArray(row[key]) ? row[key].map(num) : [];
        var top = line.reduce(function (m, v) { return Math.max(m, v); }, 0);
        var span = el("span", "spark");
        span.title = (heal ? "Healing" : "Damage") +
          (per ? " per second, fight by fight; best " : " per second through the fight; peak ") + eq2(top) + "/s";
        if (top <= 0 || !window.peity) return span;
        var scale = st.scales[row.ally === false ? "enemy" : "ally"][key];
        span.textContent = line.join(",");
        var color = paletteColor(heal);
        setTimeout(function () {
          if (!span.isConnected) return;
          window.peity(span, "line", {
            width: 110, height: 12, min: 0, max: Math.max(scale, top), strokeWidth: 1.25, stroke: color,
            fill: paletteColor(heal, 0.16),
          });
        }, 0);
        return span;
      };
    }
    function tip(c, t) { if (t) c.headerTooltip = t; return c; }
    function n(label, key, format, shown, t, extra) {
      var c = numberColumn(label, key, format, extra);
      c.visible = !!shown;
      return tip(c, t);
    }
    function share(label, key, heal, t) {
      var c = numberColumn(label, key, eq2, {
        visible: true, formatter: function (cell) {
          var row = cell.getRow().getData();
          return shareCell(cell.getValue(), st.scales[row.ally === false ? "enemy" : "ally"][key], heal);
        },
      });
      return tip(c, t);
    }
    var sections = [
      ["", [
        {
          title: "Name", field: "name", frozen: true, minWidth: 150, sorter: sortText, visible: true,
          formatter: function (cell) {
            var row = cell.getRow().getData();
            var a = el("a", "", row.name);
            a.href = row.url || "#";
            a.setAttribute("data-nav", "");
            var t = "";
            if (row.pet) {
              a.className = "pet-link";
              t = row.owner ? "Pet or summon of " + row.owner : "A pet or summon";
            } else if (row.ally === false) {
              a.className = "enemy-link";
              t = "An NPC you fought";
            }
            if (per && row.fights) t += (t ? " · " : "") + "in " + row.fights + " of " + json.fights + " fights";
            if (t) a.title = t;
            return a;
          },
        },
        {
          title: "Class", field: "class", visible: true,
          headerTooltip: "Worked out from the spells they cast. Just the pair (Shaman) or archetype (Priest) when their spells don't say which class.",
          sorter: function (a, b, ra, rb) {
            return archRank(ra.getData()) - archRank(rb.getData()) || sortText(a, b);
          },
          formatter: function (cell) {
            var row = cell.getRow().getData();
            if (!row.class) return "";
            var span = el("span", "class-name arch-" + (row.archetype || "none") + (row.classSure === false ? " class-partial" : ""), row.class);
            span.title = row.classSure === false ? row.class + ": their spells only narrow it down this far" : row.class;
            return span;
          },
        },
        {
          title: "Group", field: "group", minWidth: 58, visible: !json.noGroups, _group: true,
          headerTooltip: "Raid group, worked out from group heals and wards (numbered by damage, biggest first). Pets go with their owner.",
          sorter: function (a, b) { return (num(a) || 99) - (num(b) || 99); },
          formatter: function (cell) { return cell.getValue() ? "G" + cell.getValue() : ""; },
        },
      ]],
      ["Damage", [
        tip({
          title: per ? "DPS by fight" : "DPS over time", field: "dmgLine", headerSort: false, width: 130, visible: true,
          formatter: spark("dmgLine", false),
        }, (per ? "Damage per second in each fight, first to last" : "Damage per second through the fight") + scaleNote),
        share("Damage", "dmg", false),
        n("Dmg %", "dmgPct", pct, true, "Share of its side's damage (allies or enemies)"),
        n("EncDPS", "encDps", eq2, true, "Damage per second of " + own),
        n("DPS", "dps", eq2, false, "Damage per second of their own time in the fight (first to last action)"),
        n("Melee", "melee", eq2, false, "Auto-attack damage"),
        n("Spells", "spell", eq2, false, "Spell and combat art damage"),
        n("Hits", "hits", count, false, "Damage swings that landed"),
        n("Swings", "swings", count, false, "All damage swings, misses included"),
        n("Misses", "misses", count, false),
        n("Avoided", "avoided", count, false, "Swings the target blocked, parried, dodged or riposted"),
        n("To hit %", "toHit", pct, false, "Share of swings that landed"),
        {
          title: "Crit tiers", field: "critTiers", visible: true, hozAlign: "right", headerHozAlign: "right",
          minWidth: 165, headerSortStartingDir: "desc",
          headerTooltip: "Share of hits that were Legendary · Fabled · Mythical crits. Sorts by Mythical, then Fabled, then Legendary.",
          sorter: function (a, b, ra, rb) {
            var x = ra.getData(), y = rb.getData();
            return num(x.mythPct) - num(y.mythPct) || num(x.fabPct) - num(y.fabPct) || num(x.legPct) - num(y.legPct);
          },
          formatter: function (cell) {
            var row = cell.getRow().getData();
            if (!num(row.hits)) return "";
            var box = el("span");
            [["legPct", "%L", "tier-l"], ["fabPct", "%F", "tier-f"], ["mythPct", "%M", "tier-m"]].forEach(function (t, i) {
              if (i) box.appendChild(document.createTextNode(" · "));
              box.appendChild(el("span", t[2], Math.round(num(row[t[0]])) + t[1]));
            });
            return box;
          },
        },
        n("Crit %", "critPct", pct, false, "Share of hits that crit. Close to 100% at endgame: crit chance over 100% raises the chance of higher-tier crits instead."),
        n("Legendary %", "legPct", pct, false, "Share of hits that were Legendary crits"),
        n("Fabled %", "fabPct", pct, false, "Share of hits that were Fabled crits"),
        n("Mythical %", "mythPct", pct, false, "Share of hits that were Mythical crits"),
        n("Max hit", "maxHit", eq2, false),
        n("Avg hit", "avgHit", eq2, false),
        n("Median hit", "medHit", per ? function () { return ""; } : eq2, false,
          per ? "Not for several fights together: a median can't be added up" : ""),
        n("Multi %", "multiPct", pct, false, "Share of hits that were multi-attacks"),
        n("Threat", "threat", eq2, false),
        n("Threat /s", "threatPs", eq2, false),
        n("Kills", "kills", count, false),
        n("Dmg taken", "taken", eq2, true),
        n("Taken /s", "takenPs", eq2, false, "Damage taken per second of " + own),
        n("Hits taken", "hitsTaken", count, false),
        n("Avoid %", "avoidPct", pct, false, "Share of incoming swings that missed or were avoided"),
        n("Heals taken", "healsTaken", eq2, false, "Healing received"),
        n("Deaths", "deaths", count, true),
      ]],
      ["Healing", [
        tip({
          title: per ? "HPS by fight" : "HPS over time", field: "healLine", headerSort: false, width: 130, visible: false,
          formatter: spark("healLine", true),
        }, (per ? "Healing per second in each fight, first to last" : "Healing per second through the fight") + scaleNote),
        share("Healed", "heal", true, "Heals, wards and interceptions"),
        n("Heal %", "healPct", pct, false, "Share of its side's healing"),
        n("EncHPS", "encHps", eq2, true, "Healing per second of " + own),
        n("HPS", "hps", eq2, false, "Healing per second of their own time in the fight"),
        n("Heals", "healCount", count, false, "Heals, wards and interceptions landed"),
        n("Heal crit %", "healCritPct", pct, false),
        n("Max heal", "maxHeal", eq2, false),
        n("Wards", "wards", eq2, false, "Damage absorbed by this player's wards"),
        n("Cures", "cures", count, false, "Cures and dispels"),
        n("Power given", "power", eq2, false, "Power given to others"),
        n("Power drained", "drain", eq2, false),
      ]],
      ["Time", [
        n("Duration", "dur", duration, false, per ? "Their own time: first to last action in each fight, added up"
          : "Their own time in the fight: first to last action"),
        n("Active %", "active", pct, false, "Their own time as a share of " + own),
      ]],
    ];
    return sections;
  }

  function fightTitle() {
    var s = document.querySelector(".encounter-summary");
    return s ? String(s.getAttribute("data-fight") || "").trim() : "";
  }

  function copyColumn(st, col, chat) {
    var rows = st.table.getRows("active").map(function (r) { return r.getData(); }).filter(function (d) {
      return d.name && d.ally !== false && num(d[col.field]) !== 0;
    });
    if (!rows.length) return;
    var lines;
    if (chat) {
      var title = fightTitle();
      lines = [col.title + (title ? " - " + title : ""), ""].concat(rows.map(function (d) {
        return col._number(d[col.field]) + " | " + d.name;
      }));
      copyText(lines.join("\n"), col.title + " copied for EQ2 chat");
    } else {
      lines = ["Name\t" + col.title].concat(rows.map(function (d) { return d.name + "\t" + num(d[col.field]); }));
      copyText(lines.join("\n"), col.title + " copied for a spreadsheet");
    }
  }

  function headerMenu(st, col, ev) {
    var items = [];
    if (col._number) {
      items.push({ text: "Copy " + col.title + " for EQ2 chat", run: function () { copyColumn(st, col, true); } });
      items.push({ text: "Copy " + col.title + " for a spreadsheet", run: function () { copyColumn(st, col, false); } });
      items.push(null);
    }
    if (col.field !== "name") {
      items.push({ text: "Hide " + col.title, run: function () { st.table.hideColumn(col.field); st.table.redraw(); } });
    }
    items.push({ text: "Choose columns…", run: function () { setTimeout(function () { openChooser(st, ev); }, 0); } });
    items.push({ text: "Reset columns", run: function () {
      var b = st.menu && st.menu.querySelector("[data-columns-reset]");
      if (b) b.click();
    } });
    openMenu(ev, items);
  }

  function openChooser(st, ev) {
    if (!st.menu) return;
    st.menu.open = true;
    var body = st.menu.querySelector(".popover-body");
    if (body && ev) {
      body.style.position = "fixed";
      body.style.left = Math.max(8, Math.min(ev.clientX, window.innerWidth - 440)) + "px";
      var low = window.innerHeight - Math.min(560, window.innerHeight * 0.7) - 16;
      body.style.top = Math.max(8, Math.min(ev.clientY, low)) + "px";
    }
    fillChooser(st);
  }

  function fillChooser(st) {
    var list = st.menu && st.menu.querySelector("[data-column-list]");
    if (!list) return;
    list.textContent = "";
    st.sections.forEach(function (sec) {
      var cols = sec[1].filter(function (c) { return !c.frozen && c.field !== "name" && !(c._group && st.noGroups); });
      if (!cols.length) return;
      var li = el("li");
      var set = el("fieldset", "columns-section");
      if (sec[0]) set.appendChild(el("legend", "", sec[0]));
      cols.forEach(function (c) {
        var label = el("label", "columns-item");
        if (c.headerTooltip) label.title = c.headerTooltip;
        var box = el("input");
        box.type = "checkbox";
        var tc = st.table.getColumn(c.field);
        box.checked = !!(tc && tc.isVisible());
        box.addEventListener("change", function () {
          if (box.checked) st.table.showColumn(c.field); else st.table.hideColumn(c.field);
          st.table.redraw();
        });
        label.appendChild(box);
        label.appendChild(document.createTextNode(" " + c.title));
        set.appendChild(label);
      });
      li.appendChild(set);
      list.appendChild(li);
    });
  }

  function flatColumns(st) {
    var out = [];
    st.meta = {};
    st.sections.forEach(function (sec) {
      sec[1].forEach(function (c) {
        var col = Object.assign({}, c);
        delete col._number;
        delete col._group;
        st.meta[c.field] = c;
        out.push(col);
      });
    });
    return out;
  }

  function shownRows(st) {
    return st.rows.filter(function (d) { return inScope(st.scope, d); });
  }
  function inScope(scope, d) {
    if (scope === "all") return true;
    if (d.pet) return false;
    return scope === "npcs" ? d.ally === false : d.ally !== false;
  }
  function workScales(rows) {
    var s = { ally: { dmg: 0, heal: 0, dmgLine: 0, healLine: 0 }, enemy: { dmg: 0, heal: 0, dmgLine: 0, healLine: 0 } };
    rows.forEach(function (d) {
      var side = s[d.ally === false ? "enemy" : "ally"];
      side.dmg = Math.max(side.dmg, num(d.dmg));
      side.heal = Math.max(side.heal, num(d.heal));
      ["dmgLine", "healLine"].forEach(function (k) {
        (Array.isArray(d[k]) ? d[k] : []).forEach(function (v) { side[k] = Math.max(side[k], num(v)); });
      });
    });
    return s;
  }
  function groupKey(d) {
    if (d.ally === false) return "npc";
    return d.group ? "g" + d.group : "none";
  }
  function groupOrder(st) {
    var keys = {};
    shownRows(st).forEach(function (d) { keys[groupKey(d)] = true; });
    return Object.keys(keys).sort(function (a, b) {
      function rank(k) { return k === "none" ? 1e6 : k === "npc" ? 1e6 + 1 : Number(k.slice(1)); }
      return rank(a) - rank(b);
    });
  }
  function groupHeading(value, count, rows) {
    if (value === "npc") return el("span", "", "NPCs (" + count + ")");
    if (value === "none") return el("span", "", "No group found (" + count + ")");
    var players = 0, dmg = 0, heal = 0;
    rows.forEach(function (d) {
      if (d.pet) return;
      players++;
      dmg += num(d.dmgPct);
      heal += num(d.healPct);
    });
    return el("span", "", "Group " + value.slice(1) + " " + players + (players === 1 ? " player" : " players") + " · " +
      pct(dmg) + " of damage · " + pct(heal) + " of healing");
  }
  function applyGroups(st) {
    if (!st.grouped) {
      st.table.setGroupBy(false);
      return;
    }
    st.order = groupOrder(st);
    st.table.setGroupValues([st.order]);
    st.table.setGroupBy(groupKey);
  }

  function afterFilter(st) {
    var next = workScales(shownRows(st));
    var changed = JSON.stringify(next) !== JSON.stringify(st.scales);
    st.scales = next;
    setTimeout(function () {
      if (!st.table || !st.elt._vl) return;
      if (changed) st.table.getRows("active").forEach(function (r) { r.reformat(); });
      if (st.grouped && JSON.stringify(groupOrder(st)) !== JSON.stringify(st.order)) applyGroups(st);
    }, 0);
  }

  // loadInto fetches the element's JSON and draws it, unless the element has
  // left the page meanwhile; a failed load leaves the failure text.
  function loadInto(elt, st, draw, failure) {
    elt._vl = st;
    st.abort = new AbortController();
    fetch(elt.getAttribute("data-src"), { signal: st.abort.signal, headers: { Accept: "application/json" } })
      .then(function (res) { if (!res.ok) throw new Error(String(res.status)); return res.json(); })
      .then(function (json) { if (elt._vl === st && elt.isConnected) draw(elt, st, json); })
      .catch(function (e) {
        if (e && e.name === "AbortError") return;
        if (elt._vl === st) elt.textContent = failure;
      });
  }

  builders.players = function (elt) {
    var st = { elt: elt, scope: elt.getAttribute("data-scope") === "all" ? "all" : "players" };
    loadInto(elt, st, drawPlayers, "Could not load the players.");
  };

  function drawPlayers(elt, st, json) {
    var prev = elt.previousElementSibling;
    if (prev && prev.classList.contains("form-warning") && prev.hasAttribute("data-players-problem")) prev.remove();
    if (json.problem) {
      var warn = el("p", "form-warning", json.problem);
      warn.setAttribute("data-players-problem", "");
      elt.parentNode.insertBefore(warn, elt);
    }
    st.rows = Array.isArray(json.rows) ? json.rows : [];
    st.noGroups = !!json.noGroups;
    st.scales = workScales(shownRows(st));
    st.sections = playerColumns(json, st);
    st.menu = document.getElementById("playerColumnsMenu");
    var noGroups = st.noGroups;
    st.table = new window.Tabulator(elt, {
      data: st.rows, layout: "fitDataStretch", columns: flatColumns(st), movableColumns: true,
      initialSort: [{ column: "dmg", dir: "desc" }], placeholder: "No one matches.", headerVerticalAlign: "bottom",
      persistence: { sort: true, columns: ["width", "visible"] }, persistenceID: PLAYERS_ID,
      persistenceReaderFunc: function (id, type) {
        var v = readLayout(id, type);
        if (v && type === "columns" && noGroups && Array.isArray(v)) {
          v.forEach(function (c) { if (c.field === "group") c.visible = false; });
        }
        return v;
      },
      persistenceWriterFunc: function (id, type, data) {
        if (type === "columns" && noGroups && Array.isArray(data)) {
          var before = readLayout(id, type);
          var was = true;
          (Array.isArray(before) ? before : []).forEach(function (c) { if (c.field === "group") was = c.visible !== false; });
          data = data.map(function (c) { return c.field === "group" ? Object.assign({}, c, { visible: was }) : c; });
        }
        writeLayout(id, type, data);
      },
      groupHeader: groupHeading,
    });
    st.table.on("tableBuilt", function () {
      st.table.setFilter(function (d) { return inScope(st.scope, d); });
      var btn = document.getElementById("playerGroups");
      var any = st.rows.some(function (d) { return d.group; });
      st.grouped = false;
      if (btn && any && !st.noGroups) {
        btn.hidden = false;
        st.grouped = !!load("playerGroups", false);
        var mark = function () {
          btn.setAttribute("aria-pressed", st.grouped ? "true" : "false");
          btn.classList.toggle("active", st.grouped);
        };
        mark();
        btn.onclick = function () {
          st.grouped = !st.grouped;
          store("playerGroups", st.grouped);
          mark();
          applyGroups(st);
        };
      }
      if (st.grouped) applyGroups(st);
    });
    st.table.on("dataFiltered", function () { afterFilter(st); });
    st.table.on("headerContext", function (ev, column) {
      var meta = st.meta[column.getField()];
      if (!meta) return;
      ev.preventDefault();
      headerMenu(st, meta, ev);
    });
    var links = Array.prototype.slice.call(document.querySelectorAll("[data-player-scope]"));
    function markLinks() {
      links.forEach(function (a) {
        var on = a.getAttribute("data-player-scope") === st.scope;
        a.classList.toggle("active", on);
        if (on) a.setAttribute("aria-current", "true"); else a.removeAttribute("aria-current");
      });
    }
    markLinks();
    var onScope = function (ev) {
      var a = ev.target.closest && ev.target.closest("[data-player-scope]");
      if (!a) return;
      ev.preventDefault();
      st.scope = a.getAttribute("data-player-scope");
      markLinks();
      st.table.setFilter(function (d) { return inScope(st.scope, d); });
    };
    document.addEventListener("click", onScope, true);
    var reset = st.menu && st.menu.querySelector("[data-columns-reset]");
    var onReset = function () {
      try {
        Object.keys(window.localStorage).forEach(function (k) {
          if (k.indexOf(LAYOUT_KEY) === 0) window.localStorage.removeItem(k);
        });
      } catch (e) { /* ignored */ }
      st.table.setColumns(flatColumns(st));
      fillChooser(st);
    };
    if (reset) reset.addEventListener("click", onReset);
    var onToggle = function () { if (st.menu.open) fillChooser(st); };
    if (st.menu) st.menu.addEventListener("toggle", onToggle);
    st.stop = function () {
      document.removeEventListener("click", onScope, true);
      if (reset) reset.removeEventListener("click", onReset);
      if (st.menu) st.menu.removeEventListener("toggle", onToggle);
    };
  }

  // Comparison: one column per person, rows grouped by section.
  builders.compare = function (elt) {
    loadInto(elt, { elt: elt }, drawCompare, "Could not load the comparison.");
  };

  function compareCell(cell) {
    var c = cell.getValue() || {};
    var td = cell.getElement();
    td.classList.toggle("is-best", !!c.best);
    td.classList.toggle("is-none", !!c.none || !c.v);
    if (c.title) td.title = c.title;
    var box = el("div");
    if (!c.v) {
      box.textContent = "—";
      return box;
    }
    if (c.r) {
      box.appendChild(document.createTextNode(c.r + " · "));
      box.appendChild(el("span", "compare-total", c.v));
    } else {
      box.textContent = c.v;
    }
    if (c.d) box.appendChild(el("div", "compare-detail", c.d));
    return box;
  }

  function drawCompare(elt, st, json) {
    var people = Array.isArray(json.people) ? json.people : [];
    var sections = Array.isArray(json.sections) ? json.sections : [];
    var rows = (Array.isArray(json.rows) ? json.rows : []).map(function (r) {
      var d = { section: r.section, order: r.order, label: r.label };
      (r.cells || []).forEach(function (c, i) { d["p" + i] = c; });
      return d;
    });
    var columns = [{
      title: "Ability", field: "label", frozen: true, minWidth: 170, headerSortStartingDir: "asc",
      sorter: function (a, b, ra, rb) { return num(ra.getData().order) - num(rb.getData().order); },
      formatter: function (cell) { return el("span", "", cell.getValue()); },
    }];
    people.forEach(function (p, i) {
      columns.push({
        title: "", field: "p" + i, hozAlign: "right", headerHozAlign: "right", minWidth: 130,
        headerSortStartingDir: "desc",
        titleFormatter: function () {
          var box = el("div", "compare-person");
          box.appendChild(el("span", "arch-" + (p.arch || "none"), p.name));
          if (p.class) box.appendChild(el("div", "compare-class", p.class));
          return box;
        },
        sorter: function (a, b, ra, rb, col, dir) {
          var x = ra.getData(), y = rb.getData();
          if (x.section === "Summary" && y.section === "Summary") {
            var o = num(x.order) - num(y.order);
            return dir === "desc" ? -o : o;
          }
          return num(a && a.n) - num(b && b.n);
        },
        formatter: compareCell,
      });
    });
    st.table = new window.Tabulator(elt, {
      data: rows, layout: "fitData", columns: columns, maxHeight: Math.max(200, window.innerHeight - 230),
      groupBy: "section", groupValues: [sections], initialSort: [{ column: "label", dir: "asc" }],
      placeholder: "Nothing to compare.", groupToggleElement: "header",
      groupHeader: function (value, count) { return el("span", "", value + " (" + count + ")"); },
      rowFormatter: function (row) {
        if (row.getData().section === "Summary") row.getElement().classList.add("compare-summary");
      },
    });
  }

  // vantorelAbilityTable lists the abilities under a graph split by ability;
  // called again with the same description it only swaps the rows.
  window.vantorelAbilityTable = function (elt, rows, how) {
    if (!window.Tabulator || !elt) return;
    how = how || {};
    var key = JSON.stringify(how);
    if (elt._vlAbility && elt._vlAbility.key === key) {
      elt._vlAbility.table.replaceData(rows || []);
      return;
    }
    if (elt._vlAbility) {
      try { elt._vlAbility.table.destroy(); } catch (e) { /* already gone */ }
    }
    var columns = [
      { title: "Ability", field: "name", frozen: true, minWidth: 180, sorter: sortText,
        formatter: function (cell) { return el("span", "", cell.getValue()); } },
      numberColumn("Total", "total", how.count ? count : eq2),
      numberColumn("Share", "share", pct),
      numberColumn(how.rate || "Per second", "rate", how.count ? function (v) { return num(v).toFixed(1); } : eq2),
      numberColumn(how.players || "Players hit", "players", count),
    ];
    if (!how.count) columns.push(numberColumn("Hits", "hits", count), numberColumn("Crit %", "crit", pct));
    var table = new window.Tabulator(elt, {
      data: rows || [], layout: "fitData", columns: columns, maxHeight: Math.round(window.innerHeight * 0.6),
      initialSort: [{ column: "total", dir: "desc" }], placeholder: "Nothing to list.",
    });
    elt._vlAbility = { key: key, table: table };
  };

  // ---- Loot: every item looted, grouped by zone run -----------------------------------

  var LOOT_ID = "loot3";
  var HOW_VALUES = { "": "All", Assigned: "Assigned", Lotto: "Lotto", Looted: "Looted", Received: "Received" };
  var lootTip = null;

  // itemSite is the item-database site's origin when the page names a
  // plain http(s) origin, else empty: names then show without links.
  function itemSite(elt) {
    var raw = (elt.getAttribute("data-item-site") || "").trim();
    if (!raw) return "";
    try {
      var u = new URL(raw);
      if ((u.protocol !== "http:" && u.protocol !== "https:") || u.username || u.password || u.search || u.hash ||
        (u.pathname !== "/" && u.pathname !== "")) return "";
      return u.origin;
    } catch (e) {
      return "";
    }
  }
  // signedID writes an item number as the game's links do.
  function signedID(n) {
    var v = num(n);
    return v > 2147483647 ? v - 4294967296 : v;
  }
  // night is the start of a row's run, or the local midnight of its day.
  function night(d) {
    if (d.run) return num(d.run);
    var day = new Date(num(d.t) * 1000);
    day.setHours(0, 0, 0, 0);
    return day.getTime() / 1000;
  }
  function lootDay(unix) {
    return new Date(num(unix) * 1000).toLocaleDateString("en-US",
      { weekday: "short", month: "short", day: "numeric", year: "numeric" });
  }
  function itemsWord(n) { return n + (n === 1 ? " item" : " items"); }

  // lootSorter keeps the nights together, newest first, and the zones of
  // a night in a fixed order whichever way the column sorts; only inside
  // them does the column's own order apply, ties newest first.
  function lootSorter(own) {
    return function (a, b, aRow, bRow, column, dir) {
      var x = aRow.getData(), y = bRow.getData();
      var flip = dir === "desc" ? -1 : 1;
      var n = night(y) - night(x);
      if (n !== 0) return n * flip;
      var z = sortText(y.zone, x.zone);
      if (z !== 0) return z * flip;
      var c = own(a, b, x, y);
      if (c !== 0) return c;
      return (num(y.t) - num(x.t)) * flip;
    };
  }
  function tierOrder(a, b, x, y) { return num(x.rank) - num(y.rank) || sortText(x.tier, y.tier); }
  function pointsOrder(a, b) {
    var p = a === undefined || a === null || a === "" ? -Infinity : num(String(a).replace(",", "."));
    var q = b === undefined || b === null || b === "" ? -Infinity : num(String(b).replace(",", "."));
    return p === q ? 0 : p < q ? -1 : 1;
  }

  function tooltipImage() {
    if (!lootTip || !lootTip.isConnected) {
      lootTip = el("img", "item-tooltip");
      lootTip.alt = "";
      lootTip.addEventListener("error", function () { lootTip.style.display = "none"; });
      document.body.appendChild(lootTip);
    }
    return lootTip;
  }
  function hideTooltip() { if (lootTip) lootTip.style.display = "none"; }
  function placeTooltip(img, ev) {
    var w = img.complete && img.naturalWidth ? img.naturalWidth : 373;
    var h = img.complete && img.naturalHeight ? img.naturalHeight : 350;
    var x = ev.clientX + 16;
    if (x + w > window.innerWidth) x = ev.clientX - 16 - w;
    x = Math.max(8, Math.min(x, window.innerWidth - w - 8));
    var y = ev.clientY - h / 2;
    y = Math.max(8, Math.min(y, window.innerHeight - h - 8));
    img.style.left = Math.round(x) + "px";
    img.style.top = Math.round(y) + "px";
  }
  document.addEventListener("mouseover", function (ev) {
    var link = ev.target.closest && ev.target.closest("[data-item-tip]");
    if (!link) return;
    var img = tooltipImage();
    var src = link.getAttribute("data-item-tip");
    if (img.getAttribute("src") !== src) img.src = src;
    img.style.display = "block";
    placeTooltip(img, ev);
  });
  document.addEventListener("mousemove", function (ev) {
    if (lootTip && lootTip.style.display === "block" && ev.target.closest && ev.target.closest("[data-item-tip]")) {
      placeTooltip(lootTip, ev);
    }
  });
  document.addEventListener("mouseout", function (ev) {
    var link = ev.target.closest && ev.target.closest("[data-item-tip]");
    if (link && !(ev.relatedTarget && link.contains(ev.relatedTarget))) hideTooltip();
  });
  document.addEventListener("htmx:beforeSwap", hideTooltip);

  // itemLink is an item's or adornment's name: a link to the item site
  // when there is one and the number is known, else a span.
  function itemLink(site, name, census, tc) {
    var cls = "loot-item" + (tc ? " " + tc : "");
    if (!site || !census) return el("span", cls, name);
    var id = signedID(census);
    var a = el("a", cls, name);
    a.href = site + "/items/" + id;
    a.target = "_blank";
    a.rel = "noopener noreferrer";
    a.referrerPolicy = "no-referrer";
    a.setAttribute("data-item-tip", site + "/api/v1/items/" + id + "/tooltip");
    return a;
  }
  function itemCell(site, d) {
    var box = el("div", "loot-item-cell");
    var line = el("div");
    line.appendChild(itemLink(site, d.item, d.census, d.tc));
    if (num(d.qty) > 1) line.appendChild(el("span", "loot-qty", "×" + d.qty));
    if (d.link) {
      var b = el("button", "loot-copy");
      b.type = "button";
      b.title = "Copy this item's link, to paste in EQ2 chat";
      b.setAttribute("aria-label", "Copy the link to " + d.item + ", to paste in EQ2 chat");
      b.setAttribute("data-loot-copy", "");
      var icon = document.getElementById("lootIconCopy");
      if (icon && icon.content) b.appendChild(icon.content.cloneNode(true));
      else b.textContent = "⧉";
      line.appendChild(b);
    }
    box.appendChild(line);
    if (Array.isArray(d.ad) && d.ad.length) {
      var ads = el("div", "loot-adorns", "with ");
      d.ad.forEach(function (a, i) {
        if (i > 0) ads.appendChild(document.createTextNode(", "));
        ads.appendChild(itemLink(site, a.n || "an adornment", a.census, a.tc));
      });
      box.appendChild(ads);
    }
    return box;
  }
  function hinted(hint) {
    return function (cell) {
      var v = cell.getValue();
      if (v === undefined || v === null || v === "") return el("span", "loot-hint", hint);
      return el("span", "", String(v));
    };
  }

  function lootColumns(site) {
    return [
      { title: "Time", field: "t", width: 130, headerSortStartingDir: "desc",
        sorter: lootSorter(function (a, b) { return num(a) - num(b); }),
        formatter: function (cell) { return el("span", "", clock(cell.getValue())); } },
      { title: "Who", field: "who", width: 125, sorter: lootSorter(sortText),
        headerFilter: "input", headerFilterPlaceholder: "Filter",
        formatter: function (cell) { return el("span", "", cell.getValue()); } },
      { title: "Item", field: "item", minWidth: 200, widthGrow: 3, sorter: lootSorter(sortText), variableHeight: true,
        formatter: function (cell) { return itemCell(site, cell.getRow().getData()); } },
      { title: "Tier", field: "tier", width: 155, headerSortStartingDir: "desc", sorter: lootSorter(tierOrder),
        formatter: function (cell) {
          var d = cell.getRow().getData();
          return d.tier ? el("span", d.tc || "", d.tier) : "";
        } },
      { title: "How", field: "how", width: 100, sorter: lootSorter(sortText),
        headerFilter: "list", headerFilterParams: { values: HOW_VALUES }, headerFilterFunc: "=",
        formatter: function (cell) { return el("span", "", cell.getValue()); } },
      { title: "Source", field: "src", minWidth: 150, widthGrow: 2, sorter: lootSorter(sortText),
        headerFilter: "input", headerFilterPlaceholder: "Filter",
        formatter: function (cell) { return el("span", "loot-src", cell.getValue()); } },
      { title: "Points", field: "pts", width: 85, hozAlign: "right", headerHozAlign: "right",
        headerSortStartingDir: "desc", sorter: lootSorter(pointsOrder), editor: "input",
        formatter: hinted("+ points") },
      { title: "Note", field: "note", minWidth: 120, widthGrow: 2, sorter: lootSorter(sortText), editor: "input",
        editorParams: { elementAttributes: { maxlength: "500" } }, formatter: hinted("+ a note") },
    ];
  }

  function lootSearchText(d, q) {
    var parts = [d.item, d.who, d.src, d.zone, d.tier, d.note];
    (d.ad || []).forEach(function (a) { parts.push(a.n); });
    return parts.some(function (p) { return p && String(p).toLowerCase().indexOf(q) >= 0; });
  }

  function lootHeading(value, count, rows) {
    var first = rows[0] || {};
    var box = el("span", "loot-group");
    box.appendChild(el("span", "loot-group-zone", first.zone || "Unknown zone"));
    box.appendChild(el("span", "loot-group-day", lootDay(first.run || first.t) + " · " + itemsWord(count)));
    var discord = el("button", "btn btn-small loot-group-btn", "Copy for Discord");
    discord.type = "button";
    discord.title = "Copy this run's items, for pasting in Discord";
    discord.setAttribute("data-loot-discord", value);
    var sheet = el("button", "btn btn-small loot-group-btn", "Copy for a spreadsheet");
    sheet.type = "button";
    sheet.title = "Copy this run's items, tab-separated, to paste in a spreadsheet";
    sheet.setAttribute("data-loot-sheet", value);
    box.appendChild(discord);
    box.appendChild(sheet);
    return box;
  }

  function discordText(rows) {
    var list = rows.slice().sort(function (a, b) { return num(a.t) - num(b.t); });
    var first = list[0] || {};
    var lines = ["**Loot: " + (first.zone || "Unknown zone") + ", " + lootDay(first.run || first.t) + "**"];
    list.forEach(function (d) {
      var line = clock(d.t) + "  " + d.item + (num(d.qty) > 1 ? " x" + d.qty : "") + " → " + d.who + " (" + d.how + ")";
      if (d.pts !== undefined && d.pts !== null && d.pts !== "") line += " · " + d.pts + " pts";
      if (d.note) line += " · " + d.note;
      lines.push(line);
    });
    return lines.join("\n");
  }
  function copyFailed(e) { toast("Could not copy: " + (e && e.message ? e.message : String(e))); }

  builders.loot = function (elt) {
    loadInto(elt, { elt: elt }, drawLoot, "Could not load the loot.");
  };

  function drawLoot(elt, st, json) {
    var site = itemSite(elt);
    st.rows = Array.isArray(json.rows) ? json.rows : [];
    var search = document.getElementById("lootSearch");
    var counter = document.getElementById("lootCount");
    var query = "";
    var setting = false;
    function showCount(shown) {
      if (!counter) return;
      var total = st.table ? st.table.getDataCount() : st.rows.length;
      counter.textContent = shown === total ? total + " items" : shown + " of " + total + " items";
    }
    st.table = new window.Tabulator(elt, {
      data: st.rows, index: "id", layout: "fitColumns", maxHeight: "calc(100vh - 210px)",
      columns: lootColumns(site), groupBy: "g", groupHeader: lootHeading, groupToggleElement: "header",
      initialSort: [{ column: "tier", dir: "desc" }],
      // Tabulator's key bindings read some typed characters as navigation
      // keys ("(" as arrow down, "&" as arrow up, "!" as page up...), which
      // moved a note being typed to the next row's cell.
      keybindings: false,
      placeholder: "No loot yet. Items show here as people get them, and when a log is imported.",
      persistence: { sort: true, headerFilter: true }, persistenceID: LOOT_ID,
    });
    var table = st.table;
    function applySearch() {
      query = search ? search.value.trim().toLowerCase() : "";
      table.setFilter(function (d) { return !query || lootSearchText(d, query); });
    }
    table.on("tableBuilt", function () {
      applySearch();
      showCount(table.getDataCount("active"));
    });
    table.on("dataFiltered", function (filters, rows) { showCount(rows.length); });
    table.on("dataProcessed", function () { showCount(table.getDataCount("active")); });
    var onSearch = function () { applySearch(); };
    if (search) search.addEventListener("input", onSearch);

    table.on("cellEdited", function (cell) {
      if (setting) return;
      var field = cell.getField();
      var d = cell.getRow().getData();
      var body = new URLSearchParams();
      body.set("id", d.id);
      body.set("points", d.pts === undefined || d.pts === null ? "" : String(d.pts).trim());
      body.set("note", d.note === undefined || d.note === null ? "" : String(d.note));
      fetch("/loot/tag", { method: "POST", body: body, headers: { "HX-Request": "true" } }).then(function (res) {
        if (!res.ok) return res.text().then(function (t) { throw new Error(t.trim() || String(res.status)); });
        return res.json();
      }).then(function (kept) {
        var want = field === "pts" ? (kept.pts === null ? undefined : kept.pts) : kept.note;
        var have = cell.getValue();
        if (have === "" && (want === undefined || want === "")) have = want;
        if (want !== have) {
          setting = true;
          try { cell.setValue(want); } finally { setting = false; }
        }
      }).catch(function (e) {
        setting = true;
        try { cell.restoreOldValue(); } finally { setting = false; }
        toast("Not saved: " + (e && e.message ? e.message : String(e)));
      });
    });

    // Clicks on the run headings' buttons and the copy buttons come before
    // the heading's own fold.
    var onClick = function (ev) {
      var t = ev.target;
      var copy = t.closest && t.closest("[data-loot-copy]");
      var discord = t.closest && t.closest("[data-loot-discord]");
      var sheet = t.closest && t.closest("[data-loot-sheet]");
      if (!copy && !discord && !sheet) return;
      ev.stopPropagation();
      ev.preventDefault();
      if (copy) {
        var rowEl = copy.closest(".tabulator-row");
        var row = rowEl ? table.getRows().filter(function (r) { return r.getElement() === rowEl; })[0] : null;
        if (row) Promise.resolve(copyText(row.getData().link, "Link copied: paste it in EQ2 chat")).catch(copyFailed);
        return;
      }
      if (discord) {
        var g = discord.getAttribute("data-loot-discord");
        var rows = table.getData().filter(function (d) { return d.g === g; });
        var text = discordText(rows);
        var msg = "Copied " + itemsWord(rows.length) + " for Discord";
        if (text.length > 2000) msg += " (too long for one Discord message: paste it in parts)";
        try { Promise.resolve(copyText(text, msg)).catch(copyFailed); } catch (e) { copyFailed(e); }
        return;
      }
      fetch("/loot/csv?sep=tab&g=" + encodeURIComponent(sheet.getAttribute("data-loot-sheet"))).then(function (res) {
        return res.text().then(function (text) {
          if (!res.ok) throw new Error(text.trim() || String(res.status));
          var lines = text.split("\n").filter(function (l) { return l !== ""; }).length - 1;
          return copyText(text, "Copied " + itemsWord(Math.max(0, lines)) + " for a spreadsheet");
        });
      }).catch(copyFailed);
    };
    elt.addEventListener("click", onClick, true);

    var onRefresh = function () {
      if (!elt.isConnected || elt._vl !== st) return;
      fetch(elt.getAttribute("data-src"), { headers: { Accept: "application/json" } }).then(function (res) {
        if (!res.ok) throw new Error(String(res.status));
        return res.json();
      }).then(function (fresh) {
        if (elt._vl !== st) return;
        var area = elt.querySelector(".tabulator-tableholder");
        var top = area ? area.scrollTop : 0;
        st.rows = Array.isArray(fresh.rows) ? fresh.rows : [];
        return table.replaceData(st.rows).then(function () {
          showCount(table.getDataCount("active"));
          if (area) {
            area.scrollTop = top;
            requestAnimationFrame(function () { area.scrollTop = top; });
          }
        });
      }).catch(function () { /* the rows shown stay */ });
    };
    document.body.addEventListener("refreshLoot", onRefresh);
    st.stop = function () {
      document.body.removeEventListener("refreshLoot", onRefresh);
      if (search) search.removeEventListener("input", onSearch);
      elt.removeEventListener("click", onClick, true);
      hideTooltip();
    };
  }

  // ---- Guides: the Triggers page's list, a list guide's table and the pane ------------

  var LEAVE = "Leave it without saving your changes?";
  // A guide tree row's marks: text, or an icon drawn by the shell.
  var GUIDE_ICONS = { t: ["", "Timer", "timer"], s: ["", "Speaks", "speak"], n: ["♪", "Sound"], b: ["▭", "Info bar"] };

  function changedForm(pane) { return pane ? pane.querySelector("form[data-dirty]") : null; }

  // openPane loads an address into a pane and pushes it, asking first when
  // a form there has changes that weren't saved.
  function openPane(url, paneId) {
    var pane = document.getElementById(paneId || "guidePane");
    if (!pane || !window.htmx) {
      location.href = url;
      return;
    }
    if (changedForm(pane) && !window.confirm(LEAVE)) return;
    restorable();
    window.htmx.ajax("GET", url, { source: pane, target: "#" + pane.id, swap: "innerHTML" }).then(function () {
      var to = new URL(url, location.href);
      if (to.pathname + to.search !== here()) history.pushState({ htmx: true }, "", to.pathname + to.search + to.hash);
      selectGuides();
    });
  }
  window.vantorelOpenPane = openPane;

  // The change guard: typing in a form of the pane marks it; a request
  // that would replace the pane from anywhere but the pane itself (whose
  // own requests come from openPane, which has asked) waits for a yes.
  document.addEventListener("input", function (ev) {
    var form = ev.target.closest && ev.target.closest("#guidePane form");
    if (form && !form.hasAttribute("data-nav")) form.setAttribute("data-dirty", "");
  });
  document.addEventListener("htmx:confirm", function (ev) {
    var d = ev.detail || {};
    var pane = document.getElementById("guidePane");
    if (!pane || d.verb !== "get" || d.target !== pane || d.elt === pane || !changedForm(pane)) return;
    ev.preventDefault();
    if (window.confirm(LEAVE)) d.issueRequest(true);
  });

  // A message in the guide pane ("Deleted the trigger …") stays until the
  // player's next action: the reloads the page makes by itself (on a change
  // of zone, combat or class) carry it over.
  document.addEventListener("htmx:beforeSwap", function (ev) {
    var d = ev.detail || {};
    var pane = document.getElementById("guidePane");
    if (!pane || d.target !== pane) return;
    var cause = d.requestConfig && d.requestConfig.triggeringEvent;
    var msg = pane.querySelector(":scope > .guide-message");
    pane.vlKeptMessage = cause && cause.type === "guidesStale" && msg ? msg.textContent : null;
  });
  document.addEventListener("htmx:afterSwap", function (ev) {
    var pane = document.getElementById("guidePane");
    if (!pane || (ev.detail || {}).target !== pane || !pane.vlKeptMessage) return;
    var text = pane.vlKeptMessage;
    pane.vlKeptMessage = null;
    if (pane.querySelector(":scope > .guide-message")) return;
    var p = el("p", "guide-message", text);
    p.setAttribute("role", "status");
    pane.insertBefore(p, pane.firstChild);
  });

  // switchTrigger posts a trigger's switch address: the new state (true
  // for on), or null when it failed, which an alert has told.
  function switchTrigger(url) {
    var fail = function (text) {
      window.alert(text || "Could not switch it.");
      return null;
    };
    return fetch(url, { method: "POST", headers: { "HX-Request": "true" } }).then(function (res) {
      if (!res.ok) return res.text().then(function (t) { return fail((t || "").trim()); }, function () { return fail(); });
      document.body.dispatchEvent(new Event("guidesChanged"));
      return res.headers.get("X-Trigger-Enabled") === "1";
    }, function () { return fail(); });
  }

  function dotButton(on) {
    var b = el("button", "trig-dot" + (on ? " on" : ""));
    b.type = "button";
    b.title = on ? "On: click to turn off" : "Off: click to turn on";
    b.setAttribute("aria-label", b.title);
    return b;
  }

  // The overview's dots: the guide's own page loads again on success.
  document.addEventListener("click", function (ev) {
    var b = ev.target.closest && ev.target.closest("#guidePane .trig-dot[data-toggle-url]");
    if (!b) return;
    ev.preventDefault();
    switchTrigger(b.getAttribute("data-toggle-url")).then(function (on) {
      if (on === null) return;
      document.body.dispatchEvent(new Event("guideToggled"));
    });
  });

  // guideMatches keeps the nodes whose search text holds every word, with
  // all under them, and the parents of deeper matches.
  function guideMatches(nodes, words) {
    if (!words.length) return nodes;
    var out = [];
    (nodes || []).forEach(function (n) {
      var s = n.search || "";
      if (words.every(function (w) { return s.indexOf(w) >= 0; })) {
        out.push(n);
        return;
      }
      var kids = guideMatches(n._children || [], words);
      if (!kids.length) return;
      var copy = Object.assign({}, n);
      copy._children = kids;
      out.push(copy);
    });
    return out;
  }

  // addressNode is the tree id the address names: file, "#" section, "#"
  // trigger as far as given; none without a file or while it asks for new.
  function addressNode() {
    if (location.pathname !== "/triggers") return null;
    var q = new URLSearchParams(location.search);
    if (!q.get("file") || q.has("new")) return null;
    var id = q.get("file");
    if (q.has("section")) {
      id += "#" + q.get("section");
      if (q.has("trigger")) id += "#" + q.get("trigger");
    }
    return { id: id, file: q.get("file"), trigger: q.has("trigger") };
  }

  function selectGuides() {
    document.querySelectorAll('[data-table="guides"]').forEach(function (elt) {
      if (elt._vl && elt._vl.select) elt._vl.select();
    });
  }

  builders.guides = function (elt) {
    var st = { selectedId: null, searching: false, quiet: false };
    elt._vl = st;
    var src = elt.getAttribute("data-src") || "/triggers/guides/data";
    var search = document.getElementById("guideSearch");
    var folds = load("guideFolds", {});
    if (!folds || typeof folds !== "object" || Array.isArray(folds)) folds = {};
    var all = [];
    var table = null;
    elt.textContent = "";
    var holder = el("div", "guide-tree-body");
    elt.appendChild(holder);

    function words() {
      return (search ? search.value : "").toLowerCase().split(/\s+/).filter(function (w) { return w; });
    }
    function scrollArea() { return holder.querySelector(".tabulator-tableholder"); }
    function rows() { return table ? table.getRows("display") : []; }
    function findRow(id) {
      var found = null;
      walk(table ? table.getRows() : [], function (r) { if (!found && r.getData().id === id) found = r; });
      return found;
    }
    function mark(row) {
      st.selectedId = row ? row.getData().id : null;
      rows().forEach(function (r) { r.getElement().classList.toggle("is-selected", r.getData().id === st.selectedId); });
    }
    function current() { return st.selectedId ? findRow(st.selectedId) : null; }
    function quietly(fn) {
      st.quiet = true;
      try { fn(); } finally { st.quiet = false; }
    }
    st.select = function () {
      if (!table) return;
      var a = addressNode();
      var row = null;
      if (a) {
        row = findRow(a.id);
        if (!row && !a.trigger) row = findRow(a.file);
      }
      if (row) {
        quietly(function () {
          for (var p = row.getTreeParent(); p; p = p.getTreeParent()) p.treeExpand();
        });
      }
      mark(row);
      if (row) table.scrollToRow(row, "nearest", false).catch(function () { /* not drawn yet */ });
    };

    function startsOpen(row) {
      if (st.searching) return true;
      var d = row.getData();
      if (Object.prototype.hasOwnProperty.call(folds, d.id)) return folds[d.id] === true;
      return d.kind === "section" || (d.kind === "guide" && !!d.active);
    }
    function remember(row, open) {
      if (st.searching || st.quiet) return;
      folds[row.getData().id] = open;
      var ids = Object.keys(folds);
      if (ids.length > MAX_FOLDS) ids.slice(0, ids.length - MAX_FOLDS).forEach(function (k) { delete folds[k]; });
      store("guideFolds", folds);
    }

    function cell(d) {
      var box = el("span", "guide-cell");
      if (!d._children || !d._children.length) box.appendChild(el("span", "tree-fold-spacer"));
      var name;
      if (d.kind === "guide") {
        var state = d.state === "broken" ? "broken" : d.active ? "on" : "off";
        var dot = el("span", "guide-dot guide-state-" + state);
        dot.title = state === "broken" ? "Doesn’t load: " + (d.why || "")
          : state === "on" ? "Something here applies where you are" : "Not active: " + (d.why || "");
        name = el("span", "guide-name", d.name);
        name.title = d.name + " · " + dot.title;
        box.append(dot, name);
        if (d.lint > 0) {
          var lint = el("span", "badge guide-lint", String(d.lint));
          lint.title = "The lint’s suggestions";
          box.appendChild(lint);
        }
      } else if (d.kind === "section") {
        var sdot = el("span", "guide-dot guide-state-" + (d.state || "notes"));
        sdot.title = d.why || "Notes only";
        name = el("span", "guide-name" + (d.empty ? " dim" : ""), d.name);
        name.title = d.name + (d.empty ? " · no triggers yet" : "") + (d.why ? " · " + d.why : "");
        box.append(sdot, name);
        if (d.tags) box.appendChild(el("span", "guide-tags", d.tags));
      } else {
        box.appendChild(dotButton(!d.off));
        name = el("span", "guide-name" + (d.off ? " dim" : ""), d.name);
        name.title = d.name + (d.off ? " (off)" : "") + (d.tip ? "\n" + d.tip : "");
        box.appendChild(name);
        if (d.tags) box.appendChild(el("span", "guide-tags", d.tags));
        (d.icons || "").split("").forEach(function (c) {
          var icon = GUIDE_ICONS[c];
          if (!icon) return;
          var i = el("span", "guide-icon", icon[0]);
          if (icon[2] && window.vantorelIcon) i.appendChild(window.vantorelIcon(icon[2]));
          i.title = icon[1];
          box.appendChild(i);
        });
      }
      return box;
    }

    function head() {
      var box = el("span", "guide-head-cell");
      box.appendChild(el("span", "guide-head-title", "Guides"));
      var fold = el("button", "btn btn-small btn-ghost", "⊟");
      fold.type = "button";
      fold.title = "Fold every guide";
      fold.setAttribute("data-fold", "0");
      var unfold = el("button", "btn btn-small btn-ghost", "⊞");
      unfold.type = "button";
      unfold.title = "Unfold every guide";
      unfold.setAttribute("data-fold", "1");
      var hide = el("button", "btn btn-small btn-ghost", "«");
      hide.type = "button";
      hide.title = "Hide the guide list";
      hide.setAttribute("data-tree-toggle", "");
      box.append(fold, unfold, hide);
      return box;
    }

    // The empty list's words: its element is kept, so that a search with
    // no hits says so rather than that there are no guides.
    var empty = el("div", "tabulator-placeholder-contents", "No guides yet.");

    function build(data) {
      table = new window.Tabulator(holder, {
        data: data,
        index: "id",
        layout: "fitColumns",
        height: "100%",
        renderVertical: "basic",
        placeholder: empty,
        keybindings: false,
        dataTree: true,
        dataTreeChildField: "_children",
        dataTreeChildIndent: 14,
        dataTreeBranchElement: false,
        dataTreeExpandElement: "<span class='tree-fold'>▸</span>",
        dataTreeCollapseElement: "<span class='tree-fold'>▾</span>",
        dataTreeStartExpanded: startsOpen,
        rowFormatter: function (row) {
          var d = row.getData();
          var e = row.getElement();
          e.classList.toggle("trig-zone-row", d.kind === "guide");
          e.classList.toggle("is-current-zone", d.kind === "guide" && !!d.active);
          e.classList.toggle("is-selected", d.id === st.selectedId);
        },
        columns: [{ title: "Guides", field: "name", headerSort: false, widthGrow: 1,
          titleFormatter: function () { return head(); },
          formatter: function (c) { return cell(c.getRow().getData()); } }],
      });
      st.table = table;
      table.on("dataTreeRowExpanded", function (row) { remember(row, true); });
      table.on("dataTreeRowCollapsed", function (row) { remember(row, false); });
      table.on("rowClick", function (ev, row) {
        var t = ev.target;
        var d = row.getData();
        if (t.closest(".tree-fold, .tabulator-data-tree-control")) return;
        if (t.closest(".trig-dot")) {
          switchTrigger(d.toggle).then(function (on) {
            if (on !== null) document.body.dispatchEvent(new Event("guideToggled"));
          });
          return;
        }
        mark(row);
        if (d.url) openPane(d.url, "guidePane");
        var area = scrollArea();
        if (area) area.focus({ preventScroll: true });
      });
      table.on("tableBuilt", function () {
        var area = scrollArea();
        if (area) area.tabIndex = 0;
        st.select();
      });
    }

    function foldAll(open) {
      (table ? table.getRows() : []).forEach(function (r) {
        if (r.getData().kind !== "guide") return;
        if (open) r.treeExpand();
        else r.treeCollapse();
      });
    }
    elt.addEventListener("click", function (ev) {
      var b = ev.target.closest && ev.target.closest("[data-fold]");
      if (!b) return;
      ev.stopPropagation();
      foldAll(b.getAttribute("data-fold") === "1");
    });

    function show() {
      var ws = words();
      st.searching = ws.length > 0;
      empty.textContent = st.searching ? "Nothing matches the search." : "No guides yet.";
      var data = guideMatches(all, ws);
      if (!table) return build(data);
      var area = scrollArea();
      var top = area ? area.scrollTop : 0;
      table.setData(data).then(function () {
        st.select();
        var a = scrollArea();
        if (a && !st.searching) a.scrollTop = top;
      });
    }

    function fetchData() {
      if (st.abort) st.abort.abort();
      var abort = new AbortController();
      st.abort = abort;
      fetch(src, { headers: { Accept: "application/json" }, signal: abort.signal }).then(function (res) {
        if (!res.ok) throw new Error("status " + res.status);
        return res.json();
      }).then(function (json) {
        if (elt._vl !== st) return;
        st.abort = null;
        all = Array.isArray(json) ? json : [];
        show();
      }).catch(function (e) {
        if (elt._vl !== st || (e && e.name === "AbortError")) return;
        if (table) {
          try { table.destroy(); } catch (err) { /* gone */ }
          table = null;
          st.table = null;
        }
        holder.textContent = "Could not load the guides.";
      });
    }

    // Keys, with the list focused: step, fold, unfold, open.
    elt.addEventListener("keydown", function (ev) {
      if (!table || (ev.target.closest && ev.target.closest(".tabulator-header"))) return;
      var list = rows();
      var cur = current();
      var at = cur ? list.indexOf(cur) : -1;
      var kids = cur ? cur.getTreeChildren() : [];
      if (ev.key === "ArrowDown" || ev.key === "ArrowUp") {
        var next = at < 0 ? list[0] : list[Math.max(0, Math.min(list.length - 1, at + (ev.key === "ArrowDown" ? 1 : -1)))];
        if (!next) return;
        mark(next);
        table.scrollToRow(next, "nearest", false).catch(function () { /* fine */ });
      } else if (ev.key === "ArrowRight" && cur) {
        if (kids && kids.length) cur.treeExpand();
      } else if (ev.key === "ArrowLeft" && cur) {
        if (kids && kids.length && cur.isTreeExpanded()) {
          cur.treeCollapse();
        } else {
          var parent = cur.getTreeParent();
          if (parent) mark(parent);
        }
      } else if (ev.key === "Enter" && cur) {
        if (cur.getData().url) openPane(cur.getData().url, "guidePane");
      } else {
        return;
      }
      ev.preventDefault();
    });

    var onSearch = function () { show(); };
    var onReload = function () {
      if (!document.body.contains(elt)) return st.stop();
      fetchData();
    };
    var onPushed = function () { st.select(); };
    if (search) search.addEventListener("input", onSearch);
    document.body.addEventListener("guidesStale", onReload);
    document.body.addEventListener("guidesChanged", onReload);
    document.body.addEventListener("htmx:pushedIntoHistory", onPushed);
    window.addEventListener("popstate", onPushed);
    st.stop = function () {
      if (search) search.removeEventListener("input", onSearch);
      document.body.removeEventListener("guidesStale", onReload);
      document.body.removeEventListener("guidesChanged", onReload);
      document.body.removeEventListener("htmx:pushedIntoHistory", onPushed);
      window.removeEventListener("popstate", onPushed);
    };
    fetchData();
  };

  // A list guide's trigger table, read from the server's rows.
  builders.trigzone = function (elt) {
    var paneId = elt.getAttribute("data-pane") || "guidePane";
    var data = [];
    elt.querySelectorAll("tbody tr").forEach(function (tr) {
      var c = tr.children;
      if (c.length < 4) return;
      data.push({ on: c[0].textContent.trim() === "1", name: c[1].textContent, does: c[2].textContent,
        id: c[3].textContent, open: tr.getAttribute("data-open"), toggle: tr.getAttribute("data-toggle") });
    });
    var box = el("div", "vl-table trig-zone-tabulator");
    box.setAttribute("data-table", "trigzone");
    box.setAttribute("data-table-ready", "");
    box.setAttribute("data-pane", paneId);
    elt.replaceWith(box);
    var st = {};
    box._vl = st;
    var table = new window.Tabulator(box, {
      data: data,
      index: "id",
      layout: "fitColumns",
      placeholder: "No triggers here yet.",
      columns: [
        { title: "On", field: "on", width: 56, hozAlign: "center",
          sorter: function (a, b) { return (a ? 1 : 0) - (b ? 1 : 0); }, headerSortStartingDir: "desc",
          formatter: function (c) { return dotButton(!!c.getValue()); } },
        { title: "Trigger", field: "name", widthGrow: 1, formatter: "plaintext" },
        { title: "Does", field: "does", widthGrow: 3, formatter: "plaintext", cssClass: "dim" },
      ],
    });
    st.table = table;
    table.on("rowClick", function (ev, row) {
      var d = row.getData();
      if (ev.target.closest(".trig-dot")) {
        switchTrigger(d.toggle).then(function (on) {
          if (on !== null) row.update({ on: on });
        });
        return;
      }
      if (d.open) openPane(d.open, paneId);
    });
  };

  // The bar over a guide text box: which "###" trigger the cursor is in.
  function cursorBar(box) {
    var wrap = box.closest(".guide-textbox");
    var bar = wrap && wrap.querySelector("[data-guide-cursor]");
    var gb = window.vantorelGuideBox;
    if (!bar || !gb) return;
    var line = gb.cursorLine(box);
    var above = gb.headings(box.value).filter(function (h) { return h.line <= line; });
    if (!above.length) {
      bar.hidden = true;
      return;
    }
    var k = above.length - 1;
    bar.textContent = "";
    bar.append("In ", el("strong", "", "### " + above[k].name), " · ");
    if (gb.saved(box)) {
      var open = el("button", "link-button", "Open it in the builder");
      open.type = "button";
      open.setAttribute("data-open-trigger", String(k));
      bar.appendChild(open);
    } else {
      bar.appendChild(el("span", "dim", "save first to open it in the builder"));
    }
    bar.hidden = false;
  }
  ["keyup", "click", "input", "focusin", "vl:guideCursor"].forEach(function (type) {
    document.addEventListener(type, function (ev) {
      var box = ev.target;
      if (box && box.matches && box.matches("textarea.guide-text[data-cursor-bar]")) cursorBar(box);
    });
  });
  document.addEventListener("click", function (ev) {
    var b = ev.target.closest && ev.target.closest("[data-guide-cursor] [data-open-trigger]");
    if (!b) return;
    var bar = b.closest("[data-guide-cursor]");
    openPane(bar.getAttribute("data-base") + "&trigger=" + b.getAttribute("data-open-trigger"), "guidePane");
  });

  // Copy buttons: the value, or else the text, of what the selector names.
  document.addEventListener("click", function (ev) {
    var b = ev.target.closest && ev.target.closest("[data-copy-target]");
    if (!b || !navigator.clipboard) return;
    var from = document.querySelector(b.getAttribute("data-copy-target"));
    if (!from) return;
    var text = typeof from.value === "string" ? from.value : from.textContent;
    navigator.clipboard.writeText(text).then(function () {
      if (b._vlCopied) clearTimeout(b._vlCopied);
      else b._vlText = b.textContent;
      b.textContent = "Copied";
      b._vlCopied = setTimeout(function () {
        b.textContent = b._vlText;
        b._vlCopied = null;
      }, 1500);
    }, function () { /* the clipboard said no: nothing changes */ });
  });

  // ---- Start, htmx swaps and history ------------------------------------------------

  if (window.htmx) window.htmx.config.historyCacheSize = 0;

  function setupAll(root) {
    init(root);
    setupSplits(root);
    markSelection();
  }

  document.addEventListener("htmx:historyCacheMiss", function () { teardown(document); });
  document.addEventListener("htmx:historyCacheMissLoad", function () {
    setTimeout(function () { setupAll(document); }, 0);
  });
  document.addEventListener("htmx:beforeSwap", function (ev) {
    var target = ev.detail && ev.detail.target;
    if (target) teardown(target);
  });
  document.addEventListener("htmx:historyRestore", function () { init(document); });
  document.addEventListener("htmx:afterSettle", function (ev) {
    var target = (ev.detail && ev.detail.target) || document;
    init(target);
    setupSplits(document);
    markSelection();
  });
  window.addEventListener("popstate", function () { setTimeout(markSelection, 50); });

  forget("density");
  setupAll(document);
})();
