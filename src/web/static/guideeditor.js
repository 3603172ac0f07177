// The guide editor script. For now it holds the helpers every guide text
// box uses: whether a box is as the page brought it, the cursor's line and
// the "###" trigger headings of a text. The page loads it with each guide
// pane, so a second load keeps the first.
(function () {
  "use strict";
  if (window.vantorelGuideBox) return;

  function lf(s) { return String(s || "").replace(/\r\n/g, "\n"); }

  // saved: the box holds the text the page brought, line ends aside.
  function saved(box) { return lf(box.value) === lf(box.defaultValue); }

  // cursorLine: the line of the cursor, from 1.
  function cursorLine(box) {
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

  window.vantorelGuideBox = { saved: saved, cursorLine: cursorLine, headings: headings };
})();
