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
  var SCRIPTS = ["lib/codemirror.js", "addon/mode/simple.js", "mode/markdown/markdown.js", "addon/lint/lint.js",
    "addon/dialog/dialog.js", "addon/search/searchcursor.js", "addon/search/search.js"];
  var STYLES = [LIB + "lib/codemirror.css", LIB + "addon/lint/lint.css", LIB + "addon/dialog/dialog.css",
    "/static/guideeditor.css"];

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
    var there = !!(window.CodeMirror && window.CodeMirror.simpleMode && window.CodeMirror.defaults &&
      "lint" in window.CodeMirror.defaults && window.CodeMirror.commands.findPersistent);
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

  // "Copy for ACT": the XML sits in the button's data attribute. The
  // shell's copy falls back to a selected text box where the page has no
  // Clipboard API (as when opened from another device).
  document.addEventListener("click", function (ev) {
    var b = ev.target.closest && ev.target.closest("[data-copy-text]");
    if (!b) return;
    var text = b.getAttribute("data-copy-text");
    var copying = window.vantorelCopyText ? window.vantorelCopyText(text, "Copied for ACT")
      : navigator.clipboard ? navigator.clipboard.writeText(text) : Promise.reject(new Error("no clipboard"));
    Promise.resolve(copying).then(function () {
      if (b.vlCopied) clearTimeout(b.vlCopied);
      else b.vlNodes = Array.prototype.slice.call(b.childNodes);
      b.textContent = "Copied";
      b.vlCopied = setTimeout(function () {
        b.textContent = "";
        b.vlNodes.forEach(function (n) { b.appendChild(n); });
        b.vlCopied = null;
      }, 1500);
    }, function () { /* the clipboard said no: nothing changes */ });
  });

  // "▶ Test" plays the form's trigger once.
  document.addEventListener("click", function (ev) {
    var b = ev.target.closest && ev.target.closest("[data-test-trigger]");
    if (b && window.vantorelTestFormTrigger) window.vantorelTestFormTrigger();
  });

  // ---- The guide editor page --------------------------------------------------------------

  // The page (/editor) holds one file in #editorPane: a form with the
  // whole text in a box. The toolbar works on that box's code editor and
  // says in a short status line why a button did nothing.
  var LEAVE = "Leave it without saving your changes?";
  var editorDirty = false;

  function editorForm() { return document.querySelector("#editorPane form[data-editor-form]"); }
  function editorBox() {
    var form = editorForm();
    return form ? form.querySelector("textarea.guide-text") : null;
  }

  var statusTimer = null;
  function toolStatus(text) {
    var el = document.querySelector("[data-editor-toolstatus]");
    if (!el) return;
    el.textContent = text;
    if (statusTimer) clearTimeout(statusTimer);
    statusTimer = setTimeout(function () { el.textContent = ""; }, 4000);
  }

  function markDirty(on) {
    editorDirty = !!on;
    document.querySelectorAll("[data-editor-dot]").forEach(function (d) { d.hidden = !editorDirty; });
  }

  // markOpen marks the open file in the tree.
  function markOpen() {
    var file = document.querySelector("#editorPane [data-editor-file]");
    var path = file ? file.getAttribute("data-path") : null;
    document.querySelectorAll("#editorTree .editor-node").forEach(function (n) {
      n.classList.toggle("is-open", n.getAttribute("data-path") === path);
      if (n.getAttribute("data-path") === path) n.setAttribute("aria-current", "true");
      else n.removeAttribute("aria-current");
    });
  }

  // editorOf gives the open file's code editor, or null after saying why.
  function editorOf() {
    var box = editorBox();
    if (!box) {
      toolStatus("Open a file first.");
      return null;
    }
    if (!box.vlEditor) {
      toolStatus("The code editor isn't loaded yet.");
      return null;
    }
    return box.vlEditor;
  }

  // blocks lists the lines of a text, each with whether it lies in a code
  // fence (fence lines count as inside).
  function fenced(lines) {
    var inside = false;
    return lines.map(function (line) {
      if (/^\s*```/.test(line)) {
        inside = !inside;
        return true;
      }
      return inside;
    });
  }

  // outline lists the "##" and "###" headings outside fences: line (from
  // 0), level and name without tags.
  function outline(cm) {
    var lines = cm.getValue().split("\n");
    var inFence = fenced(lines);
    var out = [];
    lines.forEach(function (line, i) {
      if (inFence[i]) return;
      var m = /^(#{2,3})[ \t]+(.*)$/.exec(line);
      if (!m) return;
      var name = m[2].replace(/(\s*\[[^\]]*\])+\s*$/, "").trim().replace(/\s+/g, " ");
      out.push({ line: i, level: m[1].length, name: name || m[2].trim() });
    });
    return out;
  }

  // insertBlock puts lines after the cursor's line: on it when it is
  // blank, else after a blank line; it selects the text at sel (line
  // offset, from, to) or puts the cursor there.
  function insertBlock(cm, block, sel) {
    var at = cm.getCursor().line;
    var first;
    if (/^\s*$/.test(cm.getLine(at))) {
      cm.replaceRange(block.join("\n"), { line: at, ch: 0 }, { line: at, ch: cm.getLine(at).length });
      first = at;
    } else {
      var end = { line: at, ch: cm.getLine(at).length };
      cm.replaceRange("\n\n" + block.join("\n"), end);
      first = at + 2;
    }
    var line = first + sel[0];
    cm.setSelection({ line: line, ch: sel[1] }, { line: line, ch: sel[2] });
    cm.focus();
  }

  var HIDDEN_VL = /^\s*<!--\s*vl(\s[\s\S]*)?-->\s*$/i;
  var HASHTAGS = /^\s*#[A-Za-z][\w\/-]*(\s+#[A-Za-z][\w\/-]*)*\s*$/;

  // toggleOff turns the section or trigger at the cursor off or on by its
  // hashtag line under the heading (after any hidden vl lines).
  function toggleOff(cm) {
    var at = cm.getCursor().line;
    var heads = outline(cm).filter(function (h) { return h.line <= at; });
    if (!heads.length) {
      toolStatus("Put the cursor in a section or a trigger first.");
      return;
    }
    var head = heads[heads.length - 1];
    var n = head.line + 1;
    while (n < cm.lineCount() && HIDDEN_VL.test(cm.getLine(n))) n++;
    var off;
    if (n < cm.lineCount() && HASHTAGS.test(cm.getLine(n))) {
      var line = cm.getLine(n);
      var words = line.trim().split(/\s+/);
      var kept = words.filter(function (w) { return w.toLowerCase() !== "#off"; });
      off = kept.length === words.length;
      if (off) kept.push("#off");
      if (kept.length) {
        cm.replaceRange(kept.join(" "), { line: n, ch: 0 }, { line: n, ch: line.length });
      } else if (n + 1 < cm.lineCount()) {
        cm.replaceRange("", { line: n, ch: 0 }, { line: n + 1, ch: 0 });
      } else {
        cm.replaceRange("", { line: n - 1, ch: cm.getLine(n - 1).length }, { line: n, ch: line.length });
      }
    } else {
      off = true;
      cm.replaceRange("#off\n", { line: n, ch: 0 });
    }
    toolStatus(head.name + (off ? " is now off." : " is now on."));
  }

  function showGoto(cm) {
    var list = document.querySelector("[data-editor-goto]");
    if (!list) return;
    if (!list.hidden) {
      list.hidden = true;
      return;
    }
    var heads = outline(cm);
    if (!heads.length) {
      toolStatus("No ## sections in this file yet.");
      return;
    }
    list.textContent = "";
    heads.forEach(function (h) {
      var b = document.createElement("button");
      b.type = "button";
      b.className = "editor-goto-item level-" + h.level;
      b.textContent = h.name;
      b.addEventListener("click", function () {
        list.hidden = true;
        cm.setCursor({ line: h.line, ch: 0 });
        cm.scrollIntoView({ line: h.line, ch: 0 }, 80);
        cm.focus();
      });
      list.appendChild(b);
    });
    list.hidden = false;
  }

  // nextProblem moves to the next line the check marks, after the cursor,
  // from the top again after the last.
  function nextProblem(cm) {
    var area = document.getElementById("editorCheck");
    var lines = [];
    if (area) {
      area.querySelectorAll(".guide-check-msg.is-error[data-line], .guide-lint-list li[data-line]").forEach(function (e) {
        var n = parseInt(e.getAttribute("data-line"), 10);
        if (n > 0 && n <= cm.lineCount()) lines.push(n - 1);
      });
    }
    if (!lines.length) {
      toolStatus("No problems shown on a line.");
      return;
    }
    lines.sort(function (a, b) { return a - b; });
    var at = cm.getCursor().line;
    var next = lines.filter(function (n) { return n > at; })[0];
    if (next === undefined) next = lines[0];
    cm.setCursor({ line: next, ch: 0 });
    cm.scrollIntoView({ line: next, ch: 0 }, 80);
    cm.focus();
  }

  function saveFile() {
    var form = editorForm();
    if (!form) {
      toolStatus("Open a file first.");
      return;
    }
    if (form.requestSubmit) form.requestSubmit();
    else if (window.htmx) window.htmx.trigger(form, "submit");
  }

  var tools = {
    save: saveFile,
    undo: function (cm) { cm.undo(); cm.focus(); },
    redo: function (cm) { cm.redo(); cm.focus(); },
    find: function (cm) {
      if (!cm.execCommand || !window.CodeMirror.commands.replace) {
        toolStatus("Find isn't loaded.");
        return;
      }
      cm.focus();
      cm.execCommand("replace");
    },
    section: function (cm) { insertBlock(cm, ["## New section"], [0, 3, 14]); },
    trigger: function (cm) {
      insertBlock(cm, ["### New trigger", "", "```timeline", 'trigger line /pattern/ tts ""', "```"], [0, 4, 15]);
    },
    fence: function (cm) { insertBlock(cm, ["```timeline", "", "```"], [1, 0, 0]); },
    off: toggleOff,
    "goto": showGoto,
    next: nextProblem,
  };

  document.addEventListener("click", function (ev) {
    var b = ev.target.closest && ev.target.closest("[data-editor-tool]");
    if (b) {
      var name = b.getAttribute("data-editor-tool");
      if (name === "save") return saveFile();
      var cm = editorOf();
      if (cm && tools[name]) tools[name](cm);
      return;
    }
    var t = ev.target.closest && ev.target.closest("[data-editor-tree-toggle]");
    if (t) {
      var split = document.getElementById("editorSplit");
      if (!split) return;
      var hide = !split.classList.contains("tree-hidden");
      split.classList.toggle("tree-hidden", hide);
      document.querySelectorAll(".editor-show-tree").forEach(function (s) { s.hidden = !hide; });
    }
  });

  document.addEventListener("keydown", function (ev) {
    if (!editorForm()) return;
    if ((ev.ctrlKey || ev.metaKey) && !ev.altKey && (ev.key === "s" || ev.key === "S")) {
      ev.preventDefault();
      saveFile();
    } else if (ev.key === "F8") {
      ev.preventDefault();
      var cm = editorOf();
      if (cm) nextProblem(cm);
    }
  });

  // Typing marks the file; a save and every new content of the pane clear
  // the mark.
  document.addEventListener("input", function (ev) {
    var box = ev.target;
    if (!box.matches || !box.matches("#editorPane form[data-editor-form] textarea.guide-text")) return;
    markDirty(!saved(box));
  });
  document.addEventListener("editorSaved", function () {
    var box = editorBox();
    if (box) box.defaultValue = box.value;
    markDirty(false);
  });
  document.addEventListener("htmx:afterSwap", function (ev) {
    var target = ev.detail && ev.detail.target;
    if (!target) return;
    if (target.id === "editorPane" || (target.querySelector && target.querySelector("#editorPane"))) {
      markDirty(false);
      var list = document.querySelector("[data-editor-goto]");
      if (list) list.hidden = true;
      document.querySelectorAll(".editor-drop[open]").forEach(function (d) {
        if (!d.querySelector(".guide-err")) d.open = false;
      });
    }
    markOpen();
  });

  // The guard: while marked, a request that would replace the pane (or
  // the page) or start a new file waits for a yes. A delete asks its own
  // question; "Open it as it is now" drops the typing on purpose.
  document.addEventListener("htmx:confirm", function (ev) {
    var d = ev.detail || {};
    var pane = document.getElementById("editorPane");
    if (!editorDirty || !pane || !d.elt) return;
    if (d.elt.closest("[data-editor-delete], [data-editor-discard]")) return;
    var replaces = d.target && (d.target === pane || d.target.contains(pane));
    var starts = !!d.elt.closest("form[data-editor-new]");
    if (!replaces && !starts) return;
    ev.preventDefault();
    if (window.confirm(LEAVE)) {
      markDirty(false);
      d.issueRequest(true);
    }
  });
  window.addEventListener("beforeunload", function (ev) {
    if (!editorDirty || !editorForm()) return;
    ev.preventDefault();
    ev.returnValue = LEAVE;
  });
  document.addEventListener("htmx:load", function () { markOpen(); });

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
