// The charts' arithmetic, without a browser.
import assert from "node:assert/strict";
import { test } from "node:test";
import m from "../../src/web/static/chartmath.js";

test("smoothing averages about 12 seconds and only the buckets that exist at the edges", () => {
  // slice 1: six buckets on each side; slice 5 to 12: one; from 13: none.
  const one = m.smooth([13, ...new Array(13).fill(0)], 1);
  assert.deepEqual([one[0], one[1], one[6], one[7]], [13 / 7, 13 / 8, 1, 0]);
  assert.deepEqual(m.smooth([3, 0, 6], 5), [1.5, 3, 3]);
  assert.deepEqual(m.smooth([3, 0, 6], 12), [1.5, 3, 3]);
  assert.deepEqual(m.smooth([3, 0, 6], 13), [3, 0, 6]);
  assert.deepEqual(m.smooth([], 1), []);
});

test("heat ranks place a value among all of them", () => {
  const rank = m.heatRank([50, 10, 30, 20, 40]);
  assert.deepEqual([10, 20, 30, 40, 50].map(rank), [0, 0.25, 0.5, 0.75, 1]);
  assert.equal(m.heatRank([5])(5), 1);
  // The colour stops, and the words of the tooltip.
  assert.equal(m.heatColor(0), "rgb(46, 160, 67)");
  assert.equal(m.heatColor(0.5), "rgb(227, 179, 65)");
  assert.equal(m.heatColor(1), "rgb(248, 81, 73)");
  assert.equal(m.heatColor(0.9), "rgb(244, 109, 68)");
  assert.deepEqual([1, 0.995, 0.5, 0.49, 0].map(m.topPercent), [1, 1, 50, 0, 0]);
});

test("a who-to-whom side keeps 20 big nodes, or 21 when only one would be left", () => {
  const side = (n, small) =>
    Array.from({ length: n }, (_, i) => ({ name: `n${i}`, v: i < n - small ? 100 : 1 }));
  const cases = [
    // nodes, how many small, kept, merged
    [5, 0, 5, 0],
    [21, 0, 21, 0],
    [21, 1, 21, 0],
    [22, 0, 20, 2],
    [22, 1, 20, 2],
    [10, 3, 7, 3],
    [10, 1, 10, 0],
  ];
  for (const [n, small, kept, merged] of cases) {
    const { keep, rest } = m.cutNodes(side(n, small));
    assert.deepEqual([keep.length, rest.length], [kept, merged], `${n} nodes, ${small} small`);
  }
  assert.deepEqual(m.cutNodes([]), { keep: [], rest: [] });
});

test("groups sum their players and are named after their biggest member", () => {
  const players = [
    { name: "Bren", group: 2, totals: { damage: 50, healing: 900 }, lines: { damage: [1, 1], healing: [9, 0] } },
    { name: "Aria", group: 2, totals: { damage: 400 }, lines: { damage: [4, 0], healing: [0, 0] } },
    { name: "Solo", totals: { damage: 10 }, lines: { damage: [0, 1], healing: [0, 0] } },
    { name: "Cole", group: 1, totals: { damage: 70 }, lines: { damage: [0, 7], healing: [0, 0] } },
  ];
  const byDamage = m.mergeGroups(players, "damage");
  assert.deepEqual(byDamage.map((g) => [g.name, g.group, g.totals.damage]), [
    ["Cole's group", 1, 70],
    ["Aria's group", 2, 450],
    ["No group found", 0, 10],
  ]);
  assert.deepEqual(byDamage[1].lines, { damage: [5, 1], healing: [9, 0] });
  assert.equal(m.mergeGroups(players, "healing")[1].name, "Bren's group");
});

test("view names join a form and a measure and read back", () => {
  const keys = ["damage", "healing", "power", "taken", "cures", "dispels"];
  const cases = [
    ["time", "damage", "timeline"],
    ["time", "healing", "healing"],
    ["totals", "damage", "totals"],
    ["totals", "cures", "totals-cures"],
    ["flow", "damage", "flow-damage"],
    ["flow", "taken", "flow-taken"],
  ];
  for (const [form, measure, name] of cases) {
    assert.equal(m.viewName(form, measure), name);
    assert.deepEqual(m.parseView(name, keys), { form, measure });
  }
  // A key the document doesn't list falls back to its first measure.
  assert.deepEqual(m.parseView("totals-threat", keys), { form: "totals", measure: "damage" });
  assert.deepEqual(m.parseView("", ["healing"]), { form: "time", measure: "healing" });
});

test("numbers in the game's short form, times as a clock, rates per second or minute", () => {
  const numbers = [
    [0, "0"], [999.4, "999"], [1000, "1K"], [1234, "1.23K"], [1500, "1.5K"], [999999, "1M"],
    [2.5e6, "2.5M"], [1e9, "1B"], [3.21e12, "3.21T"], [1e15, "1Q"], [1e18, "1Qi"], [4e21, "4Sx"], [-1500, "-1.5K"],
  ];
  for (const [v, text] of numbers) assert.equal(m.shortNumber(v), text, String(v));
  assert.deepEqual([0, 59.6, 65, 3599, 3600, 3725].map(m.clock), ["0:00", "1:00", "1:05", "59:59", "1:00:00", "1:02:05"]);
  assert.equal(m.rateText(120000, 60, false), "2K/s");
  assert.equal(m.rateText(3, 120, true), "1.5/min");
});
