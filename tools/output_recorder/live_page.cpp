/*
 * Serves the control-room live page as one constant HTML text and builds the two JSON documents
 * that its script polls. The script fetches state.json about once a second and history.json about
 * every five seconds. From these it fills four steam-generator cards of two rows each, an alarm
 * table and three Dygraph charts, and it marks the link badge stalled after 30 s without a result
 * or lost when a fetch fails. LiveStateJson writes a snapshot's per-generator state, temperatures
 * and per-row values with their alarm flags; LiveStoryJson writes the alarm episodes and the last
 * hour's trend per quantity and row. Both emit the limits through AddLimits and every number
 * through AddNumber, so the page's bars and limit lines follow the same ranges and a non-finite
 * value reaches the script as null.
 */
#include "tools/output_recorder/live_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Style and script are inline and the charting library comes from the
// recorder: the page must work on a control-room machine that reaches
// nothing but the recorder. Colour is never the only
// sign of a state: every state has its word as well.
const char* const kPage = R"HTML(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Steam generators: live</title>
<script src="dygraph.min.js"></script>
<style>
  :root { --bg: #101418; --card: #1b2127; --text: #f2f4f5; --dim: #9aa5ad; --ok: #2e9e5b;
          --warn: #e0a020; --alarm: #d9302c; --none: #6c5ca8; --band: #2c353d; }
  * { box-sizing: border-box; }
  body { margin: 0; background: var(--bg); color: var(--text);
         font: 20px/1.3 "DejaVu Sans", "Liberation Sans", Arial, sans-serif; }
  header { display: flex; flex-wrap: wrap; align-items: baseline; gap: 0.4em 1.6em;
           padding: 0.5em 1em; border-bottom: 2px solid var(--band); }
  h1 { font-size: 1.3em; margin: 0; font-weight: 600; }
  #plant-time { font-size: 1.6em; font-weight: 700; font-variant-numeric: tabular-nums; }
  #age { color: var(--dim); }
  #link { margin-left: auto; padding: 0.15em 0.7em; border-radius: 0.3em; font-weight: 700; }
  #link[data-state="live"] { background: var(--ok); }
  #link[data-state="stalled"] { background: var(--warn); color: #000; }
  #link[data-state="lost"] { background: var(--alarm); }
  #link[data-state="waiting"] { background: var(--band); }
  /* Two by two, as the loops stand on a plant mimic; one column on a narrow screen. */
  main { display: grid; grid-template-columns: repeat(2, 1fr); gap: 0.8em; padding: 0.8em; }
  @media (max-width: 60em) { main { grid-template-columns: 1fr; } }
  main.stale .value, main.stale .temps { opacity: 0.45; }
  .card { background: var(--card); border-radius: 0.5em; padding: 0.4em 0.9em 0.5em;
          border: 4px solid transparent; }
  .card[data-state="alarm"] { border-color: var(--alarm); }
  .card[data-state="noresult"] { border-color: var(--none); }
  .card h2 { display: flex; align-items: center; gap: 0.6em; margin: 0; font-size: 1.5em; }
  .badge { font-size: 0.6em; padding: 0.15em 0.6em; border-radius: 0.3em; background: var(--ok); }
  .card[data-state="alarm"] .badge { background: var(--alarm); animation: blink 1s steps(2) infinite; }
  .card[data-state="noresult"] .badge { background: var(--none); }
  @keyframes blink { 50% { opacity: 0.55; } }
  .temps { color: var(--dim); margin-bottom: 0.2em; font-variant-numeric: tabular-nums; }
  .row { border-top: 1px solid var(--band); padding-top: 0.2em; margin-top: 0.2em; }
  .row-head { display: flex; justify-content: space-between; color: var(--dim); }
  .flag { display: none; color: #000; background: var(--warn); padding: 0 0.5em; border-radius: 0.3em;
          font-weight: 700; }
  .row[data-correct="0"] .flag { display: inline; }
  .quantity { display: grid; grid-template-columns: 7.5em 1fr 8em; align-items: center; gap: 0.6em;
              margin: 0.15em 0; }
  .value { text-align: right; font-size: 1.15em; font-weight: 700; font-variant-numeric: tabular-nums;
           white-space: nowrap; }
  .quantity[data-alarm="1"] .name, .quantity[data-alarm="1"] .value { color: #ff6b66; }
  .quantity[data-alarm="1"] .name::after { content: " ALARM"; font-size: 0.7em; font-weight: 700; }
  .bar { position: relative; height: 1.1em; background: var(--band); border-radius: 0.2em; }
  .band { position: absolute; top: 0; bottom: 0; left: 10%; right: 10%; background: #33414b; }
  .pre { position: absolute; top: 0; bottom: 0; width: 8%; background: rgba(224, 160, 32, 0.35); }
  .pre.low { left: 10%; } .pre.high { right: 10%; }
  .limit { position: absolute; top: -0.15em; bottom: -0.15em; width: 3px; background: var(--alarm); }
  .limit.low { left: calc(10% - 1px); } .limit.high { left: calc(90% - 2px); }
  .zero { position: absolute; top: 0; bottom: 0; left: 50%; width: 1px; background: var(--dim); }
  .marker { position: absolute; top: -0.25em; bottom: -0.25em; width: 0.5em; margin-left: -0.25em;
            border-radius: 0.15em; background: var(--text); display: none; }
  .quantity[data-alarm="1"] .marker { background: #ff6b66; }
  footer { color: var(--dim); padding: 0 1em 1em; font-size: 0.85em; }
  .panel { background: var(--card); border-radius: 0.5em; margin: 0 0.8em 0.8em; padding: 0.4em 0.9em 0.7em; }
  .panel h2 { font-size: 1.3em; margin: 0.1em 0 0.4em; }
  .panel h2 .count { color: var(--dim); font-size: 0.75em; font-weight: 400; margin-left: 0.6em; }
  #alarm-list { width: 100%; border-collapse: collapse; font-variant-numeric: tabular-nums; }
  #alarm-list th { text-align: left; color: var(--dim); font-weight: 600; padding: 0.2em 0.6em;
                   border-bottom: 2px solid var(--band); }
  #alarm-list td { padding: 0.3em 0.6em; border-bottom: 1px solid var(--band); vertical-align: top; }
  #alarm-list .state { font-weight: 700; padding: 0.05em 0.5em; border-radius: 0.3em; background: var(--band); }
  #alarm-list tr[data-state="active"] td { color: #ff6b66; font-weight: 700; }
  #alarm-list tr[data-state="active"] .state { background: var(--alarm); color: var(--text); }
  #alarm-list .date, #alarm-list .beyond { color: var(--dim); font-size: 0.8em; font-weight: 400; }
  #no-alarms { color: var(--dim); padding: 0.3em 0; }
  .trend-key { display: flex; flex-wrap: wrap; gap: 0.3em 1.4em; color: var(--dim); margin-bottom: 0.4em; }
  .trend-key svg { vertical-align: middle; margin-right: 0.3em; }
  .trends { display: grid; grid-template-columns: repeat(3, 1fr); gap: 0.8em; }
  @media (max-width: 90em) { .trends { grid-template-columns: 1fr; } }
  .trend h3 { font-size: 1.05em; margin: 0 0 0.2em; font-weight: 600; }
  .chart { height: 15em; }
  .chart-legend { min-height: 1.3em; color: var(--dim); font-size: 0.8em; font-variant-numeric: tabular-nums; }
  .chart-legend span { margin-right: 0.8em; }
  #trend-note { color: var(--warn); }
  .dygraph-axis-label { color: var(--dim); font-size: 14px; }
</style>
</head>
<body>
<header>
  <h1>Steam generators</h1>
  <span>Plant time <span id="plant-time">&ndash;</span></span>
  <span id="age">waiting for the first result</span>
  <span id="link" data-state="waiting">WAITING</span>
</header>
<main id="steamgens"></main>
<section class="panel" id="alarms">
  <h2>Alarms, last 24 hours <span class="count" id="alarm-count"></span></h2>
  <table id="alarm-list">
    <thead><tr><th>State</th><th>Where</th><th>Quantity</th><th>Onset</th><th>Peak</th><th>Peak at</th>
      <th>Returned</th><th>Lasted</th></tr></thead>
    <tbody></tbody>
  </table>
  <div id="no-alarms">No alarm in the last 24 hours.</div>
</section>
<section class="panel" id="trends">
  <h2>Last hour <span class="count">plant time; red lines: the limits, amber: 80 % of them</span></h2>
  <div class="trend-key" id="trend-key"></div>
  <div id="trend-note"></div>
  <div class="trends">
    <div class="trend"><h3>Lateral displacement, mm</h3><div class="chart" id="trend-lateral"></div>
      <div class="chart-legend" id="trend-lateral-legend"></div></div>
    <div class="trend"><h3>Squeezing, mm</h3><div class="chart" id="trend-squeezing"></div>
      <div class="chart-legend" id="trend-squeezing-legend"></div></div>
    <div class="trend"><h3>Rotation, mrad</h3><div class="chart" id="trend-rotation"></div>
      <div class="chart-legend" id="trend-rotation-legend"></div></div>
  </div>
</section>
<footer id="footer"></footer>
<script>
"use strict";
const QUANTITIES = [["lateral", "Lateral"], ["squeezing", "Squeezing"], ["rotation", "Rotation"]];
// The bar spans 1.25 limits on each side: the limits stand at 10 % and 90 %,
// the pre-alarm shading from 0.8 limits (82 % and 18 %).
const STALLED_AFTER = 30;  // seconds without a result

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function buildCard(sg) {
  const card = element("section", "card");
  card.id = "sg" + sg;
  card.dataset.state = "normal";
  const title = element("h2", "", "SG " + sg);
  title.appendChild(element("span", "badge", "NORMAL"));
  card.appendChild(title);
  card.appendChild(element("div", "temps", ""));
  for (let row = 0; row < 2; ++row) {
    const block = element("div", "row");
    block.id = "sg" + sg + "-row" + row;
    block.dataset.correct = "1";
    const head = element("div", "row-head");
    head.appendChild(element("span", "", "Row " + row));
    head.appendChild(element("span", "flag", "FLAGGED INCORRECT"));
    block.appendChild(head);
    for (const [key, label] of QUANTITIES) {
      const line = element("div", "quantity");
      line.id = "sg" + sg + "-row" + row + "-" + key;
      line.dataset.alarm = "0";
      line.appendChild(element("span", "name", label));
      const bar = element("div", "bar");
      for (const part of ["band", "pre low", "pre high", "limit low", "limit high", "zero", "marker"]) {
        bar.appendChild(element("div", part));
      }
      line.appendChild(bar);
      line.appendChild(element("span", "value", "\u2013"));
      block.appendChild(line);
    }
    card.appendChild(block);
  }
  return card;
}

const cards = document.getElementById("steamgens");
for (let sg = 1; sg <= 4; ++sg) cards.appendChild(buildCard(sg));

// A value rounded to nothing shows no sign.
function fixed(value, digits) {
  return value.toFixed(digits).replace(/^-(0\.?0*)$/, "$1");
}

function number(value, digits) {
  return value === null ? "\u2013" : fixed(value, digits);
}

function showQuantity(line, quantity, limits) {
  line.dataset.alarm = quantity.alarm ? "1" : "0";
  const marker = line.querySelector(".marker");
  const text = line.querySelector(".value");
  if (quantity.value === null) {
    marker.style.display = "none";
    text.textContent = "\u2013";
    return;
  }
  const side = quantity.value >= 0 ? limits.upper : -limits.lower;
  const position = 50 + 40 * quantity.value / side;
  marker.style.left = Math.min(100, Math.max(0, position)) + "%";
  marker.style.display = "block";
  // Rotation in mrad: its limit, 0.002 rad, reads 2 mrad.
  text.textContent = limits.unit === "rad" ? fixed(1000 * quantity.value, 3) + " mrad"
                                           : fixed(quantity.value, 3) + " mm";
}

function showSteamgen(data, limits) {
  const card = document.getElementById("sg" + data.sg);
  card.dataset.state = data.state;
  card.querySelector(".badge").textContent =
      data.state === "alarm" ? "ALARM" : data.state === "noresult" ? "NO RESULT" : "NORMAL";
  card.querySelector(".temps").textContent =
      "Hot leg " + number(data.hot, 1) + " \u00b0C \u00b7 cold leg " + number(data.cold, 1) + " \u00b0C";
  for (const row of data.rows) {
    const block = document.getElementById("sg" + data.sg + "-row" + row.row);
    block.dataset.correct = row.correct ? "1" : "0";
    for (const [key] of QUANTITIES) {
      showQuantity(document.getElementById(block.id + "-" + key), row[key], limits[key]);
    }
  }
}

function setLink(state, text) {
  const link = document.getElementById("link");
  link.dataset.state = state;
  link.textContent = text;
  cards.classList.toggle("stale", state !== "live");
}

function show(state) {
  if (state.unit) {
    document.querySelector("h1").textContent = "Steam generators of " + state.unit;
    document.title = state.unit + ": steam generators: live";
  }
  document.getElementById("plant-time").textContent =
      state.plantTime === null ? "\u2013" : state.plantTime.replace("T", " ").replace(/([+-]\d\d:\d\d)$/, " $1");
  if (state.age === null) {
    document.getElementById("age").textContent = "waiting for the first result";
    setLink("waiting", "WAITING");
  } else {
    document.getElementById("age").textContent = "last result " + Math.round(state.age) + " s ago";
    if (state.age > STALLED_AFTER) setLink("stalled", "RESULTS STALLED");
    else setLink("live", "LIVE");
  }
  latestPlantTime = state.plantTime;
  for (const sg of state.sgs) showSteamgen(sg, state.limits);
  const l = state.limits;
  document.getElementById("footer").textContent =
      "Limits: lateral \u00b1" + l.lateral.upper + " mm, squeezing \u00b1" + l.squeezing.upper +
      " mm, rotation \u00b1" + l.rotation.upper + " rad (" + 1000 * l.rotation.upper + " mrad); " +
      "the shading marks 80 % of a limit. " +
      state.results + " results received.";
}

// The story: the alarm list and the last hour, every few seconds (it
// changes once a step, and its text is larger than the live state's).
const HISTORY_EVERY = 5000;  // ms
const SG_COLOURS = ["#4cc9f0", "#f4a261", "#90be6d", "#e07bf0"];
const ROW_DASH = [null, [7, 4]];
const charts = {};

function plainTime(text) {
  return text.replace("T", " ").replace(/([+-]\d\d:\d\d)$/, "");
}

function timeCell(cell, text) {
  cell.textContent = "";
  if (text === null) return;
  const local = plainTime(text);
  cell.appendChild(element("span", "", local.slice(11)));
  cell.appendChild(document.createElement("br"));
  cell.appendChild(element("span", "date", local.slice(0, 10)));
}

// A quantity's value as the cards show it: rotation in mrad.
function shown(value, unit) {
  return unit === "rad" ? fixed(1000 * value, 3) + " mrad" : fixed(value, 3) + " mm";
}

function lasted(from, to) {
  const seconds = Math.max(0, Math.round((Date.parse(to) - Date.parse(from)) / 1000));
  if (seconds < 60) return seconds + " s";
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return minutes + " min " + String(seconds % 60).padStart(2, "0") + " s";
  return Math.floor(minutes / 60) + " h " + String(minutes % 60).padStart(2, "0") + " min";
}

function showAlarms(story, now) {
  const body = document.querySelector("#alarm-list tbody");
  body.textContent = "";
  let active = 0;
  for (const alarm of story.alarms) {
    const unit = story.limits[alarm.quantity].unit;
    const row = document.createElement("tr");
    row.dataset.sg = alarm.sg;
    row.dataset.row = alarm.row;
    row.dataset.quantity = alarm.quantity;
    row.dataset.state = alarm.active ? "active" : "returned";
    row.dataset.onset = alarm.onset;
    row.dataset.peak = alarm.peak;
    row.dataset.peakTime = alarm.peakTime;
    row.dataset.return = alarm.return === null ? "" : alarm.return;
    if (alarm.active) ++active;
    const cells = [];
    for (let i = 0; i < 8; ++i) cells.push(row.insertCell());
    cells[0].appendChild(element("span", "state", alarm.active ? "ACTIVE" : "returned"));
    cells[1].textContent = "SG " + alarm.sg + " row " + alarm.row;
    cells[2].textContent = QUANTITIES.find(([key]) => key === alarm.quantity)[1];
    timeCell(cells[3], alarm.onset);
    cells[4].textContent = shown(alarm.peak, unit);
    cells[4].appendChild(document.createElement("br"));
    const beyond = Math.abs(alarm.peak - alarm.peakLimit);
    cells[4].appendChild(element("span", "beyond",
        shown(beyond, unit) + (alarm.peak >= alarm.peakLimit ? " above " : " below ") + shown(alarm.peakLimit, unit)));
    timeCell(cells[5], alarm.peakTime);
    if (alarm.active) cells[6].textContent = "still active";
    else timeCell(cells[6], alarm.return);
    cells[7].textContent = lasted(alarm.onset, alarm.active ? (now || alarm.peakTime) : alarm.return);
    body.appendChild(row);
  }
  document.getElementById("no-alarms").style.display = story.alarms.length ? "none" : "block";
  let count = active + " active, " + (story.alarms.length - active) + " returned";
  if (story.dropped > 0) count += "; " + story.dropped + " older ones no longer kept";
  document.getElementById("alarm-count").textContent = count;
}

function buildTrendKey() {
  const key = document.getElementById("trend-key");
  for (let sg = 1; sg <= 4; ++sg) {
    for (let row = 0; row < 2; ++row) {
      const item = element("span", "");
      item.innerHTML = '<svg width="34" height="10"><line x1="0" y1="5" x2="34" y2="5" stroke-width="3" stroke="' +
          SG_COLOURS[sg - 1] + '"' + (ROW_DASH[row] ? ' stroke-dasharray="7 4"' : "") + "/></svg>";
      item.appendChild(document.createTextNode("SG " + sg + " row " + row));
      key.appendChild(item);
    }
  }
}
buildTrendKey();

// The limits in red and 80 % of them in amber, under the curves.
function limitLines(limits, scale) {
  return (canvas, area, graph) => {
    const lines = [[limits.upper, "#d9302c", []], [limits.lower, "#d9302c", []],
                   [0.8 * limits.upper, "#e0a020", [4, 4]], [0.8 * limits.lower, "#e0a020", [4, 4]]];
    for (const [value, colour, dash] of lines) {
      const y = graph.toDomYCoord(value * scale);
      canvas.save();
      canvas.strokeStyle = colour;
      canvas.lineWidth = 2;
      canvas.setLineDash(dash);
      canvas.beginPath();
      canvas.moveTo(area.x, y);
      canvas.lineTo(area.x + area.w, y);
      canvas.stroke();
      canvas.restore();
    }
  };
}

function showTrend(story) {
  const names = [];
  for (let sg = 1; sg <= 4; ++sg) for (let row = 0; row < 2; ++row) names.push("SG " + sg + " row " + row);
  for (const [key] of QUANTITIES) {
    const node = document.getElementById("trend-" + key);
    const limits = story.limits[key];
    const scale = limits.unit === "rad" ? 1000 : 1;
    node.dataset.points = story.trend.time.length;
    node.dataset.upper = limits.upper;
    node.dataset.lower = limits.lower;
    // The plant's clock: shifted by its offset and labelled as UTC.
    const data = story.trend.time.map((time, i) =>
        [new Date(1000 * (time + story.offset))].concat(story.trend[key].map(series =>
            series[i] === null ? null : scale * series[i])));
    let low = 1.25 * limits.lower * scale;
    let high = 1.25 * limits.upper * scale;
    for (const point of data) for (const value of point.slice(1)) {
      if (value !== null) { low = Math.min(low, value); high = Math.max(high, value); }
    }
    const margin = 0.05 * (high - low);
    const options = {file: data.length ? data : [[new Date(0)].concat(names.map(() => null))],
                     valueRange: [low - margin, high + margin]};
    // Always the whole hour up to the newest result, so that the width of
    // the chart means the same whenever the operator looks.
    if (data.length) {
      const newest = data[data.length - 1][0].getTime();
      options.dateWindow = [newest - 3600 * 1000, newest];
    }
    if (charts[key]) {
      charts[key].updateOptions(options);
      continue;
    }
    const series = {};
    names.forEach((name, i) => { series[name] = {strokePattern: ROW_DASH[i % 2]}; });
    charts[key] = new Dygraph(node, options.file, Object.assign({
      labels: ["time"].concat(names), colors: names.map((name, i) => SG_COLOURS[i >> 1]), series: series,
      labelsUTC: true, strokeWidth: 2, connectSeparatedPoints: false, axisLineColor: "#9aa5ad",
      gridLineColor: "#2c353d", legend: "onmouseover", labelsDiv: document.getElementById("trend-" + key + "-legend"),
      underlayCallback: limitLines(limits, scale),
      drawCallback: () => { node.dataset.drawn = "1"; },
    }, options));
  }
}

async function pollHistory() {
  try {
    const response = await fetch("history.json", {cache: "no-store"});
    if (!response.ok) throw new Error(response.status);
    const story = await response.json();
    showAlarms(story, latestPlantTime);
    if (typeof Dygraph === "undefined") {
      document.getElementById("trend-note").textContent =
          "The trend charts cannot be drawn: the recorder has no charting library " +
          "(Debian package libjs-dygraphs).";
    } else {
      showTrend(story);
    }
  } catch (error) {
    // The link badge already tells a lost recorder.
  }
  setTimeout(pollHistory, HISTORY_EVERY);
}
let latestPlantTime = null;

async function poll() {
  try {
    const response = await fetch("state.json", {cache: "no-store"});
    if (!response.ok) throw new Error(response.status);
    show(await response.json());
  } catch (error) {
    setLink("lost", "NO CONNECTION TO THE RECORDER");
  }
  setTimeout(poll, 1000);
}
poll();
pollHistory();
</script>
</body>
</html>
)HTML";

// Ten digits by default; the trend's values with six: a chart needs no
// more, and the hour stays about 100 KB of text.
void AddNumber(std::string& json, double value, int digits = 10)
{
    // JSON has no literal for NaN or infinity, and one such token would make the page's
    // response.json() throw for the whole document. Writing null instead lets the script show a
    // dash on the card, hide the bar's marker and leave a gap in the chart line, since the charts
    // do not connect separated points.
    if (std::isnan(value) || std::isinf(value)) {
        json += "null";
        return;
    }
    // Forty characters hold any double printed with ten significant digits, sign and exponent
    // included, with room to spare.
    char text[40];
    // %.*g prints the given number of significant digits and drops trailing zeros, so 12.5 prints
    // as 12.5 and 0.0021234567 with six digits as 0.00212346. Very small or large values take
    // exponent form such as 1e-07, which is still a valid JSON number.
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    json += text;
}

// Gives the JSON literals, so a flag can be appended directly to the text.
const char* Bool(bool value)
{
    return value ? "true" : "false";
}

// ,"limits":{"lateral":{"upper":10,"lower":-10,"unit":"mm"},...}
void AddLimits(std::string& json)
{
    // The leading comma means AddLimits must follow at least one member already written; both
    // callers place it after their first member. Each quantity's label becomes a key, and the page
    // reads limits[key] for "lateral", "squeezing" and "rotation" to scale the bars, draw the
    // limit lines and write the footer.
    json += ",\"limits\":{";
    for (int q = 0; q < kLimitQuantityCount; ++q) {
        const CLimitQuantityInfo& info = LimitQuantityInfo(static_cast<LimitQuantity>(q));
        // Every entry but the first is preceded by a comma, giving e.g.
        // "lateral":{"upper":10,"lower":-10,"unit":"mm"},"squeezing":{...}.
        json += std::string(q > 0 ? "," : "") + "\"" + info.label + "\":{\"upper\":";
        AddNumber(json, info.range.upper);
        json += ",\"lower\":";
        AddNumber(json, info.range.lower);
        // The page compares the unit with "rad" to show rotation in mrad, scaling by 1000 on the
        // cards, in the alarm table and on the chart axis; any other unit it shows as mm.
        json += std::string(",\"unit\":\"") + info.unit + "\"}";
    }
    json += "}";
}

void AddTime(std::string& json, const struct timespec& stamp)
{
    // The page cuts this text by position: it replaces the T with a space, drops a trailing offset
    // of the form +hh:mm, and takes the characters from 11 on as the time and the first ten as the
    // date. So the text must begin with the date and time in that fixed layout.
    json += "\"" + PlantTimeText(stamp) + "\"";
}

void AddEpisode(std::string& json, const CAlarmEpisode& episode)
{
    // The stored zero-based index becomes the page's 1-based SG number, matching the card ids sg1
    // to sg4, while the row stays as stored. The quantity label must be one of the page's
    // QUANTITIES keys, since the table looks up its display name there.
    json += "{\"sg\":" + std::to_string(episode.sgIndex + 1) + ",\"row\":" + std::to_string(episode.row) +
            ",\"quantity\":\"" + LimitQuantityInfo(episode.quantity).label + "\",\"active\":" +
            Bool(episode.active) + ",\"onset\":";
    AddTime(json, episode.onset);
    json += ",\"onsetLimit\":";
    AddNumber(json, episode.onsetLimit);
    json += ",\"peak\":";
    AddNumber(json, episode.peakValue);
    json += ",\"peakLimit\":";
    // The page prints how far the peak stood beyond this limit. A peak of 12.5 against 10 reads
    // "2.500 mm above 10.000 mm"; a peak of -11 against -10 fails the peak >= limit test and reads
    // "1.000 mm below -10.000 mm".
    AddNumber(json, episode.peakLimit);
    json += ",\"peakTime\":";
    AddTime(json, episode.peakTime);
    json += ",\"return\":";
    // An active episode has no return yet. The page then shows "still active" and measures its
    // duration up to the latest plant time from state.json, or up to the peak time before the
    // first state has come.
    if (episode.active) {
        json += "null";
    } else {
        AddTime(json, episode.returned);
    }
    json += "}";
}

// Returns at the first set flag of any quantity in any row. It is used only for a generator that
// has a result, so a card with no result never reads ALARM.
bool AnyAlarm(const CLiveSteamgen& steamgen)
{
    for (const CLiveRow& row : steamgen.rows) {
        for (bool alarm : row.alarm) {
            if (alarm) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

const std::string& LivePageHtml()
{
    // A function-local static is built once, on the first call, and its initialisation is
    // thread-safe in C++11 and later. Concurrent request threads therefore share one string, and
    // the returned reference stays valid for the life of the program.
    static const std::string page(kPage);
    return page;
}

std::string LiveStoryJson(const CLiveStory& story)
{
    const CLastHourTrend& trend = story.trend;
    // The offset comes first, so AddLimits can open with its comma.
    std::string json = "{\"offset\":";
    // The plant zone's offset at the newest point, for the chart's clock.
    long offset = 0;
    // With an empty trend there is no newest point; the offset stays 0 and the chart's clock reads
    // UTC.
    if (trend.size() > 0) {
        struct tm local {};
        // The trend times are whole epoch seconds; the page multiplies them by 1000 to build its
        // dates.
        const time_t newest = static_cast<time_t>(trend.point(trend.size() - 1).time);
        // tm_gmtoff is the local zone's offset east of UTC in seconds, e.g. 10800 for +03:00. The
        // page adds it to every time and labels the axis as UTC, so the axis shows the local wall
        // clock at the newest point. If localtime_r fails, the offset stays 0.
        if (localtime_r(&newest, &local) != nullptr) {
            offset = local.tm_gmtoff;
        }
    }
    json += std::to_string(offset);
    AddLimits(json);
    // When dropped is above zero, the page appends "N older ones no longer kept" to the alarm
    // count.
    json += ",\"dropped\":" + std::to_string(story.alarms.dropped()) + ",\"alarms\":[";
    const std::vector<CAlarmEpisode>& episodes = story.alarms.episodes();
    // Walking the stored episodes backwards puts the last stored at the top of the page's table.
    // Writing the comma before every element but the first keeps the array valid when it is empty.
    for (auto it = episodes.rbegin(); it != episodes.rend(); ++it) {
        if (it != episodes.rbegin()) {
            json += ",";
        }
        AddEpisode(json, *it);
    }
    json += "],\"trend\":{\"time\":[";
    // Every series written below has one entry per time, in the same order, so the page pairs
    // time[i] with the value at index i.
    for (std::size_t i = 0; i < trend.size(); ++i) {
        json += (i > 0 ? "," : "") + std::to_string(trend.point(i).time);
    }
    json += "]";
    // Each quantity gets one array per row index. The page names them SG n row r with the
    // generator varying slowest, so series i belongs to SG i/2+1, row i%2; for example, series 5
    // is SG 3 row 1. The page colours each series by its generator and dashes every second row.
    for (int q = 0; q < kLimitQuantityCount; ++q) {
        json += std::string(",\"") + LimitQuantityInfo(static_cast<LimitQuantity>(q)).label + "\":[";
        for (int row = 0; row < kRowCount; ++row) {
            json += row > 0 ? ",[" : "[";
            for (std::size_t i = 0; i < trend.size(); ++i) {
                if (i > 0) {
                    json += ",";
                }
                // Six significant digits are enough for a chart and keep the hour's text small. A
                // rotation of 0.00123456 rad survives whole and is drawn as 1.23456 mrad.
                AddNumber(json, trend.point(i).values[row][q], 6);
            }
            json += "]";
        }
        json += "]";
    }
    // Closes the trend object and then the outer object.
    json += "}}";
    return json;
}

std::string LiveStateJson(const CLiveSnapshot& snapshot, double now)
{
    // A result count of zero means nothing has arrived yet. The plant time and age are then
    // written as null, and the page shows WAITING together with "waiting for the first result".
    const bool any = snapshot.results > 0;
    std::string json = "{\"results\":" + std::to_string(snapshot.results) + ",\"plantTime\":";
    json += any ? "\"" + PlantTimeText(snapshot.plantTime) + "\"" : "null";
    json += ",\"age\":";
    // Clamping at zero keeps a wall clock that steps back from giving a negative age. For example,
    // now 1000.4 with receivedAt 995.1 gives 5.3, which the page rounds to "5 s ago"; an age above
    // 30 turns the badge to RESULTS STALLED and greys the values.
    AddNumber(json, any ? std::max(0.0, now - snapshot.receivedAt) : g_MissingValue);
    AddLimits(json);
    json += ",\"sgs\":[";
    for (int sg = 0; sg < kSteamgenCount; ++sg) {
        const CLiveSteamgen& steamgen = snapshot.steamgens[sg];
        // A missing result takes precedence over any stale alarm flags, so the order of these
        // tests sets which badge the card shows.
        const char* state = !steamgen.hasResult ? "noresult" : AnyAlarm(steamgen) ? "alarm" : "normal";
        json += std::string(sg > 0 ? "," : "") + "{\"sg\":" + std::to_string(sg + 1) + ",\"state\":\"" + state +
                "\",\"alarmFlag\":" + Bool(steamgen.alarmFlag) + ",\"hot\":";
        AddNumber(json, steamgen.hotTemperature);
        json += ",\"cold\":";
        AddNumber(json, steamgen.coldTemperature);
        json += ",\"rows\":[";
        // Each row number selects the page's block sgN-rowR, which the page builds for rows 0 and
        // 1 of each card.
        for (int row = 0; row < kRowsPerSteamgen; ++row) {
            const CLiveRow& live = steamgen.rows[row];
            json += std::string(row > 0 ? "," : "") + "{\"row\":" + std::to_string(row) + ",\"correct\":" +
                    Bool(live.correct);
            for (int q = 0; q < kLimitQuantityCount; ++q) {
                const auto quantity = static_cast<LimitQuantity>(q);
                // The page places the marker at 50 + 40 * value / side, where side is the upper
                // limit for values of zero or more and minus the lower limit otherwise. It clamps
                // the result to 0 to 100 %. With an upper limit of 10, a value of 8 sits at 82 %,
                // the edge of the amber shading; 10 sits on the red line at 90 %; and 12.5 sits at
                // 100 %.
                json += std::string(",\"") + LimitQuantityInfo(quantity).label + "\":{\"value\":";
                AddNumber(json, live.value(quantity));
                json += std::string(",\"alarm\":") + Bool(live.alarm[q]) + "}";
            }
            json += "}";
        }
        json += "]}";
    }
    json += "],\"recorder\":{\"startedAt\":";
    // The recorder block is written for other readers of state.json; the page's script does not
    // read it.
    AddNumber(json, snapshot.startedAt);
    json += ",\"linesWritten\":" + std::to_string(snapshot.linesWritten) +
            ",\"queueMessages\":" + std::to_string(snapshot.queueMessages) + "}";
    // The name is of a charset that needs no escaping (unit_name.h).
    json += snapshot.unit.empty() ? ",\"unit\":null}" : ",\"unit\":\"" + snapshot.unit + "\"}";
    // The result is built from scratch on each call, so every request sees the snapshot it was
    // given.
    return json;
}
