// One meter card of the Live page, drawn from a LiveView: a ranked list,
// the two lists of "dps+hps", or the Cure Curse list. Every outside text
// (names, classes, values) goes through esc before it joins the markup.
(function () {
  "use strict";

  var ESC = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };
  function esc(s) {
    return String(s == null ? "" : s).replace(/[&<>"']/g, function (c) { return ESC[c]; });
  }

  // meter gives the meter of an id, the first of the table when unknown.
  function meter(meters, id) {
    for (var i = 0; i < meters.length; i++) if (meters[i].id === id) return meters[i];
    return meters[0] || { id: "dps", label: "DPS", icon: "", accent: "accent-gold" };
  }

  // next gives the id after the given one, wrapping round.
  function next(meters, id) {
    if (!meters.length) return id;
    for (var i = 0; i < meters.length; i++) if (meters[i].id === id) return meters[(i + 1) % meters.length].id;
    return meters.length > 1 ? meters[1].id : meters[0].id;
  }

  // titleHTML is a meter panel's title: a button that steps to the next
  // meter.
  function titleHTML(meters, id) {
    var m = meter(meters, id);
    var n = meter(meters, next(meters, id));
    return '<button type="button" class="lpanel-step" data-live-step title="Show ' + esc(n.label) + '">' +
      esc(m.label) + "</button>";
  }

  // shown gives the rows a list shows: all with top 0 or a short list,
  // else the first top rows and, when the user is further down, the
  // user's row marked below.
  function shown(rows, top, you) {
    rows = rows || [];
    var out = [];
    if (!(top > 0) || rows.length <= top) {
      rows.forEach(function (r) { out.push({ row: r, below: false }); });
      return out;
    }
    for (var i = 0; i < top; i++) out.push({ row: rows[i], below: false });
    for (var j = top; j < rows.length; j++) {
      if (you && rows[j].name === you) {
        out.push({ row: rows[j], below: true });
        break;
      }
    }
    return out;
  }

  function archClass(a) { return a ? " arch-" + esc(a) : ""; }

  function rowHTML(item, you) {
    var r = item.row;
    var bar = Math.max(0, Math.min(1, Number(r.bar) || 0)) * 100;
    var cls = "mc-row" + (you && r.name === you ? " mc-you" : "") + (item.below ? " mc-below" : "");
    return '<li class="' + cls + '">' +
      '<span class="mc-fill' + archClass(r.archetype) + '" style="width:' + bar.toFixed(1) + '%"></span>' +
      '<span class="mc-rank">' + esc(r.rank) + "</span>" +
      '<span class="mc-name' + archClass(r.archetype) + '"' + (r["class"] ? ' title="' + esc(r["class"]) + '"' : "") + ">" +
      esc(r.name) + "</span>" +
      '<span class="mc-value">' + esc(r.value) + "</span>" +
      '<span class="mc-share">' + (Number(r.share) || 0).toFixed(1) + "%</span></li>";
  }

  function listHTML(list, top, you) {
    if (!list || !list.rows || !list.rows.length) return '<p class="mc-empty">' + esc(list ? list.empty : "") + "</p>";
    return '<ol class="mc-list">' + shown(list.rows, top, you).map(function (it) { return rowHTML(it, you); }).join("") + "</ol>";
  }

  function hasFight(view) { return !!(view && view.title && view.lists); }

  function part(view, id) {
    return view.lists[id] || view.lists.dps || { total: "", rows: [], empty: "" };
  }

  // curseHTML draws the Cure Curse rows; since is the milliseconds since
  // the view came.
  function curseHTML(view, since) {
    var rows = (view && view.curses) || [];
    if (!rows.length) {
      return '<p class="mc-empty">' + (view && view.title ? "No healers in this fight." : "Healers show here once a fight starts.") + "</p>";
    }
    return '<ol class="mc-list mc-curses">' + rows.map(function (r) {
      var left = Math.max(0, (Number(r.leftMs) || 0) - since);
      var ready = !!r.ready || left <= 0;
      var fill = ready || !(r.recastMs > 0) ? 0 : Math.min(1, left / r.recastMs) * 100;
      var cls = "mc-row" + (ready ? " mc-ready" : left <= 5000 ? " mc-soon" : "");
      var name = esc(r.healer) + (!ready && r.target ? ' <span class="mc-target">→ cured ' + esc(r.target) + "</span>" : "");
      return '<li class="' + cls + '">' +
        (fill > 0 ? '<span class="mc-fill' + archClass(r.archetype) + '" style="width:' + fill.toFixed(1) + '%"></span>' : "") +
        '<span class="mc-name' + archClass(r.archetype) + '">' + name + "</span>" +
        '<span class="mc-value">' + (ready ? "READY" : Math.ceil(left / 1000) + "s") + "</span></li>";
    }).join("") + "</ol>";
  }

  // draw fills a panel body with a meter of the view and gives the head's
  // total.
  function draw(body, meters, view, id, top, since) {
    if (id === "curses") {
      body.innerHTML = curseHTML(view, since || 0);
      return "";
    }
    if (!hasFight(view)) {
      body.innerHTML = '<p class="mc-empty">Waiting for combat…</p>';
      return "";
    }
    if (id === "dps+hps") {
      body.innerHTML = ["dps", "hps"].map(function (p) {
        var list = part(view, p);
        return '<div class="mc-sub"><span class="mc-subhead">' + esc(meter(meters, p).label) + "</span>" +
          '<span class="mc-subtotal">' + esc(list.rows && list.rows.length ? list.total : "") + "</span></div>" +
          listHTML(list, top, view.you);
      }).join("");
      return "";
    }
    var list = part(view, id);
    body.innerHTML = listHTML(list, top, view.you);
    return list.rows && list.rows.length ? list.total : "";
  }

  window.VantorelMeterCard = { esc: esc, meter: meter, next: next, titleHTML: titleHTML, shown: shown, draw: draw };
})();
