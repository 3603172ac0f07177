// The dashboard's shell script, loaded on every dashboard page and on the
// overlay page. It keeps the page's WebSocket to the program and fires
// every server message again as the document event "vl:" + its action,
// keeps the status bar current, draws the live meter, plays alerts in the
// one tab chosen to speak, shows notices, and offers the small functions
// the page templates use. Outside text (names, zones, chat) is only ever
// set as text, never as markup.
(function () {
  "use strict";

  var isOverlay = document.body.classList.contains("overlay");

  // ---- Small helpers ------------------------------------------------------

  function byId(id) { return document.getElementById(id); }

  function setText(id, text) {
    var el = byId(id);
    if (el) el.textContent = text;
    return el;
  }

  // esc makes a text safe inside markup that the script builds itself.
  function esc(s) {
    return String(s == null ? "" : s).replace(/[&<>"']/g, function (c) {
      return { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" }[c];
    });
  }

  function make(tag, cls, text) {
    var el = document.createElement(tag);
    if (cls) el.className = cls;
    if (text != null) el.textContent = text;
    return el;
  }

  // Settings live in local storage under "vl." + key, as JSON; a browser
  // that refuses storage gets the defaults.
  function load(key, def) {
    try {
      var raw = window.localStorage.getItem("vl." + key);
      return raw == null ? def : JSON.parse(raw);
    } catch (e) {
      return def;
    }
  }

  function store(key, value) {
    try { window.localStorage.setItem("vl." + key, JSON.stringify(value)); } catch (e) { /* ignored */ }
  }

  function fireBody(name) {
    if (window.htmx) window.htmx.trigger(document.body, name);
    else document.body.dispatchEvent(new CustomEvent(name, { bubbles: true }));
  }

  // fireLater fires an htmx event on the body after a wait; a second
  // request for the same name while one waits is dropped, so a burst of
  // messages reloads a pane once.
  var pending = {};
  function fireLater(name, ms) {
    if (pending[name]) return;
    pending[name] = setTimeout(function () {
      delete pending[name];
      fireBody(name);
    }, ms);
  }

  // headerText reads a response header as the UTF-8 text the server sent:
  // the browser hands header values over byte by byte.
  function headerText(raw) {
    if (raw == null) return null;
    // A browser that already decoded the value leaves characters past
    // one byte; keep those as they are.
    if (/[^\u0000-\u00ff]/.test(raw)) return raw;
    try {
      var bytes = new Uint8Array(raw.length);
      for (var i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i) & 0xff;
      return new TextDecoder("utf-8").decode(bytes);
    } catch (e) {
      return raw;
    }
  }

  // ---- Notices -------------------------------------------------------------

  var toastTimer = null;
  function toast(text) {
    var el = byId("toast");
    if (!el) return;
    el.textContent = text;
    el.classList.add("show");
    clearTimeout(toastTimer);
    toastTimer = setTimeout(function () { el.classList.remove("show"); }, 2500);
  }
  window.vantorelToast = toast;
  window.vlToast = toast;

  // A card in the corner box: the text, an optional link, a close button;
  // it goes after its time.
  function cornerNotice(text, link, linkText, ms) {
    var box = byId("shareNotices");
    if (!box) {
      box = make("div", "share-notices");
      box.id = "shareNotices";
      box.setAttribute("aria-live", "polite");
      document.body.appendChild(box);
    }
    var card = make("div", "share-notice");
    card.appendChild(make("span", "share-notice-text", text));
    if (link) {
      var a = make("a", "share-notice-link", linkText);
      a.href = link;
      card.appendChild(a);
    }
    var close = make("button", "btn-close", "×");
    close.type = "button";
    close.setAttribute("aria-label", "Dismiss");
    close.addEventListener("click", function () { card.remove(); });
    card.appendChild(close);
    box.appendChild(card);
    setTimeout(function () { card.remove(); }, ms);
  }

  function reloadNotice(data) {
    var files = (data && data.files) || [];
    if (!files.length) return;
    var text;
    if (files.length === 1) {
      text = "Loaded the change to " + files[0] + ".";
    } else {
      text = "Loaded changes to " + files.length + " guides: " + files.slice(0, 3).join(", ") +
        (files.length > 3 ? "…" : "") + ".";
    }
    cornerNotice(text, null, null, 8000);
    fireLater("guidesChanged", 300);
  }

  var shareTexts = {
    added: function (e, what) { return e.from + " shared " + what + ". Added (trusted)."; },
    updated: function (e, what) { return e.from + " updated " + what + "."; },
    queued: function (e, what) { return e.from + " shared " + what + " in " + e.channel + "."; },
    held: function (e, what) { return e.from + " shared " + what + ". Added when the fight ends (trusted)."; },
    damaged: function (e, what) { return e.from + " shared " + what + " in " + e.channel + ", but it arrived damaged."; },
  };

  function shareNotice(e) {
    if (!e || !Object.prototype.hasOwnProperty.call(shareTexts, e.outcome)) return;
    var what;
    if (e.guide) what = e.name ? "the guide “" + e.name + "”" : "a guide";
    else what = e.name ? "“" + e.name + "”" : "a trigger";
    var text = shareTexts[e.outcome](e, what);
    if (e.outcome === "queued" || e.outcome === "held" || e.outcome === "damaged") {
      // The offer waits in the inbox.
      cornerNotice(text, "/triggers?tab=inbox", "Review", 20000);
      fireLater("refreshInbox", 500);
    } else {
      cornerNotice(text, null, null, 8000);
      fireLater("refreshTriggers", 500);
      fireLater("guidesChanged", 500);
      fireLater("refreshInbox", 500);
    }
  }

  // ---- Status bar ------------------------------------------------------------

  var lastTriple = null;

  function showStatus(s) {
    if (!s) return;
    var mode = s.mode || "";
    if (s.simulationSpeed > 1) mode += " " + s.simulationSpeed + "×";
    setText("statusMode", mode);
    var player = byId("statusPlayer");
    if (player) {
      player.textContent = (s.playerName || "") + (s.server ? " · " + s.server : "");
      player.hidden = !s.playerName;
    }
    document.querySelectorAll("[data-inbox-count]").forEach(function (b) {
      b.textContent = String(s.inboxCount || 0);
      b.dataset.inboxCount = String(s.inboxCount || 0);
      b.hidden = !s.inboxCount;
    });
    setText("statusZone", s.currentZone || "Unknown Zone");
    var cls = byId("statusClass");
    if (cls) {
      cls.textContent = s.yourClass || "Class?";
      cls.classList.toggle("class-unknown", !s.yourClass);
      cls.title = s.classNote || "";
    }
    var pick = document.querySelector("#classPop select");
    if (pick && document.activeElement !== pick) pick.value = s.yourClass || "";
    var combat = byId("statusCombat");
    if (combat) {
      combat.textContent = s.isCombatActive ? "In combat: " + (s.combatTitle || "") : "Out of combat";
      combat.classList.toggle("in-combat", !!s.isCombatActive);
      combat.title = s.isCombatActive ? s.combatTitle || "" : "";
    }
    // Fights the store could not save yet, until they are saved.
    ["statusStore", "liveUnsaved"].forEach(function (id) {
      var el = byId(id);
      if (!el) return;
      el.textContent = s.unsaved || "";
      if (id === "statusStore") el.title = s.unsaved || "";
      el.hidden = !s.unsaved;
    });
    // Guides and offers depend on where the player is, whether a fight
    // runs and the class: reload them when one of those changed.
    var triple = JSON.stringify([s.currentZone || "", !!s.isCombatActive, s.yourClass || ""]);
    if (lastTriple !== null && triple !== lastTriple) {
      fireLater("guidesStale", 300);
      fireLater("refreshInbox", 300);
    }
    lastTriple = triple;
  }

  // ---- Connection ------------------------------------------------------------

  var socket = null;
  var connState = "connecting";  // "connected", "reconnecting", "closed"
  var exited = false;

  function showConn() {
    var conn = byId("statusConn");
    if (!conn) return;
    conn.classList.toggle("connected", connState === "connected");
    var label = conn.querySelector(".conn-label");
    if (!label) return;
    label.textContent = {
      connecting: "Connecting…",
      connected: "Connected",
      reconnecting: "Reconnecting…",
      closed: "Closed",
    }[connState];
  }

  function dispatchFrame(data) {
    String(data).split("\n").forEach(function (line) {
      if (!line) return;
      var msg;
      try { msg = JSON.parse(line); } catch (e) { return; }
      if (!msg || typeof msg.action !== "string") return;
      document.dispatchEvent(new CustomEvent("vl:" + msg.action, { detail: msg.data }));
      handle(msg.action, msg.data);
    });
  }

  function connect() {
    var scheme = location.protocol === "https:" ? "wss://" : "ws://";
    var ws = new WebSocket(scheme + location.host + "/ws");
    socket = ws;
    ws.onopen = function () {
      connState = "connected";
      showConn();
      if (!isOverlay) ws.send(JSON.stringify({ action: "hello" }));
    };
    ws.onmessage = function (ev) { dispatchFrame(ev.data); };
    ws.onclose = function () {
      if (socket === ws) socket = null;
      if (exited) return;
      connState = "reconnecting";
      showConn();
      setTimeout(function () { if (!exited) connect(); }, 2000);
    };
  }

  document.body.addEventListener("appExited", function () {
    exited = true;
    connState = "closed";
    showConn();
    if (socket) socket.close();
  });

  // ---- Own handling of each message ---------------------------------------------

  function handle(action, data) {
    switch (action) {
      case "status": showStatus(data); break;
      case "encounter_update":
      case "encounter_end": meterData = data; renderMeter(); break;
      case "trigger_alert": alertArrived(data); break;
      case "timers": showTimers(data); break;
      case "refresh": if (typeof data === "string") fireLater(data, 300); break;
      case "say": if (data && canPlay()) speak(data.text, !!data.cancel); break;
      case "play": if (data && canPlay()) playTone(data.sound); break;
      case "speaker": speakerState = data; showSpeaker(); showSoundChip(); break;
      case "trigger_share": shareNotice(data); break;
      case "guides_reloaded": reloadNotice(data); break;
      case "notice": if (typeof data === "string") toast(data); break;
      case "loot_event":
      case "loot_enriched": fireLater("refreshLoot", 1000); break;
      case "update": break;  // the banner listens for "vl:update" itself
    }
  }

  // ---- The meter ----------------------------------------------------------------

  var ARCHETYPES = ["fighter", "priest", "scout", "mage"];
  function num(v) { return typeof v === "number" && isFinite(v) ? v : 0; }
  function pct(v) { return num(v).toFixed(1) + "%"; }
  function count(v) { return Math.round(num(v)).toLocaleString(); }
  function toHit(r) { return r.swings > 0 ? num(r.hits) / r.swings * 100 : 0; }

  // The columns, in order: key, label, tooltip, shown by default, sort
  // value, text of the cell, and the bar it draws.
  var COLUMNS = [
    { key: "name", label: "Name", text: true, sort: function (r) { return shownName(r).toLowerCase(); } },
    { key: "class", label: "Class", tip: "Worked out from the spells they cast", def: true, text: true,
      sort: function (r) {
        var a = ARCHETYPES.indexOf(r.archetype || "");
        return (a < 0 ? 4 : a) + " " + (r.class ? r.class.toLowerCase() : "\uffff");
      } },
    { key: "dps", label: "DPS", tip: "Damage per second over the whole fight", def: true,
      sort: function (r) { return num(r.dpsRaw); }, cell: function (r) { return r.dps; }, bar: "dpsRaw" },
    { key: "damage", label: "Damage", def: true, sort: function (r) { return num(r.damageRaw); },
      cell: function (r) { return r.damage; } },
    { key: "dmgPct", label: "Dmg %", tip: "Share of everyone's damage (your side)", def: true,
      sort: function (r) { return num(r.damagePct); }, cell: function (r) { return pct(r.damagePct); } },
    { key: "hps", label: "HPS", tip: "Healing per second, wards included", def: true,
      sort: function (r) { return num(r.hpsRaw); }, cell: function (r) { return r.hps; }, bar: "hpsRaw" },
    { key: "heal", label: "Healed", tip: "Heals, wards and interceptions", def: true,
      sort: function (r) { return num(r.healRaw); }, cell: function (r) { return r.heal; } },
    { key: "deaths", label: "Deaths", def: true, field: "deaths" },
    { key: "critPct", label: "Crit %", tip: "Share of hits that crit", field: "critPct", fmt: pct },
    { key: "multiPct", label: "Multi %", tip: "Share of hits that were multi-attacks", field: "multiPct", fmt: pct },
    { key: "hits", label: "Hits", tip: "Damage swings that landed", field: "hits", fmt: count },
    { key: "swings", label: "Swings", tip: "All damage swings, misses included", field: "swings", fmt: count },
    { key: "misses", label: "Misses", tip: "Swings missed or avoided", field: "misses", fmt: count },
    { key: "toHit", label: "To hit %", tip: "Share of swings that landed", sort: toHit,
      cell: function (r) { return pct(toHit(r)); } },
    { key: "wards", label: "Wards", tip: "Damage absorbed by this player's wards", field: "wards", fmt: count },
    { key: "damageTaken", label: "Dmg taken", field: "damageTaken", fmt: count },
    { key: "healTaken", label: "Heals taken", tip: "Healing received", field: "healTaken", fmt: count },
    { key: "power", label: "Power", tip: "Power given to others", field: "power", fmt: count },
    { key: "cures", label: "Cures", tip: "Cures and dispels", field: "cures" },
    { key: "kills", label: "Kills", field: "kills" },
  ];
  var BY_KEY = {};
  COLUMNS.forEach(function (c) {
    if (c.field) {
      c.sort = c.sort || function (r) { return num(r[c.field]); };
      c.cell = c.cell || function (r) { return c.fmt ? c.fmt(r[c.field]) : String(num(r[c.field])); };
    }
    BY_KEY[c.key] = c;
  });
  var DEFAULT_COLS = COLUMNS.filter(function (c) { return c.def; }).map(function (c) { return c.key; });
  var DEFAULT_SORT = { key: "dps", desc: true };

  var meterData = null;
  var meterCols = null;
  var meterSort = null;
  var query = new URLSearchParams(location.search);

  function knownCols(list) {
    return (Array.isArray(list) ? list : []).filter(function (k) { return BY_KEY[k] && k !== "name"; });
  }

  function chooseColumns() {
    if (isOverlay && query.has("cols")) return knownCols(query.get("cols").split(","));
    var saved = load("meterCols", null);
    if (!Array.isArray(saved)) return DEFAULT_COLS.slice();
    var cols = knownCols(saved);
    // The class column came later: add it once to a list chosen before.
    if (cols.indexOf("class") < 0 && !load("meterClassAdded", false)) {
      cols.unshift("class");
      store("meterCols", cols);
      store("meterClassAdded", true);
    }
    return cols;
  }

  function chooseSort() {
    if (isOverlay && query.has("sort")) {
      var s = query.get("sort");
      var asc = /-asc$/.test(s);
      var key = asc ? s.slice(0, -4) : s;
      if (BY_KEY[key]) return { key: key, desc: !asc };
    }
    var saved = load("meterSort", null);
    if (saved && BY_KEY[saved.key]) return { key: saved.key, desc: !!saved.desc };
    return { key: DEFAULT_SORT.key, desc: DEFAULT_SORT.desc };
  }

  function shownName(r) {
    return (isOverlay && r.alias) ? r.alias : (r.name || "");
  }

  function sortedRows(rows) {
    var col = BY_KEY[meterSort.key] || BY_KEY.dps;
    var coll = new Intl.Collator();
    return rows.slice().sort(function (a, b) {
      var va = col.sort(a);
      var vb = col.sort(b);
      var d = typeof va === "string" ? coll.compare(va, vb) : va - vb;
      if (meterSort.desc) d = -d;
      if (d !== 0) return d;
      d = num(b.damageRaw) - num(a.damageRaw);
      if (d !== 0) return d;
      return coll.compare(a.name || "", b.name || "");
    });
  }

  function shownColumns() {
    return [BY_KEY.name].concat(meterCols.map(function (k) { return BY_KEY[k]; }));
  }

  function drawHead(head) {
    head.textContent = "";
    shownColumns().forEach(function (c) {
      var th = make("th", c.text ? "" : "num");
      var b = make("button", "meter-sort", c.label);
      b.type = "button";
      b.dataset.meterSort = c.key;
      if (c.tip) b.title = c.tip;
      if (meterSort.key === c.key) {
        b.textContent = c.label + (meterSort.desc ? " ▾" : " ▴");
        th.setAttribute("aria-sort", meterSort.desc ? "descending" : "ascending");
      }
      th.appendChild(b);
      head.appendChild(th);
    });
  }

  function drawColumnList() {
    var list = byId("meterColumnList");
    if (!list) return;
    if (!list.dataset.built) {
      list.dataset.built = "1";
      COLUMNS.forEach(function (c) {
        if (c.key === "name") return;
        var li = make("li");
        var label = make("label");
        var box = make("input");
        box.type = "checkbox";
        box.value = c.key;
        box.dataset.meterCol = c.key;
        label.appendChild(box);
        label.appendChild(document.createTextNode(" " + c.label));
        if (c.tip) label.title = c.tip;
        li.appendChild(label);
        list.appendChild(li);
      });
    }
    list.querySelectorAll("input[data-meter-col]").forEach(function (box) {
      box.checked = meterCols.indexOf(box.value) >= 0;
    });
  }

  function barCell(td, value, max, cls) {
    if (!(value > 0)) return;
    var bar = make("span", "meter-bar" + (cls ? " " + cls : ""));
    bar.style.width = (value / Math.max(max, 1) * 100).toFixed(1) + "%";
    td.appendChild(bar);
  }

  function nameCell(td, r) {
    var name = shownName(r);
    var link = meterData && meterData.url;
    if (!isOverlay && link) {
      var a = make("a", "", name);
      a.href = link + "?c=" + encodeURIComponent(r.name || "");
      td.appendChild(a);
    } else {
      td.textContent = name;
    }
  }

  function classCell(td, r) {
    if (!r.class) return;
    var tag = make("span", "meter-class" + (r.archetype ? " arch-" + r.archetype : ""), r.class);
    if (r.archetype) tag.title = r.archetype.charAt(0).toUpperCase() + r.archetype.slice(1);
    td.appendChild(tag);
  }

  function renderMeter() {
    var head = byId("meterHead");
    var body = byId("meterBody");
    if (!head || !body) return;
    if (!meterCols) meterCols = chooseColumns();
    if (!meterSort) meterSort = chooseSort();
    drawHead(head);
    drawColumnList();
    var d = meterData;
    if (!d) return;  // the page's "No combat yet" row stays
    setText("meterTitle", (d.isActive ? "" : "Last fight: ") + (d.title || "Unknown"));
    setText("meterSummary", d.duration + " · " + d.raidDps + "/s total DPS · " + d.raidDamage + " damage · " +
      d.raidHeal + " healed");
    var open = byId("meterOpen");
    if (open) {
      if (d.url) {
        open.href = d.url;
        open.setAttribute("hx-get", d.url);
        open.textContent = d.isActive ? "Open live fight" : "Open in Encounters";
        open.hidden = false;
        if (window.htmx) window.htmx.process(open);
      } else {
        open.hidden = true;
      }
    }
    var cols = shownColumns();
    body.textContent = "";
    var rows = d.rows || [];
    if (!rows.length) {
      var tr = make("tr");
      var td = make("td", "empty-cell", "No ally damage yet.");
      td.colSpan = cols.length;
      tr.appendChild(td);
      body.appendChild(tr);
      return;
    }
    var maxDps = 1;
    var maxHps = 1;
    rows.forEach(function (r) {
      maxDps = Math.max(maxDps, num(r.dpsRaw));
      maxHps = Math.max(maxHps, num(r.hpsRaw));
    });
    sortedRows(rows).forEach(function (r) {
      var tr = make("tr");
      cols.forEach(function (c) {
        var td = make("td", c.text ? "" : "num");
        if (c.key === "name") nameCell(td, r);
        else if (c.key === "class") classCell(td, r);
        else td.textContent = c.cell(r);
        if (c.bar === "dpsRaw") barCell(td, num(r.dpsRaw), maxDps, "");
        if (c.bar === "hpsRaw") barCell(td, num(r.hpsRaw), maxHps, "heal");
        tr.appendChild(td);
      });
      body.appendChild(tr);
    });
  }
  window.vantorelRenderMeter = renderMeter;

  document.addEventListener("click", function (ev) {
    var b = ev.target.closest && ev.target.closest("[data-meter-sort]");
    if (b) {
      var key = b.dataset.meterSort;
      if (meterSort.key === key) meterSort.desc = !meterSort.desc;
      else meterSort = { key: key, desc: !BY_KEY[key].text };
      if (!isOverlay) store("meterSort", meterSort);
      renderMeter();
      return;
    }
    if (ev.target.id === "meterColumnsReset") {
      meterCols = DEFAULT_COLS.slice();
      meterSort = { key: DEFAULT_SORT.key, desc: DEFAULT_SORT.desc };
      store("meterCols", meterCols);
      store("meterSort", meterSort);
      renderMeter();
    }
  });

  document.addEventListener("change", function (ev) {
    if (!ev.target.matches || !ev.target.matches("input[data-meter-col]")) return;
    var list = byId("meterColumnList");
    meterCols = COLUMNS.filter(function (c) {
      var box = list && list.querySelector('input[data-meter-col="' + c.key + '"]');
      return box && box.checked;
    }).map(function (c) { return c.key; });
    if (!isOverlay) store("meterCols", meterCols);
    renderMeter();
  });

  // ---- Alert sound: the lock, tones and speech ------------------------------------

  var audioCtx = null;
  var speechRefused = false;
  var unlocked = false;
  var speakerState = null;

  function audio() {
    if (!audioCtx) {
      var Ctx = window.AudioContext || window.webkitAudioContext;
      if (!Ctx) return null;
      try { audioCtx = new Ctx(); } catch (e) { return null; }
    }
    return audioCtx;
  }

  function activated() {
    return unlocked || !!(navigator.userActivation && navigator.userActivation.hasBeenActive);
  }

  // A browser keeps a page silent until the user clicked or typed in it.
  function soundLocked() {
    if (activated()) return false;
    var ctx = audio();
    var suspended = !!(ctx && ctx.state === "suspended");
    return suspended || speechRefused;
  }

  function isSpeaker() { return !!(speakerState && speakerState.you); }
  function canPlay() { return isSpeaker() && !soundLocked(); }

  function showSoundChip() {
    var chip = byId("statusSound");
    if (chip) chip.hidden = !(isSpeaker() && soundLocked());
  }

  function unlock() {
    if (unlocked) return;
    unlocked = true;
    if (window.speechSynthesis) {
      // Nothing stale is said once sound comes on.
      window.speechSynthesis.cancel();
      window.speechSynthesis.resume();
    }
    if (audioCtx && audioCtx.state === "suspended") audioCtx.resume();
    speechRefused = false;
    showSoundChip();
  }
  ["click", "keydown"].forEach(function (t) {
    document.addEventListener(t, function (ev) { if (ev.isTrusted) unlock(); }, true);
  });

  function volume() {
    var v = Number(load("ttsVolume", 1));
    return isFinite(v) ? Math.min(Math.max(v, 0), 1) : 1;
  }

  function tone(ctx, type, freq, start, length, level) {
    var osc = ctx.createOscillator();
    var gain = ctx.createGain();
    osc.type = type;
    osc.frequency.setValueAtTime(freq, start);
    gain.gain.setValueAtTime(level * volume(), start);
    gain.gain.exponentialRampToValueAtTime(0.001, start + length);
    osc.connect(gain);
    gain.connect(ctx.destination);
    osc.start(start);
    osc.stop(start + length);
    return osc;
  }

  function playTone(name) {
    var ctx = audio();
    if (!ctx) return;
    var t = ctx.currentTime;
    switch (name) {
      case "ping": tone(ctx, "sine", 880, t, 0.15, 0.4); break;
      case "chime":
        tone(ctx, "sine", 587.33, t, 0.4, 0.35);
        tone(ctx, "sine", 880, t + 0.08, 0.4, 0.35);
        break;
      case "siren":
        var osc = tone(ctx, "sawtooth", 600, t, 0.45, 0.25);
        osc.frequency.linearRampToValueAtTime(1000, t + 0.2);
        osc.frequency.linearRampToValueAtTime(600, t + 0.4);
        break;
      case "alarm":
        for (var i = 0; i < 3; i++) tone(ctx, "square", 440, t + i * 0.12, 0.08, 0.2);
        break;
    }
  }

  function findVoice(name) {
    if (!name || !window.speechSynthesis) return null;
    var voices = window.speechSynthesis.getVoices();
    for (var i = 0; i < voices.length; i++) if (voices[i].name === name) return voices[i];
    return null;
  }

  function speak(text, cancel) {
    var synth = window.speechSynthesis;
    if (!synth || !text) return;
    if (cancel) synth.cancel();
    var u = new SpeechSynthesisUtterance(String(text));
    var voice = findVoice(load("ttsVoice", ""));
    if (voice) u.voice = voice;
    u.volume = volume();
    u.rate = 1.3;
    u.onerror = function (e) {
      if (e && e.error === "not-allowed") {
        speechRefused = true;
        showSoundChip();
      }
    };
    synth.speak(u);
  }

  function vantorelSpeak(text) {
    var body = new URLSearchParams();
    body.set("text", text || "");
    return fetch("/settings/alerts/test", { method: "POST", body: body }).catch(function () {
      toast("Could not reach Vantorel");
    });
  }
  window.vantorelSpeak = vantorelSpeak;

  function fillVoices() {
    var select = byId("ttsVoiceSelect");
    if (select && window.speechSynthesis) {
      var chosen = load("ttsVoice", "");
      select.textContent = "";
      var def = make("option", "", "Browser default");
      def.value = "";
      select.appendChild(def);
      window.speechSynthesis.getVoices().forEach(function (v) {
        var o = make("option", "", v.name + " (" + v.lang + ")");
        o.value = v.name;
        select.appendChild(o);
      });
      select.value = chosen;
    }
    var vol = byId("ttsVolume");
    if (vol) vol.value = String(volume());
  }
  if (window.speechSynthesis) window.speechSynthesis.addEventListener("voiceschanged", fillVoices);
  document.addEventListener("change", function (ev) {
    if (ev.target.id === "ttsVoiceSelect") store("ttsVoice", ev.target.value);
  });
  document.addEventListener("input", function (ev) {
    if (ev.target.id === "ttsVolume") store("ttsVolume", Number(ev.target.value));
  });

  // ---- The speaker chip -------------------------------------------------------

  function showSpeaker() {
    var chip = byId("statusSpeaker");
    if (!chip) return;
    var s = speakerState;
    if (!s || s.app || !(s.tabs >= 2)) {
      chip.hidden = true;
      return;
    }
    chip.hidden = false;
    if (s.you) {
      chip.textContent = "Alerts play here";
      chip.classList.add("speaker-here");
      chip.setAttribute("aria-disabled", "true");
      chip.title = s.tabs + " dashboard tabs are open; this one plays trigger sounds and speech";
    } else {
      chip.textContent = "Alerts play in another tab · Play here";
      chip.classList.remove("speaker-here");
      chip.removeAttribute("aria-disabled");
      chip.title = "Another Vantorel tab plays trigger sounds and speech. Click to play them here instead.";
    }
  }

  document.addEventListener("click", function (ev) {
    var chip = ev.target.closest && ev.target.closest("#statusSpeaker");
    if (!chip || !speakerState || speakerState.you) return;
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify({ action: "speak-here" }));
  });

  // ---- Alerts: the flash line and the timer cards ------------------------------

  var flashTimer = null;
  function alertArrived(a) {
    if (!a || a.isCancel) return;
    var willSpeak = isSpeaker() && !!a.tts && !soundLocked();
    if (willSpeak || a.bar || a.hasTimer || a.timerDuration > 0) return;
    var el = byId("alertFlash");
    if (!el) return;
    el.textContent = a.tts || a.triggerName || "";
    el.hidden = false;
    clearTimeout(flashTimer);
    flashTimer = setTimeout(function () { el.hidden = true; }, 3000);
  }

  var cards = {};  // key: {el, name, value, bar, end, total, warn, static}
  var animating = false;

  function showTimers(list) {
    var box = byId("alertTimers");
    if (!box) return;
    var seen = {};
    (Array.isArray(list) ? list : []).forEach(function (t) {
      var key = String(t.key);
      seen[key] = true;
      var c = cards[key];
      if (!c) {
        c = { el: make("div", "timer-card") };
        c.el.dataset.timerKey = key;
        c.name = make("span", "timer-name");
        c.value = make("span", "timer-value");
        c.dismiss = make("button", "timer-dismiss", "✕");
        c.dismiss.type = "button";
        c.dismiss.addEventListener("click", function () {
          fetch("/timers/dismiss?key=" + encodeURIComponent(key), { method: "POST" }).catch(function () {});
        });
        c.bar = make("div", "timer-bar");
        c.el.appendChild(c.name);
        c.el.appendChild(c.value);
        c.el.appendChild(c.dismiss);
        c.el.appendChild(c.bar);
        box.appendChild(c.el);
        cards[key] = c;
      }
      c.name.textContent = t.label || "";
      c.dismiss.setAttribute("aria-label", "Dismiss " + (t.label || ""));
      c.end = Date.now() + num(t.leftMs);
      c.total = num(t.totalMs);
      c.warn = num(t.warnMs);
      c.color = t.color || "";
      c.isStatic = !!t.static;
      c.el.classList.toggle("static", c.isStatic);
      c.el.style.borderLeftColor = c.isStatic ? c.color : "";
    });
    Object.keys(cards).forEach(function (key) {
      if (!seen[key]) {
        cards[key].el.remove();
        delete cards[key];
      }
    });
    if (!animating && Object.keys(cards).length) {
      animating = true;
      requestAnimationFrame(tickTimers);
    }
  }

  function tickTimers() {
    var keys = Object.keys(cards);
    if (!keys.length) {
      animating = false;
      return;
    }
    var now = Date.now();
    keys.forEach(function (key) {
      var c = cards[key];
      if (c.isStatic) {
        c.value.textContent = "";
        return;
      }
      var left = Math.max(c.end - now, 0);
      c.value.textContent = left > 0 ? (left / 1000).toFixed(1) + "s" : "0";
      c.bar.style.width = (c.total > 0 ? Math.max(left / c.total * 100, 0) : 0) + "%";
      var warning = c.warn > 0 && left <= c.warn;
      c.el.classList.toggle("warning", warning);
      c.el.classList.toggle("expired", left <= 0);
      c.bar.style.background = warning ? "" : c.color;
    });
    requestAnimationFrame(tickTimers);
  }

  // ---- Icons ------------------------------------------------------------------

  // Icons are drawn as SVG, which shows on every machine: an emoji needs a
  // font that many systems don't have. The templates' icon partials draw
  // the same shapes.
  var ICONS = {
    timer: '<circle cx="12" cy="13.5" r="7.5"/><path d="M12 9.5v4l2.5 2M10 2.5h4M12 2.5v3.5M18.5 6.5l1.5-1.5"/>',
    search: '<circle cx="10.5" cy="10.5" r="6"/><path d="M20 20l-5.2-5.2"/>',
    speak: '<path d="M4 4.5h16v11H11l-5 4v-4H4z"/><path d="M8 8.5h8M8 11.5h5"/>',
  };
  function icon(name) {
    var box = document.createElement("span");
    box.innerHTML = '<svg class="icon" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.8" ' +
      'stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">' + (ICONS[name] || "") + "</svg>";
    return box.firstChild;
  }
  window.vantorelIcon = icon;

  // ---- Copying ----------------------------------------------------------------

  function copyText(text, message) {
    var crlf = String(text).replace(/\r?\n/g, "\r\n");
    var done = function () { toast(message || "Copied"); };
    var fallback = function () {
      var box = make("textarea");
      box.value = crlf;
      box.setAttribute("readonly", "");
      box.style.position = "fixed";
      box.style.opacity = "0";
      document.body.appendChild(box);
      box.select();
      try { document.execCommand("copy"); } catch (e) { /* nothing more to try */ }
      box.remove();
      done();
    };
    if (navigator.clipboard && navigator.clipboard.writeText) {
      return navigator.clipboard.writeText(crlf).then(done, fallback);
    }
    fallback();
    return Promise.resolve();
  }
  window.vantorelCopyText = copyText;

  var MAX_PASTE = 5 * 1024 * 1024;

  function copyURL(url) {
    fetch(url).then(function (res) {
      return res.text().then(function (text) {
        if (!res.ok) {
          toast(text.trim() || "Nothing to copy");
          return;
        }
        if (text.length > MAX_PASTE) {
          toast("Too much to paste (" + (text.length / 1048576).toFixed(1) + " MB): use Save Raw Log Lines to File");
          return;
        }
        var lines = text.split(/\r?\n/).filter(function (l) { return l !== ""; }).length;
        var msg = res.headers.get("X-Log-Source") === "saved"
          ? "Copied " + lines + " lines. The log file wasn't found, so these are the fight's saved lines (no chat)."
          : "Copied " + lines + " log lines";
        copyText(text, msg);
      });
    }, function () { toast("Could not reach Vantorel"); });
  }

  function markCopied(button) {
    var split = button.closest(".split-button");
    var main = (split && split.querySelector("[data-copy]:not(.split-item)")) || button;
    if (!main.dataset.label) main.dataset.label = main.textContent;
    main.textContent = "Copied!";
    main.classList.add("copied");
    setTimeout(function () {
      main.textContent = main.dataset.label;
      main.classList.remove("copied");
    }, 1500);
    var pop = button.closest("details.popover");
    if (pop) pop.open = false;
  }

  document.addEventListener("click", function (ev) {
    var b = ev.target.closest && ev.target.closest("[data-copy],[data-copy-url]");
    if (!b) return;
    ev.preventDefault();
    if (b.hasAttribute("data-copy-url")) {
      copyURL(b.getAttribute("data-copy-url"));
      return;
    }
    copyText(b.getAttribute("data-copy"), b.getAttribute("data-copy-message") || "Parse copied");
    markCopied(b);
  });

  window.vantorelCopyActXML = function (ev, button) {
    if (ev) ev.preventDefault();
    copyText((button && button.getAttribute("data-act-xml")) || "", "ACT trigger XML copied");
  };

  // A timeline draft's text box keeps its form's copy button holding what
  // is in the box now.
  document.addEventListener("input", function (ev) {
    var box = ev.target;
    if (box.tagName !== "TEXTAREA" || !box.form) return;
    var button = box.form.querySelector("[data-copy]");
    if (button) button.setAttribute("data-copy", box.value);
  });

  // ---- Trigger builder helpers ---------------------------------------------------

  var HEX = /^#[0-9a-fA-F]{6}$/;

  function macroLine(builder) {
    var field = function (n) {
      var el = builder.querySelector('[name="' + n + '"]');
      return el ? String(el.value).trim() : "";
    };
    var secs = parseFloat(field("seconds"));
    var line = "/tellchannel " + (field("channel") || "<your channel>") + " VLA " + (field("name") || "Putrefy") +
      " " + (isFinite(secs) ? String(secs) : "19.2");
    var color = (field("macro_color") || field("color")).toLowerCase();
    var def = String(builder.getAttribute("data-default-color") || "").toLowerCase();
    if (HEX.test(color) && color !== def) line += " " + color;
    return line;
  }

  function updateBuilders(root) {
    (root || document).querySelectorAll("[data-quick-builder]").forEach(function (b) {
      var out = b.querySelector("[data-macro]");
      if (out) {
        var line = macroLine(b);
        if ("value" in out && out.tagName !== "BUTTON") out.value = line;
        else out.textContent = line;
        var copy = b.querySelector("[data-copy]");
        if (copy) copy.setAttribute("data-copy", line);
      }
    });
  }
  document.addEventListener("input", function (ev) {
    var b = ev.target.closest && ev.target.closest("[data-quick-builder]");
    if (b) updateBuilders(b.parentNode);
  });

  document.addEventListener("click", function (ev) {
    var b = ev.target.closest && ev.target.closest("[data-try-pattern]");
    if (!b) return;
    var form = document.querySelector("[data-pattern-tester]") || document.getElementById("patternTester");
    if (!form) return;
    ["line", "pattern", "say", "bar", "player"].forEach(function (n) {
      var v = b.getAttribute("data-" + n);
      var el = form.querySelector('[name="' + n + '"]');
      if (el && (v != null || n !== "player")) el.value = v || "";
    });
    if (form.requestSubmit) form.requestSubmit();
    form.scrollIntoView({ block: "nearest" });
  });

  window.vantorelTestFormTrigger = function () {
    var form = document.querySelector("[data-trigger-form]");
    if (!form) return;
    var val = function (n) {
      var el = form.querySelector('[name="' + n + '"]');
      if (!el) return "";
      if (el.type === "checkbox") return el.checked;
      return String(el.value).trim();
    };
    var sound = val("sound");
    var duration = Number(val("timerDuration")) || 0;
    var barText = val("barText");
    var tts = val("tts");
    if (!tts && (!sound || sound === "none") && !(duration > 0) && !barText) {
      toast("This trigger says, plays, shows and starts nothing yet");
      return;
    }
    var warnSound = val("timerWarningSound");
    var alert = {
      triggerId: "form_test",
      triggerName: val("name") || "Test trigger",
      tts: tts,
      sound: sound || "none",
      timerDuration: duration,
      timerWarning: Number(val("timerWarning")) || 0,
      timerWarningTts: val("timerWarningTts"),
      timerColor: val("timerColor"),
      timerWarningSound: warnSound === "none" ? "" : warnSound,
      timerLinger: Number(val("timerLinger")) || 0,
      timerPerTarget: val("timerPerTarget") === true,
    };
    if (barText) {
      var secs = Number(val("barSeconds"));
      alert.bar = {
        text: barText,
        seconds: isFinite(secs) && val("barSeconds") !== "" ? secs : 5,
        color: val("barColor"),
        background: val("barBackground"),
        card: val("barWhere") === "card" ? val("barCard") : "",
      };
    }
    fetch("/triggers/test", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(alert),
    }).catch(function () { toast("Could not reach Vantorel"); });
  };

  // ---- Colours -----------------------------------------------------------------

  window.vantorelColor = function (name, opacity) {
    var v = getComputedStyle(document.documentElement).getPropertyValue("--" + name).trim();
    if (opacity == null || !HEX.test(v)) return v;
    var n = parseInt(v.slice(1), 16);
    return "rgba(" + (n >> 16) + ", " + ((n >> 8) & 255) + ", " + (n & 255) + ", " + opacity + ")";
  };

  var PRESETS = ["#ffffff", "#c9d1d9", "#8b949e", "#30363d", null, "#000000", "#f85149", "#ff7b00", "#e3b341",
    "#f2e94e", "#3fb950", "#2ea043", "#39c5cf", "#388bfd", "#1f4fbf", "#bc8cff", "#f778ba", "#8b1e2d"];

  function closePickers(except) {
    document.querySelectorAll(".color-pop").forEach(function (p) { if (p !== except) p.hidden = true; });
  }

  function setupPicker(input) {
    if (input.dataset.picker) return;
    input.dataset.picker = "1";
    input.type = "hidden";
    var wrap = make("span", "color-picker");
    var swatch = make("button", "color-swatch");
    swatch.type = "button";
    swatch.setAttribute("aria-label", "Pick a colour");
    var pop = make("div", "color-pop");
    pop.hidden = true;
    var grid = make("div", "color-grid");
    var hex = make("input", "color-hex");
    hex.type = "text";
    hex.maxLength = 7;
    var native = make("input");
    native.type = "color";
    native.hidden = true;
    var more = make("button", "btn btn-small", "More…");
    more.type = "button";
    var done = make("button", "btn btn-small", "Done");
    done.type = "button";
    var show = function () {
      swatch.style.background = HEX.test(input.value) ? input.value : "transparent";
      hex.value = input.value;
    };
    var take = function (v) {
      v = String(v || "").trim();
      if (v && v.charAt(0) !== "#") v = "#" + v;
      if (!HEX.test(v)) return;
      input.value = v.toLowerCase();
      show();
      input.dispatchEvent(new Event("input", { bubbles: true }));
    };
    PRESETS.forEach(function (c) {
      var color = c || window.vantorelColor("bar-background-default") || "#141820";
      var b = make("button", "color-preset");
      b.type = "button";
      b.style.background = color;
      b.title = color;
      b.addEventListener("click", function () { take(color); });
      grid.appendChild(b);
    });
    hex.addEventListener("input", function () { take(hex.value); });
    more.addEventListener("click", function () { native.click(); });
    native.addEventListener("input", function () { take(native.value); });
    done.addEventListener("click", function () { pop.hidden = true; swatch.focus(); });
    swatch.addEventListener("click", function () {
      closePickers(pop);
      pop.hidden = !pop.hidden;
    });
    pop.appendChild(grid);
    pop.appendChild(hex);
    pop.appendChild(more);
    pop.appendChild(native);
    pop.appendChild(done);
    input.parentNode.insertBefore(wrap, input);
    wrap.appendChild(swatch);
    wrap.appendChild(pop);
    wrap.appendChild(input);
    show();
  }

  // ---- Pop-overs and dialogs -------------------------------------------------

  var pressOnBackdrop = false;
  document.addEventListener("mousedown", function (ev) {
    pressOnBackdrop = !!(ev.target.classList && ev.target.classList.contains("modal-backdrop"));
  });

  document.addEventListener("click", function (ev) {
    var t = ev.target;
    if (!t.closest) return;
    if (!t.closest(".color-picker")) closePickers(null);
    var inside = t.closest("details.popover");
    document.querySelectorAll("details.popover[open]").forEach(function (d) {
      if (d !== inside && !d.contains(inside)) d.open = false;
    });
    var close = t.closest(".popover .btn-close");
    if (close) close.closest("details.popover").open = false;
    if (t.classList.contains("modal-backdrop") && pressOnBackdrop) closeDialog();
  });

  document.addEventListener("toggle", function (ev) {
    var d = ev.target;
    if (!d.matches || !d.matches("details.popover") || !d.open) return;
    d.classList.remove("popover-flip");
    var body = d.querySelector(".popover-body");
    if (!body) return;
    var edge = byId("encPane") || document.documentElement;
    var limit = edge === document.documentElement ? window.innerWidth : edge.getBoundingClientRect().right;
    if (body.getBoundingClientRect().right > limit) d.classList.add("popover-flip");
  }, true);

  function closeDialog() {
    var holder = byId("modalContainer");
    if (!holder || !holder.firstChild) return;
    if (holder.dataset.dirty === "1" && !window.confirm("Close without saving your changes?")) return;
    holder.dataset.dirty = "";
    holder.textContent = "";
  }

  document.addEventListener("input", function (ev) {
    var holder = byId("modalContainer");
    if (holder && holder.contains(ev.target) && ev.target.form) holder.dataset.dirty = "1";
  });

  document.addEventListener("keydown", function (ev) {
    if (ev.key !== "Escape") return;
    var pick = document.querySelector(".color-pop:not([hidden])");
    if (pick) {
      pick.hidden = true;
      var sw = pick.parentNode.querySelector(".color-swatch");
      if (sw) sw.focus();
      return;
    }
    var pop = document.querySelector("details.popover[open]");
    if (pop) {
      pop.open = false;
      var summary = pop.querySelector("summary");
      if (summary) summary.focus();
      return;
    }
    closeDialog();
  });

  // ---- Fight groups -------------------------------------------------------------

  function collapsed() {
    var v = load("collapsedRuns", []);
    return Array.isArray(v) ? v : [];
  }

  function setGroup(button, collapse) {
    var group = button.closest("[data-tree-group]") || button.parentNode;
    if (group) group.classList.toggle("collapsed", collapse);
    button.setAttribute("aria-expanded", collapse ? "false" : "true");
  }

  function saveCollapsed(key, collapse) {
    var keys = collapsed().filter(function (k) { return k !== key; });
    if (collapse) keys.push(key);
    store("collapsedRuns", keys.slice(-500));
  }

  function applyCollapsed(root) {
    var keys = collapsed();
    (root || document).querySelectorAll("[data-tree-toggle]").forEach(function (b) {
      setGroup(b, keys.indexOf(b.getAttribute("data-tree-toggle")) >= 0);
    });
  }

  document.addEventListener("click", function (ev) {
    var t = ev.target.closest && ev.target.closest("[data-tree-toggle],[data-tree-all]");
    if (!t) return;
    if (t.hasAttribute("data-tree-toggle")) {
      var expanded = t.getAttribute("aria-expanded") !== "false";
      setGroup(t, expanded);
      saveCollapsed(t.getAttribute("data-tree-toggle"), expanded);
      return;
    }
    var collapse = t.getAttribute("data-tree-all") === "collapse";
    document.querySelectorAll("[data-tree-toggle]").forEach(function (b) {
      setGroup(b, collapse);
      saveCollapsed(b.getAttribute("data-tree-toggle"), collapse);
    });
  });

  // ---- Slider read-outs ----------------------------------------------------------

  function readout(input) {
    var kind = input.getAttribute("data-readout");
    var out = input.parentNode && input.parentNode.querySelector("[data-readout-for='" + input.name + "'], output");
    if (!out) return;
    var v = Number(input.value);
    if (kind === "percent") out.textContent = Math.round(v) + "%";
    else if (kind === "fraction") out.textContent = Math.round(v * 100) + "%";
    else if (kind === "rate") out.textContent = String(Number(Math.pow(3, v / 10).toFixed(2))) + "×";
  }
  function readouts(root) { (root || document).querySelectorAll("input[data-readout]").forEach(readout); }
  document.addEventListener("input", function (ev) {
    if (ev.target.matches && ev.target.matches("input[data-readout]")) readout(ev.target);
  });

  // ---- Story filter --------------------------------------------------------------

  function storyFilter(items, text, hidden) {
    var words = String(text || "").toLowerCase().split(/\s+/).filter(Boolean);
    var kinds = hidden || [];
    Array.prototype.forEach.call(items, function (item) {
      var kind = item.getAttribute("data-kind");
      var content = item.textContent.toLowerCase();
      var hide = kinds.indexOf(kind) >= 0 || words.some(function (w) { return content.indexOf(w) < 0; });
      item.hidden = hide;
    });
  }
  window.vantorelStoryFilter = storyFilter;

  function filterSection(section) {
    var list = section.querySelector("[data-story-list]");
    if (!list) return;
    var box = section.querySelector("[data-story-filter]");
    var hidden = [];
    section.querySelectorAll("input[data-story-hide]").forEach(function (c) {
      if (c.checked) hidden = hidden.concat(c.getAttribute("data-story-hide").split(/\s+/).filter(Boolean));
    });
    storyFilter(list.children, box ? box.value : "", hidden);
  }
  ["input", "change"].forEach(function (t) {
    document.addEventListener(t, function (ev) {
      var el = ev.target;
      if (!el.matches || !el.matches("[data-story-filter],input[data-story-hide]")) return;
      var section = el.closest(".story,[data-story]");
      if (section) filterSection(section);
    });
  });

  // ---- htmx: titles, loading bar, errors, swaps -----------------------------------

  var loadingTimer = null;
  document.addEventListener("htmx:beforeRequest", function (ev) {
    var target = ev.detail && ev.detail.target;
    if (!target || (target.id !== "page" && target.id !== "encPane")) return;
    clearTimeout(loadingTimer);
    loadingTimer = setTimeout(function () { document.body.classList.add("page-loading"); }, 250);
  });

  document.addEventListener("htmx:afterRequest", function (ev) {
    clearTimeout(loadingTimer);
    document.body.classList.remove("page-loading");
    var xhr = ev.detail && ev.detail.xhr;
    if (!xhr) return;
    // htmx knows no "HX-Title": the page title follows the navigation here.
    var title = headerText(xhr.getResponseHeader("HX-Title"));
    if (title) document.title = title;
    if (!ev.detail.successful) return;
    var elt = ev.detail.elt;
    var pop = elt && elt.closest && elt.closest("details.popover");
    if (pop) {
      if (pop.id === "classPop") setTimeout(function () { pop.open = false; }, 1200);
      else pop.open = false;
    }
  });

  document.addEventListener("htmx:responseError", function (ev) {
    var xhr = ev.detail && ev.detail.xhr;
    var text = xhr && typeof xhr.responseText === "string" ? xhr.responseText.trim() : "";
    // A dialog with an error banner of its own shows the refusal there.
    var elt = ev.detail && ev.detail.elt;
    var dialog = elt && elt.closest && elt.closest(".act-modal");
    var banner = dialog && dialog.querySelector(".act-error");
    if (banner) {
      banner.textContent = text || "Request failed";
      banner.hidden = false;
      return;
    }
    toast(text || "Request failed");
  });
  document.addEventListener("htmx:sendError", function () { toast("Request failed"); });

  function setupPage(root) {
    (root || document).querySelectorAll("input.form-color").forEach(setupPicker);
    readouts(root);
    applyCollapsed(root);
    updateBuilders(root);
  }

  document.addEventListener("htmx:afterSwap", function (ev) {
    var target = ev.detail && ev.detail.target;
    var holder = byId("modalContainer");
    if (holder && target === holder) holder.dataset.dirty = "";
    showConn();
    showSpeaker();
    showSoundChip();
    setupPage(document);
    fillVoices();
    if (byId("meterHead")) renderMeter();
  });

  // ---- Start ----------------------------------------------------------------

  function fetchJSON(url, then) {
    fetch(url).then(function (res) {
      if (!res.ok) return null;
      return res.json();
    }).then(function (v) { if (v !== null && v !== undefined) then(v); }).catch(function () {});
  }

  setupPage(document);
  fillVoices();
  renderMeter();
  fetchJSON("/api/live", function (v) { handle("encounter_update", v); });
  fetchJSON("/api/status", function (v) { showStatus(v); });
  fetchJSON("/api/timers", function (v) { showTimers(v); });
  connect();
})();
