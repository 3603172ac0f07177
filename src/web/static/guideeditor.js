// The guide editor script. Every guide text box (a textarea.guide-text)
// gets a code editor that colours Markdown and the timeline language,
// shows the check's messages on their lines and follows the cursor; the
// textarea stays the form's field and takes every change back with an
// input event, so the check, Save and the unsaved-changes guard work as
// with the plain box, which is also what stays when the editor can't be
// loaded. The editor's library is fetched the first time something needs
// it. The same script colours the builder's code line and the timeline
// and Markdown examples of the help pages, read-only. The page loads it
// with each guide pane and help page: a second load looks for new boxes
// and keeps the first's helpers.
(function () {
  "use strict";
  if (window.vantorelGuideBox) {
    window.vantorelGuideBox.upgrade(document);
    return;
  }

  var LIB = "/static/vendor/codemirror/";
  var SCRIPTS = ["lib/codemirror.js", "addon/mode/simple.js", "mode/markdown/markdown.js", "addon/lint/lint.js"];
  var STYLES = [LIB + "lib/codemirror.css", LIB + "addon/lint/lint.css", "/static/guideeditor.css"];

  function lf(s) { return String(s || "").replace(/\r\n/g, "\n"); }

  // saved: the box holds the text the page brought, line ends aside.
  function saved(box) { return lf(box.value) === lf(box.defaultValue); }

  // cursorLine: the line of the cursor, from 1: the editor's when the box
  // has one.
  function cursorLine(box) {
    if (box.vlEditor) return box.vlEditor.getCursor().line + 1;
    var at = typeof box.selectionStart === "number" ? box.selectionStart : 0;
    return lf(box.value.slice(0, at)).split("\n").length;
  }

  // headings: each "###" heading outside code fences, with its line (from
  // 1) and its name without its bracket tags.
  function headings(text) {
    var out = [];
    var fence = false;
    lf(text).split("\n").forEach(function (line, i) {
      if (/^\s*```/.test(line)) {
        fence = !fence;
        return;
      }
      if (fence) return;
      var m = /^###[ \t]+(.*)$/.exec(line);
      if (!m) return;
      var name = m[1].replace(/(\s*\[[^\]]*\])+\s*$/, "").trim().replace(/\s+/g, " ");
      out.push({ line: i + 1, name: name });
    });
    return out;
  }

  // ---- Loading the library ----------------------------------------------------------

  var loading = null;

  function addScript(src) {
    return new Promise(function (resolve, reject) {
      var s = document.createElement("script");
      s.src = src;
      s.onload = resolve;
      s.onerror = function () { reject(new Error("could not load " + src)); };
      document.head.appendChild(s);
    });
  }

  // library resolves with CodeMirror once its files ran, in order; it
  // rejects when any of them can't be fetched, and the plain boxes stay.
  function library() {
    if (loading) return loading;
    STYLES.forEach(function (href) {
      if (document.querySelector('link[href="' + href + '"]')) return;
      var l = document.createElement("link");
      l.rel = "stylesheet";
      l.href = href;
      document.head.appendChild(l);
    });
    var there = !!(window.CodeMirror && window.CodeMirror.simpleMode && window.CodeMirror.defaults && "lint" in window.CodeMirror.defaults);
    loading = SCRIPTS.reduce(function (p, src) {
      return p.then(function () { return there ? null : addScript(LIB + src); });
    }, Promise.resolve()).then(function () {
      if (!window.CodeMirror || !window.CodeMirror.simpleMode) throw new Error("no editor");
      defineTimeline(window.CodeMirror);
      return window.CodeMirror;
    });
    return loading;
  }

  // ---- The timeline language ---------------------------------------------------------

  var keywords = {};

  function useKeywords(text) {
    String(text || "").split(/\s+/).forEach(function (w) {
      if (w) keywords[w.toLowerCase()] = true;
    });
  }

  var WORD = /[^\s"\/\[\]#]+/;

  // The language's tokens: "#" starts a comment to the line's end,
  // "[...]" is a tag, strings in double quotes and patterns between
  // slashes (a backslash escapes the closing mark), words starting with a
  // digit, "." or "+" are numbers, words starting with "$" variables, and
  // the keyword list's words (any case) keywords.
  function defineTimeline(CM) {
    if (CM.modes.timeline) return;
    var rules = {
      start: [
        { regex: /#.*/, token: "comment" },
        { regex: /\[[^\]]*\]?/, token: "tag" },
        { regex: /"(?:[^\\"]|\\.)*"?/, token: "string" },
        { regex: /\/(?:[^\\\/]|\\.)*\/?/, token: "string-2" },
        { regex: /[0-9.+][^\s"\/\[\]#]*/, token: "number" },
        { regex: /\$[^\s"\/\[\]#]*/, token: "variable-2" },
        { regex: WORD, token: "word" },
        { regex: /\s+/, token: null },
      ],
    };
    // The simple mode names a rule's token, so a word is told from a
    // keyword after it matched.
    CM.defineMode("timeline", function (config) {
      var mode = CM.simpleMode(config, rules);
      var token = mode.token;
      mode.token = function (stream, state) {
        var start = stream.pos;
        var style = token(stream, state);
        if (style !== "word") return style;
        return keywords[stream.string.slice(start, stream.pos).toLowerCase()] ? "keyword" : null;
      };
      mode.lineComment = "#";
      return mode;
    });
    CM.defineMIME("text/x-timeline", "timeline");
  }

  // ---- Text boxes ------------------------------------------------------------------------

  function checkArea(box) {
    var wrap = box.closest(".guide-textbox");
    var next = wrap && wrap.nextElementSibling;
    while (next && !next.classList.contains("guide-check-area")) next = next.nextElementSibling;
    return next;
  }

  // annotations reads the check area: the message at its line as an
  // error, each finding at its line by its level.
  function annotations(box, cm) {
    var area = checkArea(box);
    var out = [];
    if (!area) return out;
    var add = function (line, severity, message) {
      var n = parseInt(line, 10);
      if (!(n > 0) || n > cm.lineCount()) return;
      out.push({
        from: window.CodeMirror.Pos(n - 1, 0),
        to: window.CodeMirror.Pos(n - 1, cm.getLine(n - 1).length),
        severity: severity,
        message: message,
      });
    };
    area.querySelectorAll(".guide-check-msg.is-error[data-line]").forEach(function (m) {
      add(m.getAttribute("data-line"), "error", m.textContent.trim());
    });
    area.querySelectorAll(".guide-lint-list li[data-line]").forEach(function (li) {
      var level = li.getAttribute("data-level");
      var severity = level === "error" ? "error" : level === "warning" ? "warning" : "info";
      var msg = li.querySelector(".lint-msg");
      add(li.getAttribute("data-line"), severity, msg ? msg.textContent.trim() : level);
    });
    return out;
  }

  // openLinks puts, while the text is as saved, a link into the builder at
  // the end of each "###" line of a box with a cursor bar.
  function openLinks(box, cm) {
    (box.vlLinks || []).forEach(function (b) { b.clear(); });
    box.vlLinks = [];
    var bar = box.closest(".guide-textbox");
    bar = bar && bar.querySelector("[data-guide-cursor]");
    if (!bar || !saved(box)) return;
    var base = bar.getAttribute("data-base") || "";
    headings(box.value).forEach(function (h, k) {
      var a = document.createElement("a");
      a.className = "guide-open-link";
      a.href = base + "&trigger=" + k;
      a.textContent = "open in the builder";
      a.setAttribute("data-open-trigger", String(k));
      a.addEventListener("click", function (ev) {
        if (!window.vantorelOpenPane) return;
        ev.preventDefault();
        window.vantorelOpenPane(a.getAttribute("href"), "guidePane");
      });
      var line = h.line - 1;
      box.vlLinks.push(cm.setBookmark(window.CodeMirror.Pos(line, cm.getLine(line).length), { widget: a }));
    });
  }

  function editBox(CM, box) {
    if (box.vlEditor || !box.isConnected) return;
    useKeywords(box.getAttribute("data-keywords"));
    var cm = CM.fromTextArea(box, {
      mode: { name: "markdown", fencedCodeBlockHighlighting: true },
      lineNumbers: true,
      lineWrapping: true,
      indentUnit: 2,
      tabSize: 2,
      viewportMargin: Infinity,
      gutters: ["CodeMirror-lint-markers"],
      lint: { getAnnotations: function (text, options, ed) { return annotations(box, ed); }, lintOnChange: false },
      screenReaderLabel: box.getAttribute("aria-label") || "",
    });
    box.vlEditor = cm;
    var rows = parseInt(box.getAttribute("rows"), 10) || 6;
    cm.setSize(null, Math.round(rows * 1.5 + 1) + "em");
    cm.getWrapperElement().classList.add("guide-editor");
    cm.on("change", function () {
      box.value = cm.getValue();
      box.dispatchEvent(new Event("input", { bubbles: true }));
      openLinks(box, cm);
    });
    cm.on("cursorActivity", function () {
      box.dispatchEvent(new CustomEvent("vl:guideCursor", { bubbles: true }));
    });
    cm.on("focus", function () {
      box.dispatchEvent(new CustomEvent("vl:guideCursor", { bubbles: true }));
    });
    openLinks(box, cm);
    cm.performLint();
  }

  // ---- Read-only views ---------------------------------------------------------------

  function viewCode(CM, code, mode, words) {
    useKeywords(words);
    var pre = code.closest("pre") || code;
    if (pre.vlViewed) return;
    pre.vlViewed = true;
    var text = code.textContent.replace(/\n$/, "");
    var holder = document.createElement("div");
    holder.className = "guide-code-view";
    pre.parentNode.insertBefore(holder, pre);
    CM(holder, {
      value: text,
      mode: mode,
      readOnly: true,
      lineWrapping: true,
      viewportMargin: Infinity,
      cursorBlinkRate: -1,
      screenReaderLabel: mode === "timeline" ? "Timeline code" : "Markdown",
    });
    pre.hidden = true;
  }

  function upgrade(root) {
    root = root || document;
    var boxes = Array.prototype.slice.call(root.querySelectorAll("textarea.guide-text"));
    if (root.matches && root.matches("textarea.guide-text")) boxes.push(root);
    var lines = Array.prototype.slice.call(root.querySelectorAll("pre.trigger-code code.language-timeline"));
    var help = [];
    root.querySelectorAll("article.help-article[data-keywords]").forEach(function (art) {
      art.querySelectorAll("pre > code.language-timeline, pre > code.language-markdown").forEach(function (c) {
        help.push({ code: c, words: art.getAttribute("data-keywords") });
      });
    });
    boxes = boxes.filter(function (b) { return !b.vlEditor; });
    if (!boxes.length && !lines.length && !help.length) return;
    library().then(function (CM) {
      boxes.forEach(function (b) { editBox(CM, b); });
      lines.forEach(function (c) {
        viewCode(CM, c, "timeline", c.closest("pre").getAttribute("data-keywords"));
      });
      help.forEach(function (h) {
        var md = h.code.classList.contains("language-markdown");
        viewCode(CM, h.code, md ? { name: "markdown", fencedCodeBlockHighlighting: true } : "timeline", h.words);
      });
    }, function () { /* no editor: the plain boxes and blocks stay */ });
  }

  // A check that answers puts its messages on the editor's lines.
  document.addEventListener("htmx:afterSwap", function (ev) {
    var target = ev.detail && ev.detail.target;
    if (!target || !target.classList || !target.classList.contains("guide-check-area")) return;
    var wrap = target.previousElementSibling;
    while (wrap && !wrap.classList.contains("guide-textbox")) wrap = wrap.previousElementSibling;
    var box = wrap && wrap.querySelector("textarea.guide-text");
    if (box && box.vlEditor) box.vlEditor.performLint();
  });
  document.addEventListener("htmx:afterSettle", function (ev) {
    var target = ev.detail && ev.detail.target;
    if (target && target.querySelectorAll) upgrade(target);
  });

  // ---- The builder's page-side switches ------------------------------------------------------

  function showWhen(form) {
    var when = form.querySelector("[data-when]");
    if (!when) return;
    var ability = when.value === "ability" || when.value === "hit";
    form.querySelectorAll("[data-when-ability]").forEach(function (e) { e.hidden = !ability; });
    form.querySelectorAll("[data-when-pattern]").forEach(function (e) { e.hidden = ability; });
  }

  document.addEventListener("change", function (ev) {
    var t = ev.target;
    var form = t && t.closest && t.closest("form[data-trigger-form]");
    if (!form) return;
    if (t.matches("[data-when]")) showWhen(form);
    if (t.matches("[data-bar-where]")) {
      var card = form.querySelector("[data-bar-card]");
      if (!card) return;
      card.hidden = t.value !== "card";
      if (!card.hidden) card.focus();
    }
  });

  // "Copy for ACT": the XML sits in the button's data attribute.
  document.addEventListener("click", function (ev) {
    var b = ev.target.closest && ev.target.closest("[data-copy-text]");
    if (!b || !navigator.clipboard) return;
    navigator.clipboard.writeText(b.getAttribute("data-copy-text")).then(function () {
      if (b.vlCopied) clearTimeout(b.vlCopied);
      else b.vlText = b.textContent;
      b.textContent = "Copied";
      b.vlCopied = setTimeout(function () {
        b.textContent = b.vlText;
        b.vlCopied = null;
      }, 1500);
    }, function () { /* the clipboard said no: nothing changes */ });
  });

  // "▶ Test" plays the form's trigger once.
  document.addEventListener("click", function (ev) {
    var b = ev.target.closest && ev.target.closest("[data-test-trigger]");
    if (b && window.vantorelTestFormTrigger) window.vantorelTestFormTrigger();
  });

  window.vantorelGuideBox = {
    saved: saved,
    cursorLine: cursorLine,
    headings: headings,
    upgrade: upgrade,
    // loaded resolves once the editor's library ran (for tests and
    // screenshots that wait for it); it rejects when it can't load.
    loaded: function () { return library(); },
  };
  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", function () { upgrade(document); });
  } else {
    upgrade(document);
  }
})();
