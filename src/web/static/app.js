// The dashboard's socket: one WebSocket to /ws per page. Each server
// message is fired again as the document event "vl:" + its action, and
// "status" keeps the status bar current. Outside text is only ever set as
// text, never as markup.
(function () {
  "use strict";

  function byId(id) { return document.getElementById(id); }

  function setText(id, text) {
    var el = byId(id);
    if (el) el.textContent = text;
    return el;
  }

  function showStatus(s) {
    if (!s) return;
    var mode = s.mode || "";
    if (s.simulationSpeed > 1) mode += " " + s.simulationSpeed + "×";
    setText("statusMode", mode);
    var player = byId("statusPlayer");
    if (player) {
      player.textContent = s.playerName + (s.server ? " · " + s.server : "");
      player.hidden = !s.playerName;
    }
    var cls = byId("statusClass");
    if (cls) {
      cls.textContent = s.yourClass || "Class?";
      cls.classList.toggle("class-unknown", !s.yourClass);
      cls.title = s.classNote || "";
    }
    setText("statusZone", s.currentZone || "");
    var combat = byId("statusCombat");
    if (combat) {
      combat.textContent = s.isCombatActive ? "In combat: " + (s.combatTitle || "") : "Out of combat";
      combat.classList.toggle("in-combat", !!s.isCombatActive);
    }
    document.querySelectorAll("[data-inbox-count]").forEach(function (b) {
      b.textContent = String(s.inboxCount || 0);
      b.dataset.inboxCount = String(s.inboxCount || 0);
      b.hidden = !s.inboxCount;
    });
  }

  var connected = false;

  function setConnected(on) {
    connected = on;
    var conn = byId("statusConn");
    if (!conn) return;
    conn.classList.toggle("connected", on);
    var label = conn.querySelector(".conn-label");
    if (label) label.textContent = on ? "Connected" : "Connecting…";
  }

  function connect() {
    var scheme = location.protocol === "https:" ? "wss://" : "ws://";
    var ws = new WebSocket(scheme + location.host + "/ws");
    ws.onopen = function () {
      setConnected(true);
      ws.send(JSON.stringify({ action: "hello" }));
    };
    ws.onmessage = function (ev) {
      String(ev.data).split("\n").forEach(function (line) {
        if (!line) return;
        var msg;
        try { msg = JSON.parse(line); } catch (e) { return; }
        if (!msg || typeof msg.action !== "string") return;
        if (msg.action === "status") showStatus(msg.data);
        document.dispatchEvent(new CustomEvent("vl:" + msg.action, { detail: msg.data }));
      });
    };
    ws.onclose = function () {
      setConnected(false);
      setTimeout(connect, 2000);
    };
  }

  // A boosted link swaps in a whole new body, whose indicator starts
  // "Connecting…": the socket lives on, so show its state again.
  document.addEventListener("htmx:afterSwap", function () { setConnected(connected); });

  connect();
})();
