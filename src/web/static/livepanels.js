// The Live page's panels: draws the set that shows, keeps it current from
// the socket's messages, edits the two sets and each panel's settings, and
// copies a finished fight's parse or a panel's picture. The state lives as
// long as the tab's document: messages update it on every page, and it
// draws only while the page holds the panel container.
(function () {
  "use strict";

  var MC = window.VantorelMeterCard;
  var esc = MC.esc;

  var HEADS = {
    timers: { icon: "", svg: "timer", label: "Timers", accent: "accent-cyan" },
    table: { icon: "▦", label: "Meter table", accent: "accent-blue" },
    infobar: { icon: "▭", label: "Info bar", accent: "accent-purple" },
    card: { icon: "✦", label: "", accent: "accent-gold" },
    guide: { icon: "✎", label: "Zone guide", accent: "accent-green" },
    story: { icon: "¶", label: "Story", accent: "accent-orange" },
  };
  var METER_PARTS = ["dps", "hps", "taken", "cures"];

  var S = {
    meters: [],
    sets: { fight: [], zone: [] },
    which: "fight",
    swap: false,
    missed: false,
    editing: false,
    gearOpen: -1,
    view: null,
    viewAt: 0,
    timers: [],
    timersAt: 0,
    zone: null,
    zoneSeq: 0,
    folds: {},
    story: null,
    stories: 0,
    bars: [],
    fightAt: 0,
    fightStart: "",
    clicked: {},  // panel index -> the meter shown by a click on its title
  };
  var fastTimer = null;
  var slowTimer = null;

  function byId(id) { return document.getElementById(id); }
  function box() { return byId("livePanels"); }
  function now() { return performance.now(); }
  function make(tag, cls, text) {
    var el = document.createElement(tag);
    if (cls) el.className = cls;
    if (text != null) el.textContent = text;
    return el;
  }
  function button(text, action, title) {
    var b = make("button", "btn btn-small", text);
    b.type = "button";
    b.dataset.liveAction = action;
    if (title) b.title = title;
    return b;
  }
  function color(name) { return window.vantorelColor ? window.vantorelColor(name) : ""; }

  function getJSON(url) {
    return fetch(url).then(function (res) {
      if (!res.ok) throw new Error(res.status);
      return res.json();
    });
  }

  // ---- The panels' nature -----------------------------------------------------

  function panels() { return S.sets[S.which] || []; }
  function isMeter(p) { return p.kind === "hud" && p.mode !== "timers"; }
  function modeOf(p, i) { return S.clicked[i] || p.mode || "dps"; }
  function active() { return !!(S.view && S.view.active); }
  function ended() { return !!(S.view && S.view.title && !S.view.active); }

  function head(p, i) {
    if (isMeter(p)) {
      var m = MC.meter(S.meters, modeOf(p, i));
      return { icon: m.icon, label: m.label, accent: m.accent };
    }
    if (p.kind === "hud") return HEADS.timers;
    if (p.kind === "infobar" && p.card) return { icon: HEADS.card.icon, label: p.card, accent: HEADS.card.accent };
    return HEADS[p.kind] || { icon: "", label: p.kind, accent: "" };
  }

  function sinceView() { return S.viewAt ? now() - S.viewAt : 0; }
  function hasCurses() { return !!(S.view && S.view.curses && S.view.curses.length); }

  // ---- Start ----------------------------------------------------------------------

  function start() {
    var el = box();
    if (!el) {
      leave();
      return;
    }
    if (el.dataset.ready) return;
    el.dataset.ready = "1";
    try {
      var m = JSON.parse((byId("liveMeters") || {}).textContent || "[]");
      S.meters = Array.isArray(m) ? m : [];
    } catch (e) {
      S.meters = [];
    }
    S.swap = el.dataset.swap === "true";
    S.which = "fight";
    S.editing = false;
    S.gearOpen = -1;
    var soft = function (p) { return p.then(function (v) { return v; }, function () { return null; }); };
    Promise.all([
      getJSON("/api/live/panels").then(function (v) { return v; }, function () { return undefined; }),
      soft(getJSON("/api/live/panels?set=zone")),
      soft(getJSON("/api/live/view")),
      soft(getJSON("/api/timers")),
      soft(getJSON("/api/live/zone")),
      soft(getJSON("/api/live/story")),
    ]).then(function (r) {
      if (!Array.isArray(r[0]) || box() !== el) return;
      S.sets.fight = r[0];
      S.sets.zone = Array.isArray(r[1]) ? r[1] : [];
      if (r[2]) takeView(r[2], true);
      S.timers = Array.isArray(r[3]) ? r[3] : [];
      S.timersAt = now();
      if (r[4]) {
        S.zone = r[4];
        S.zoneSeq++;
      }
      if (r[5]) takeStory(r[5]);
      follow();
      build();
      clocks();
    });
  }

  function leave() {
    document.body.classList.remove("live-has-timers");
    clearInterval(fastTimer);
    clearInterval(slowTimer);
    fastTimer = slowTimer = null;
  }

  function clocks() {
    if (!fastTimer) {
      fastTimer = setInterval(function () {
        if (!box()) return leave();
        if (S.timers.length || hasCurses()) drawWhere(function (p) { return p.kind === "hud" && (p.mode === "timers" || p.mode === "curses"); }, true);
      }, 100);
    }
    if (!slowTimer) {
      slowTimer = setInterval(function () {
        if (!box()) return leave();
        if (active()) drawFight();
        if (S.bars.length) drawWhere(function (p) { return p.kind === "infobar"; });
      }, 1000);
    }
  }

  // follow switches sets by itself: Fight while a fight runs, else Zone.
  function follow() {
    if (!S.swap) return;
    if (S.editing) {
      S.missed = true;
      return;
    }
    S.missed = false;
    S.which = active() ? "fight" : "zone";
  }

  // ---- Building ------------------------------------------------------------------

  function build() {
    var el = box();
    if (!el) return;
    el.textContent = "";
    var list = panels();
    list.forEach(function (p, i) { el.appendChild(section(p, i, list.length)); });
    document.querySelectorAll("[data-live-set]").forEach(function (b) {
      b.setAttribute("aria-pressed", String(b.dataset.liveSet === S.which));
    });
    var swap = byId("liveSwap");
    if (swap) swap.checked = S.swap;
    var bar = byId("liveEditBar");
    if (bar) bar.hidden = !S.editing;
    var edit = byId("livePanelsEdit");
    if (edit) {
      edit.textContent = S.editing ? "Done" : "Edit panels";
      edit.setAttribute("aria-pressed", String(S.editing));
    }
    if (list.some(function (p) { return p.kind === "table"; }) && window.vantorelRenderMeter) window.vantorelRenderMeter();
    drawFight();
    drawAll();
  }

  function section(p, i, count) {
    var kind = p.kind;
    var cls = "lpanel lpanel-" + kind + (kind === "hud" ? " lpanel-mode-" + String(p.mode || "dps").replace(/\+/g, "") : "");
    var sec = make("section", cls);
    sec.dataset.index = i;
    var h = head(p, i);
    var top = make("header", "lpanel-head");
    if (h.accent) sec.style.setProperty("--lpanel-accent", "var(--" + h.accent + ", var(--accent-gold))");
    var mark = top.appendChild(make("span", "lpanel-icon", h.icon));
    if (h.svg && window.vantorelIcon) mark.appendChild(window.vantorelIcon(h.svg));
    if (isMeter(p)) {
      var t = make("span", "lpanel-title");
      t.innerHTML = MC.titleHTML(S.meters, modeOf(p, i));
      top.appendChild(t);
    } else {
      top.appendChild(make("span", "lpanel-title", h.label));
    }
    top.appendChild(make("span", "lpanel-total"));
    var copy = make("span", "lpanel-copy");
    top.appendChild(copy);
    var tools = make("span", "lpanel-tools");
    top.appendChild(tools);
    if (kind === "table") {
      var cols = byId("liveColumnsTpl");
      if (cols) tools.appendChild(cols.content.cloneNode(true));
    }
    if (S.editing) {
      var left = button("←", "left", "Move earlier");
      left.disabled = i === 0;
      var right = button("→", "right", "Move later");
      right.disabled = i === count - 1;
      tools.appendChild(left);
      tools.appendChild(right);
      tools.appendChild(button("✕", "remove", "Take this panel out"));
      tools.appendChild(gear(p, i));
    }
    sec.appendChild(top);
    var body = make("div", "lpanel-body");
    if (kind === "table") {
      var tpl = byId("liveTableTpl");
      if (tpl) body.appendChild(tpl.content.cloneNode(true));
    }
    sec.appendChild(body);
    return sec;
  }

  // ---- The settings popover -------------------------------------------------------

  function row(label, control) {
    var r = make("label", "lpanel-set-row");
    r.appendChild(make("span", "lpanel-set-label", label));
    r.appendChild(control);
    return r;
  }
  function choice(setting, options, value) {
    var sel = make("select");
    sel.dataset.setting = setting;
    options.forEach(function (o) {
      var opt = make("option", "", o[1]);
      opt.value = String(o[0]);
      if (String(o[0]) === String(value)) opt.selected = true;
      sel.appendChild(opt);
    });
    return sel;
  }
  function textBox(setting, value, max, placeholder) {
    var t = make("input");
    t.type = "text";
    t.maxLength = max;
    t.placeholder = placeholder;
    t.value = value || "";
    t.dataset.setting = setting;
    return t;
  }
  function tick(setting, checked, label) {
    var l = make("label", "lpanel-set-tick");
    var c = make("input");
    c.type = "checkbox";
    c.checked = !!checked;
    c.dataset.setting = setting;
    l.appendChild(c);
    l.appendChild(document.createTextNode(" " + label));
    return l;
  }

  function gear(p, i) {
    var d = make("details", "popover popover-end lpanel-gear");
    d.open = S.gearOpen === i;
    var sum = make("summary", "btn btn-small", "⚙");
    sum.title = "Panel settings";
    d.appendChild(sum);
    var body = make("div", "popover-body lpanel-settings");
    if (p.kind === "hud") {
      var modes = S.meters.map(function (m) { return [m.id, m.label]; }).concat([["timers", "Timers"]]);
      body.appendChild(row("Shows", choice("mode", modes, p.mode || "dps")));
      if (p.mode !== "timers" && p.mode !== "curses") {
        body.appendChild(row("Rows", choice("top", [[0, "Everyone"], [5, "Top 5 + you"], [10, "Top 10 + you"], [20, "Top 20 + you"]], p.top || 0)));
      }
    }
    if (p.kind === "infobar") {
      body.appendChild(row("Card", textBox("card", p.card, 40, "none: the info bar's")));
      body.appendChild(row("Keep", choice("keep", [[3, "3 messages"], [5, "5 messages"], [10, "10 messages"]], p.keep || 5)));
      body.appendChild(row("For", choice("keep_for", [["1m", "1 minute"], ["5m", "5 minutes"], ["fight", "Until the next fight"]], p.keep_for || "1m")));
    }
    if (p.kind === "story") {
      body.appendChild(row("Filter", textBox("words", p.words, 80, "Words in the line")));
      body.appendChild(tick("hide_mobs", p.hide_mobs, "Hide mobs joining and dying"));
      body.appendChild(tick("hide_abilities", p.hide_abilities, "Hide the mobs’ abilities"));
    }
    if (p.kind === "hud" && (p.mode === "timers" || p.mode === "curses")) {
      body.appendChild(tick("in_combat", !p.out_of_combat, "Show only in combat"));
    }
    if (p.kind === "infobar" || (p.kind === "hud" && p.mode === "timers")) {
      body.appendChild(tick("hide_empty", !p.show_empty, "Hide when empty"));
    }
    if (!body.children.length) body.appendChild(make("p", "lpanel-set-none", "Nothing to set for this panel."));
    d.appendChild(body);
    d.addEventListener("toggle", function () {
      if (d.open) S.gearOpen = i;
      else if (S.gearOpen === i) S.gearOpen = -1;
    });
    return d;
  }

  function applySetting(p, i, el) {
    var k = el.dataset.setting;
    var v = el.type === "checkbox" ? el.checked : String(el.value).trim();
    switch (k) {
      case "mode":
        p.mode = v;
        delete S.clicked[i];
        break;
      case "top": p.top = Number(v) || 0; break;
      case "keep": p.keep = Number(v) || 0; break;
      case "keep_for": p.keep_for = v; break;
      case "card": p.card = v; break;
      case "words": p.words = v; break;
      case "hide_mobs": p.hide_mobs = v; break;
      case "hide_abilities": p.hide_abilities = v; break;
      case "in_combat": p.out_of_combat = !v; break;
      case "hide_empty": p.show_empty = !v; break;
    }
  }

  // save stores the set that shows; the answer replaces it.
  function save() {
    var which = S.which;
    build();
    fetch("/api/live/panels" + (which === "zone" ? "?set=zone" : ""), {
      method: "PUT",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(S.sets[which]),
    }).then(function (res) {
      if (!res.ok) throw new Error(res.status);
      return res.json();
    }).then(function (list) {
      if (!Array.isArray(list)) return;
      S.sets[which] = list;
      if (S.which === which) build();
    }).catch(function () {});
  }

  // ---- Drawing ---------------------------------------------------------------------

  function sections() { return box() ? box().querySelectorAll(":scope > section.lpanel") : []; }

  function drawAll() { drawWhere(function () { return true; }); }

  function drawWhere(test, countdownOnly) {
    var list = panels();
    Array.prototype.forEach.call(sections(), function (sec) {
      var i = Number(sec.dataset.index);
      var p = list[i];
      if (!p || !test(p, i)) return;
      if (countdownOnly && p.mode === "curses" && !hasCurses()) return;
      var has = drawPanel(sec, p, i);
      sec.classList.toggle("lpanel-idle", !has);
      sec.hidden = !has && !S.editing;
    });
    timersShown();
  }

  // timersShown hides the shell's floating timer cards while a timers panel
  // shows them, and only then: a timer started between pulls, when the
  // panel waits for combat, still shows as a card.
  function timersShown() {
    var list = panels();
    var shown = Array.prototype.some.call(sections(), function (sec) {
      var p = list[Number(sec.dataset.index)];
      return !!p && p.kind === "hud" && p.mode === "timers" && !sec.hidden;
    });
    document.body.classList.toggle("live-has-timers", shown);
  }

  function drawPanel(sec, p, i) {
    var body = sec.querySelector(".lpanel-body");
    var total = sec.querySelector(".lpanel-total");
    if (p.kind === "hud") {
      var mode = modeOf(p, i);
      if (p.mode === "timers") {
        drawTimers(body);
        total.textContent = S.timers.length ? String(S.timers.length) : "";
        return (S.timers.length > 0 || !!p.show_empty) && (active() || !!p.out_of_combat);
      }
      total.textContent = MC.draw(body, S.meters, S.view, mode, p.top || 0, sinceView());
      if (mode !== "curses") drawCopy(sec, p, i);
      if (mode === "curses") return S.clicked[i] === "curses" || active() || !!p.out_of_combat;
      return true;
    }
    if (p.kind === "table") {
      drawCopy(sec, p, i);
      return true;
    }
    if (p.kind === "infobar") return drawBars(body, p);
    if (p.kind === "guide") {
      drawZone(body, total);
      return true;
    }
    if (p.kind === "story") {
      drawStory(body, total, p);
      return true;
    }
    return false;
  }

  // The fight line above the panels.
  function drawFight() {
    var state = byId("liveState");
    var title = byId("liveTitle");
    var meta = byId("liveMeta");
    var open = byId("liveOpen");
    if (!state || !title) return;
    var v = S.view;
    var fight = byId("liveFight");
    if (!v || !v.title) {
      state.textContent = "Waiting";
      title.textContent = "Waiting for combat…";
      if (meta) meta.textContent = "";
      if (open) open.hidden = true;
      if (fight) fight.classList.remove("is-live", "is-over");
      return;
    }
    state.textContent = v.active ? "In combat" : "Last fight";
    if (fight) {
      fight.classList.toggle("is-live", !!v.active);
      fight.classList.toggle("is-over", !v.active);
    }
    title.textContent = v.title;
    var secs = (Number(v.durationSec) || 0) + (v.active ? sinceView() / 1000 : 0);
    if (meta) meta.textContent = [v.zone, clock(secs)].filter(Boolean).join(" · ");
    if (open) {
      if (v.url) {
        open.textContent = v.active ? "Open live fight" : "Open in Encounters";
        if (open.getAttribute("href") !== v.url) {
          open.setAttribute("href", v.url);
          open.setAttribute("hx-get", v.url);
          if (window.htmx) window.htmx.process(open);
        }
        open.hidden = false;
      } else {
        open.hidden = true;
      }
    }
  }

  // clock gives whole seconds as m:ss, or h:mm:ss from an hour.
  function clock(secs) {
    var s = Math.max(0, Math.floor(secs));
    var h = Math.floor(s / 3600);
    var m = Math.floor((s % 3600) / 60);
    var ss = String(s % 60).padStart(2, "0");
    return h > 0 ? h + ":" + String(m).padStart(2, "0") + ":" + ss : m + ":" + ss;
  }

  // ---- Timers ----------------------------------------------------------------------

  function drawTimers(body) {
    var since = now() - S.timersAt;
    var list = S.timers.map(function (t) { return { t: t, left: (Number(t.leftMs) || 0) - since }; });
    if (!list.length) {
      body.innerHTML = '<p class="mc-empty">Timers show here while they run.</p>';
      return;
    }
    list.sort(function (a, b) { return a.left - b.left; });
    body.innerHTML = '<ol class="mc-list lt-list">' + list.map(function (it) {
      var t = it.t;
      var c = t.color ? esc(t.color) : "";
      if (t.static) {
        return '<li class="lt-row lt-static" style="border-left-color:' + c + '"><span class="mc-name">' + esc(t.label) + "</span></li>";
      }
      var done = it.left <= 0;
      var warn = !done && t.warnMs > 0 && it.left <= t.warnMs;
      var fill = t.totalMs > 0 ? Math.max(0, it.left / t.totalMs) * 100 : 0;
      var value = done ? "0" : it.left < 10000 ? (it.left / 1000).toFixed(1) + "s" : Math.ceil(it.left / 1000) + "s";
      return '<li class="lt-row' + (warn ? " lt-warn" : "") + (done ? " lt-done" : "") + '">' +
        (fill > 0 ? '<span class="mc-fill lt-fill" style="width:' + Math.min(100, fill).toFixed(1) + "%" + (warn || !c ? "" : ";background:" + c) + '"></span>' : "") +
        '<span class="mc-name">' + esc(t.label) + "</span>" +
        '<span class="mc-value">' + value + "</span>" +
        '<button type="button" class="lt-dismiss" data-timer-key="' + esc(t.key) + '" aria-label="Dismiss ' + esc(t.label) + '">✕</button></li>';
    }).join("") + "</ol>";
  }

  // ---- Info-bar messages -----------------------------------------------------------

  function barGroups(p) {
    var key = String(p.card || "").trim().toLowerCase();
    var t = Date.now();
    var span = p.keep_for === "5m" ? 300000 : 60000;
    var groups = [];
    var byKey = {};
    S.bars.forEach(function (b) {
      if (b.card !== key) return;
      var within = p.keep_for === "fight" ? b.at >= S.fightAt - 3000 : t - b.at < span || t < b.until;
      if (!within) return;
      var k = b.text + "\n" + b.color + "\n" + b.background;
      if (byKey[k]) {
        byKey[k].count++;
        return;
      }
      byKey[k] = { bar: b, count: 1 };
      groups.push(byKey[k]);
    });
    return groups.slice(0, p.keep > 0 ? p.keep : 5);
  }

  function age(ms) {
    var s = Math.max(0, Math.floor(ms / 1000));
    return s < 60 ? s + "s ago" : Math.floor(s / 60) + "m ago";
  }

  function drawBars(body, p) {
    var groups = barGroups(p);
    if (!groups.length) {
      body.innerHTML = '<p class="mc-empty">' + (p.card
        ? "Messages for the card “" + esc(p.card) + "” show here as they come."
        : "Info bar messages show here as they come.") + "</p>";
      return !!p.show_empty;
    }
    var t = Date.now();
    var html = "";
    var rest = groups;
    var first = groups[0];
    if (t < first.bar.until) {
      rest = groups.slice(1);
      html += '<div class="lb-now" style="color:' + esc(first.bar.color || color("bar-text-default")) +
        ";background:" + esc(first.bar.background || color("bar-background-default")) + '">' +
        '<span class="lb-text">' + esc(first.bar.text) + "</span>" +
        (first.count > 1 ? '<span class="lb-count">×' + first.count + "</span>" : "") + "</div>";
    }
    if (rest.length) {
      html += '<ol class="lb-list">' + rest.map(function (g) {
        return '<li class="lb-row"><span class="lb-text"' + (g.bar.color ? ' style="color:' + esc(g.bar.color) + '"' : "") + ">" +
          esc(g.bar.text) + "</span>" + (g.count > 1 ? '<span class="lb-count">×' + g.count + "</span>" : "") +
          '<span class="lb-age">' + age(t - g.bar.at) + "</span></li>";
      }).join("") + "</ol>";
    }
    body.innerHTML = html;
    return true;
  }

  // ---- Zone card -------------------------------------------------------------------

  function foldKey(g, s) { return [g.file, s.name, s.tags || ""].join("\n"); }

  function pageLink(href, text, cls) {
    return '<a class="' + (cls || "") + '" href="' + esc(href) + '" hx-get="' + esc(href) + '" hx-target="#page" hx-push-url="true">' + esc(text) + "</a>";
  }

  function drawZone(body, total) {
    var z = S.zone;
    total.textContent = z && z.zone ? z.zone : "";
    if (body.dataset.zoneSeq === String(S.zoneSeq)) return;
    body.dataset.zoneSeq = String(S.zoneSeq);
    if (!z || !z.zone) {
      body.innerHTML = '<p class="mc-empty">The zone isn’t known yet. The guide shows once the log says where you are.</p>';
      return;
    }
    var guides = z.guides || [];
    if (!guides.length) {
      body.innerHTML = '<p class="mc-empty">No guide for this zone yet. One starts by itself after a fight with a named mob here, or write one in the ' +
        pageLink(z.editor || "/editor", "guide editor") + ".</p>";
    } else {
      body.innerHTML = guides.map(function (g) {
        return '<div class="lz-guide"><div class="lz-head"><strong>' + esc(g.title) + "</strong> " +
          '<a class="btn btn-small" href="' + esc(g.url) + '" hx-get="' + esc(g.url) + '" hx-target="#page" hx-push-url="true" title="Open ' + esc(g.file) + ' in the guide editor">Edit</a></div>' +
          (g.notes ? '<div class="lz-notes">' + g.notes + "</div>" : "") +
          (g.sections || []).map(function (s) {
            var k = foldKey(g, s);
            var open = k in S.folds ? S.folds[k] : !s.dead;
            return '<details class="lz-section"' + (open ? " open" : "") + ' data-fold="' + esc(k) + '"><summary>' +
              esc(s.name) +
              (s.tags ? ' <span class="lz-tags">' + esc(s.tags) + "</span>" : "") +
              (s.dead ? ' <span class="badge">Dead</span>' : "") +
              // A word, not an arrow: the fold's own arrow stands before the name.
              (s.last ? ' <span class="badge lz-last" title="The latest pull was on this boss">Latest</span>' : "") +
              (s.pulls || []).map(function (pl) {
                var word = { kill: "Kill", wipe: "Wipe", reset: "Reset" }[pl.outcome] || "Fight";
                var text = word + " " + clock(pl.seconds);
                return " " + (pl.url ? pageLink(pl.url, text, "lz-pull lz-" + esc(pl.outcome)) : '<span class="lz-pull">' + esc(text) + "</span>");
              }).join("") + "</summary>" +
              '<div class="lz-notes">' + (s.notes || '<p class="mc-empty">No notes yet.</p>') + "</div></details>";
          }).join("") + "</div>";
      }).join("");
    }
    body.querySelectorAll(".lz-notes a").forEach(function (a) {
      a.target = "_blank";
      a.rel = "noopener noreferrer";
    });
    body.querySelectorAll("details.lz-section").forEach(function (d) {
      d.addEventListener("toggle", function () { S.folds[d.dataset.fold] = d.open; });
    });
    if (window.htmx) window.htmx.process(body);
  }

  // ---- Story card ------------------------------------------------------------------

  function storyHidden(p) {
    var h = [];
    if (p.hide_mobs) h.push("joins", "killed");
    if (p.hide_abilities) h.push("ability");
    return h;
  }

  function filterStory(list, p, from) {
    if (!window.vantorelStoryFilter) return;
    var items = Array.prototype.slice.call(list.children, from || 0);
    window.vantorelStoryFilter(items, p.words || "", storyHidden(p));
  }

  function drawStory(body, total, p) {
    total.textContent = p.words || p.hide_mobs || p.hide_abilities ? "Filtered" : "";
    var st = S.story;
    var list = body.querySelector(".ls-list");
    if (!list || body.dataset.story !== String(S.stories)) {
      body.dataset.story = String(S.stories);
      body.innerHTML = "";
      if (st) {
        var h = make("div", "ls-head");
        h.innerHTML = (st.outcome || "") + " " + (st.url ? pageLink(st.url, st.active ? "The story so far" : "The whole story", "ls-link") : "");
        body.appendChild(h);
      }
      list = make("ol", "ls-list story-lines");
      body.appendChild(list);
      body.appendChild(make("p", "mc-empty ls-empty", "The fight’s story shows here as it happens: what the mobs say and do, warnings, adds and deaths."));
      if (window.htmx) window.htmx.process(body);
    }
    var lines = (st && st.lines) || [];
    var had = list.children.length;
    var near = had === 0 || list.scrollHeight - list.scrollTop - list.clientHeight <= 30;
    if (lines.length > had) {
      var tmp = document.createElement("template");
      tmp.innerHTML = lines.slice(had).join("");
      list.appendChild(tmp.content);
      filterStory(list, p, had);
      if (near) list.scrollTop = list.scrollHeight;
    }
    var empty = body.querySelector(".ls-empty");
    if (empty) empty.hidden = lines.length > 0;
  }

  function takeStory(st) {
    if (!st) return;
    if (st.add) {
      if (S.story && S.story.fight === st.fight) {
        S.story.lines = (S.story.lines || []).concat(st.lines || []);
        return true;
      }
      soft(getJSON("/api/live/story")).then(function (whole) {
        if (whole) {
          takeStory(whole);
          if (box()) drawWhere(function (p) { return p.kind === "story"; });
        }
      });
      return false;
    }
    S.story = { fight: st.fight, active: st.active, url: st.url, outcome: st.outcome, lines: (st.lines || []).slice() };
    S.stories++;
    return true;
  }

  function soft(p) { return p.then(function (v) { return v; }, function () { return null; }); }

  // ---- Copy tools ------------------------------------------------------------------

  function drawCopy(sec, p, i) {
    var copy = sec.querySelector(".lpanel-copy");
    var seq = ended() ? String(S.view.seq) : "";
    if (copy.dataset.seq === seq) return;
    copy.dataset.seq = seq;
    copy.textContent = "";
    if (!seq) return;
    var heal = p.kind === "hud" && modeOf(p, i) === "hps";
    var main = button("Copy parse", heal ? "copy-heal" : "copy-chat");
    copy.appendChild(main);
    var menu = make("details", "popover popover-end lpanel-copymenu");
    var sum = make("summary", "btn btn-small", "▾");
    sum.title = "More ways to copy";
    menu.appendChild(sum);
    var list = make("div", "popover-body lpanel-copylist");
    list.appendChild(button("For EQ2 chat", "copy-chat"));
    list.appendChild(button("Discord format, damage", "copy-dps"));
    list.appendChild(button("Discord format, healing", "copy-heal"));
    list.appendChild(button("Copy image", "copy-image"));
    menu.appendChild(list);
    copy.appendChild(menu);
  }

  function copyText(text) {
    if (!text) return;
    if (window.vantorelCopyText) window.vantorelCopyText(text, "Parse copied");
  }

  // picture draws a panel as the copy image shows it: title, the fight's
  // details, then its rows.
  function picture(sec, p, i) {
    var v = S.view;
    var h = head(p, i);
    var lines = [];
    if (p.kind === "table") {
      var ths = sec.querySelectorAll("thead th");
      var headRow = Array.prototype.map.call(ths, function (th) { return th.textContent.replace(/[▴▾]/g, "").trim(); });
      lines.push({ cells: headRow, head: true });
      sec.querySelectorAll("tbody tr").forEach(function (tr) {
        lines.push({ cells: Array.prototype.map.call(tr.cells, function (td) { return td.textContent; }) });
      });
    } else {
      var mode = modeOf(p, i);
      var parts = mode === "dps+hps" ? ["dps", "hps"] : [mode];
      parts.forEach(function (part) {
        var list = (v.lists && (v.lists[part] || v.lists.dps)) || { rows: [] };
        if (parts.length > 1) lines.push({ cells: [MC.meter(S.meters, part).label, list.total], head: true });
        MC.shown(list.rows, p.top || 0, v.you).forEach(function (it) {
          var r = it.row;
          lines.push({ cells: [r.rank + ". " + r.name, r.value, (Number(r.share) || 0).toFixed(1) + "%"], you: !!v.you && r.name === v.you, bar: Number(r.bar) || 0, arch: r.archetype });
        });
      });
    }
    var W = 680;
    var rowH = 22;
    var H = 64 + lines.length * rowH + 12;
    var c = document.createElement("canvas");
    c.width = W * 2;
    c.height = H * 2;
    var g = c.getContext("2d");
    g.scale(2, 2);
    g.fillStyle = "#10141e";
    g.fillRect(0, 0, W, H);
    g.fillStyle = "#e8eef7";
    g.font = "bold 16px sans-serif";
    g.fillText(h.label + " · " + v.title, 12, 24);
    g.font = "12px sans-serif";
    g.fillStyle = "#96a2b6";
    var when = v.start ? new Date(v.start).toLocaleString() : "";
    g.fillText([v.zone, when, clock(v.durationSec)].filter(Boolean).join("  ·  ") + "  ·  Vantorel", 12, 44);
    var y = 64;
    lines.forEach(function (ln) {
      if (ln.bar) {
        g.fillStyle = ln.arch ? color("arch-" + ln.arch) || "#2190b8" : "#1e2534";
        g.globalAlpha = 0.35;
        g.fillRect(8, y, (W - 16) * Math.min(1, ln.bar), rowH - 2);
        g.globalAlpha = 1;
      }
      if (ln.you) {
        g.strokeStyle = "#ffd83e";
        g.strokeRect(8.5, y + 0.5, W - 17, rowH - 3);
      }
      g.fillStyle = ln.head ? "#96a2b6" : "#e8eef7";
      g.font = (ln.head ? "bold " : "") + "13px sans-serif";
      var n = ln.cells.length;
      ln.cells.forEach(function (text, k) {
        var left = k === 0 || (p.kind === "table" && k === 1 && /class/i.test(lines[0].cells[1] || ""));
        if (n <= 3) {
          var xs = [14, W - 90, W - 16];
          g.textAlign = k === 0 ? "left" : "right";
          g.fillText(String(text), xs[k], y + 15);
        } else {
          var colW = (W - 28) / n;
          g.textAlign = left ? "left" : "right";
          g.fillText(String(text), left ? 14 + colW * k : 14 + colW * (k + 1) - 4, y + 15);
        }
      });
      g.textAlign = "left";
      y += rowH;
    });
    return c;
  }

  function copyImage(sec, p, i, btn) {
    var title = head(p, i).label;
    var say = function (text) {
      btn.textContent = text;
      setTimeout(function () { btn.textContent = "Copy image"; }, 1600);
    };
    picture(sec, p, i).toBlob(function (blob) {
      if (!blob) return;
      var download = function () {
        var a = make("a");
        a.href = URL.createObjectURL(blob);
        a.download = "Vantorel " + title + ".png";
        document.body.appendChild(a);
        a.click();
        a.remove();
        setTimeout(function () { URL.revokeObjectURL(a.href); }, 10000);
        say("Saved as a file");
      };
      if (window.isSecureContext && navigator.clipboard && navigator.clipboard.write && window.ClipboardItem) {
        navigator.clipboard.write([new window.ClipboardItem({ "image/png": blob })]).then(function () { say("Copied"); }, download);
      } else {
        download();
      }
    }, "image/png");
  }

  // ---- Messages --------------------------------------------------------------------

  function takeView(v, first) {
    var was = active();
    S.view = v;
    S.viewAt = now();
    if (v && v.active && v.start !== S.fightStart) {
      if (S.fightStart !== "" || !first) S.fightAt = Date.now();
      S.fightStart = v.start;
    }
    return was !== active();
  }

  document.addEventListener("vl:live", function (ev) {
    if (!ev.detail) return;
    var first = S.fightStart === "" && !S.view;
    var changed = takeView(ev.detail, first);
    if (!box() || !box().dataset.ready) return;
    var before = S.which;
    if (changed) follow();
    if (S.which !== before) build();
    else {
      drawFight();
      drawAll();
    }
  });

  document.addEventListener("vl:timers", function (ev) {
    S.timers = Array.isArray(ev.detail) ? ev.detail : [];
    S.timersAt = now();
    if (box()) drawWhere(function (p) { return p.kind === "hud" && p.mode === "timers"; });
  });

  document.addEventListener("vl:zone", function (ev) {
    if (!ev.detail) return;
    if (S.zone && ev.detail.zone !== S.zone.zone) S.folds = {};
    S.zone = ev.detail;
    S.zoneSeq++;
    if (box()) drawWhere(function (p) { return p.kind === "guide"; });
  });

  document.addEventListener("vl:story", function (ev) {
    if (takeStory(ev.detail) && box()) drawWhere(function (p) { return p.kind === "story"; });
  });

  document.addEventListener("vl:panels", function (ev) {
    var d = ev.detail;
    if (!d || !(d.set in S.sets) || !Array.isArray(d.panels) || S.editing) return;
    S.sets[d.set] = d.panels;
    if (box() && box().dataset.ready) build();
  });

  document.addEventListener("vl:bar", function (ev) {
    var d = ev.detail;
    if (!d || !d.text) return;
    var at = Date.now();
    S.bars.unshift({
      text: String(d.text),
      color: d.color || "",
      background: d.background || "",
      card: String(d.card || "").trim().toLowerCase(),
      at: at,
      until: at + (d.seconds > 0 ? d.seconds : 5) * 1000,
    });
    if (S.bars.length > 100) S.bars.length = 100;
    if (box()) drawWhere(function (p) { return p.kind === "infobar"; });
  });

  // ---- The user's actions -----------------------------------------------------------

  function panelOf(el) {
    var sec = el.closest && el.closest("#livePanels > section.lpanel");
    if (!sec) return null;
    var i = Number(sec.dataset.index);
    return { sec: sec, i: i, p: panels()[i] };
  }

  function setEditing(on) {
    S.editing = on;
    S.gearOpen = -1;
    if (!on && S.missed) follow();
    build();
  }

  function add(value) {
    var parts = String(value || "").split(":");
    var kind = parts[0];
    var list = panels();
    if ((kind === "table" || kind === "guide") && list.some(function (p) { return p.kind === kind; })) return;
    if (kind === "infobar" && parts[1] === "card") {
      list.push({ kind: "infobar", card: "chat" });
      S.gearOpen = list.length - 1;
    } else if (parts.length > 1) {
      list.push({ kind: kind, mode: parts[1] });
    } else {
      list.push({ kind: kind });
    }
    save();
  }

  document.addEventListener("click", function (ev) {
    var t = ev.target;
    if (!t.closest || !box()) return;
    var setBtn = t.closest("[data-live-set]");
    if (setBtn && setBtn.closest(".live-page")) {
      S.which = setBtn.dataset.liveSet === "zone" ? "zone" : "fight";
      S.clicked = {};
      build();
      return;
    }
    if (t.closest("#livePanelsEdit")) return setEditing(!S.editing);
    if (t.closest("#liveAdd")) return add((byId("liveAddKind") || {}).value);
    if (t.closest("#liveReset")) {
      S.sets[S.which] = [];
      S.clicked = {};
      return save();
    }
    var dismiss = t.closest(".lt-dismiss");
    if (dismiss && box().contains(dismiss)) {
      fetch("/timers/dismiss?key=" + encodeURIComponent(dismiss.dataset.timerKey), { method: "POST" }).catch(function () {});
      return;
    }
    var step = t.closest("[data-live-step]");
    if (step && box().contains(step)) {
      var at = panelOf(step);
      if (!at) return;
      var n = MC.next(S.meters, modeOf(at.p, at.i));
      if (n === at.p.mode) delete S.clicked[at.i];
      else S.clicked[at.i] = n;
      return build();
    }
    var act = t.closest("[data-live-action]");
    if (!act || !box().contains(act)) return;
    var pan = panelOf(act);
    if (!pan) return;
    var list = panels();
    var i = pan.i;
    var v = S.view || {};
    var menu = act.closest(".lpanel-copymenu");
    if (menu) menu.open = false;
    switch (act.dataset.liveAction) {
      case "left":
      case "right": {
        var j = act.dataset.liveAction === "left" ? i - 1 : i + 1;
        if (j < 0 || j >= list.length) return;
        var tmp = list[i];
        list[i] = list[j];
        list[j] = tmp;
        var ci = S.clicked[i];
        var cj = S.clicked[j];
        delete S.clicked[i];
        delete S.clicked[j];
        if (cj) S.clicked[i] = cj;
        if (ci) S.clicked[j] = ci;
        S.gearOpen = -1;
        return save();
      }
      case "remove": {
        list.splice(i, 1);
        var moved = {};
        Object.keys(S.clicked).forEach(function (k) {
          var n = Number(k);
          if (n < i) moved[n] = S.clicked[k];
          else if (n > i) moved[n - 1] = S.clicked[k];
        });
        S.clicked = moved;
        S.gearOpen = -1;
        return save();
      }
      case "copy-chat": return copyText(v.chatParse);
      case "copy-dps": return copyText(v.discordDps);
      case "copy-heal": return copyText(v.discordHeal);
      case "copy-image": return copyImage(pan.sec, pan.p, i, act);
    }
  });

  document.addEventListener("change", function (ev) {
    var t = ev.target;
    if (!t || !box()) return;
    if (t.id === "liveSwap") {
      S.swap = t.checked;
      fetch("/api/live/swap", {
        method: "PUT",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ on: S.swap }),
      }).catch(function () {});
      if (S.swap) {
        if (S.editing) S.missed = true;
        else {
          var before = S.which;
          follow();
          if (S.which !== before) build();
        }
      }
      return;
    }
    if (!t.dataset || !t.dataset.setting) return;
    var at = panelOf(t);
    if (!at || !at.p) return;
    applySetting(at.p, at.i, t);
    save();
  });

  // Typing in a story panel's filter filters its list at once; the
  // setting is saved when the box changes.
  document.addEventListener("input", function (ev) {
    var t = ev.target;
    if (!t || !t.dataset || t.dataset.setting !== "words" || !box()) return;
    var at = panelOf(t);
    if (!at) return;
    var list = at.sec.querySelector(".ls-list");
    var p = Object.assign({}, at.p, { words: t.value });
    if (list) filterStory(list, p, 0);
  });

  document.addEventListener("DOMContentLoaded", start);
  if (document.readyState !== "loading") start();
  document.addEventListener("htmx:afterSettle", start);
})();
