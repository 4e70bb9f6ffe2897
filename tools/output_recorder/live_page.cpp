#include "tools/output_recorder/live_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Style and script are inline: the page must work on a control-room
// machine that reaches nothing but the recorder. Colour is never the only
// sign of a state: every state has its word as well.
const char* const kPage = R"HTML(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Steam generators: live</title>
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
  for (const sg of state.sgs) showSteamgen(sg, state.limits);
  const l = state.limits;
  document.getElementById("footer").textContent =
      "Limits: lateral \u00b1" + l.lateral.upper + " mm, squeezing \u00b1" + l.squeezing.upper +
      " mm, rotation \u00b1" + l.rotation.upper + " rad (" + 1000 * l.rotation.upper + " mrad); " +
      "the shading marks 80 % of a limit. " +
      state.results + " results received.";
}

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
</script>
</body>
</html>
)HTML";

void AddNumber(std::string& json, double value)
{
    if (std::isnan(value) || std::isinf(value)) {
        json += "null";
        return;
    }
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", value);
    json += text;
}

const char* Bool(bool value)
{
    return value ? "true" : "false";
}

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
    static const std::string page(kPage);
    return page;
}

std::string LiveStateJson(const CLiveSnapshot& snapshot, double now)
{
    const bool any = snapshot.results > 0;
    std::string json = "{\"results\":" + std::to_string(snapshot.results) + ",\"plantTime\":";
    json += any ? "\"" + PlantTimeText(snapshot.plantTime) + "\"" : "null";
    json += ",\"age\":";
    AddNumber(json, any ? std::max(0.0, now - snapshot.receivedAt) : g_MissingValue);
    json += ",\"limits\":{";
    for (int q = 0; q < kLimitQuantityCount; ++q) {
        const CLimitQuantityInfo& info = LimitQuantityInfo(static_cast<LimitQuantity>(q));
        json += std::string(q > 0 ? "," : "") + "\"" + info.label + "\":{\"upper\":";
        AddNumber(json, info.range.upper);
        json += ",\"lower\":";
        AddNumber(json, info.range.lower);
        json += std::string(",\"unit\":\"") + info.unit + "\"}";
    }
    json += "},\"sgs\":[";
    for (int sg = 0; sg < kSteamgenCount; ++sg) {
        const CLiveSteamgen& steamgen = snapshot.steamgens[sg];
        const char* state = !steamgen.hasResult ? "noresult" : AnyAlarm(steamgen) ? "alarm" : "normal";
        json += std::string(sg > 0 ? "," : "") + "{\"sg\":" + std::to_string(sg + 1) + ",\"state\":\"" + state +
                "\",\"alarmFlag\":" + Bool(steamgen.alarmFlag) + ",\"hot\":";
        AddNumber(json, steamgen.hotTemperature);
        json += ",\"cold\":";
        AddNumber(json, steamgen.coldTemperature);
        json += ",\"rows\":[";
        for (int row = 0; row < kRowsPerSteamgen; ++row) {
            const CLiveRow& live = steamgen.rows[row];
            json += std::string(row > 0 ? "," : "") + "{\"row\":" + std::to_string(row) + ",\"correct\":" +
                    Bool(live.correct);
            for (int q = 0; q < kLimitQuantityCount; ++q) {
                const auto quantity = static_cast<LimitQuantity>(q);
                json += std::string(",\"") + LimitQuantityInfo(quantity).label + "\":{\"value\":";
                AddNumber(json, live.value(quantity));
                json += std::string(",\"alarm\":") + Bool(live.alarm[q]) + "}";
            }
            json += "}";
        }
        json += "]}";
    }
    json += "],\"recorder\":{\"startedAt\":";
    AddNumber(json, snapshot.startedAt);
    json += ",\"linesWritten\":" + std::to_string(snapshot.linesWritten) +
            ",\"queueMessages\":" + std::to_string(snapshot.queueMessages) + "}";
    // The name is of a charset that needs no escaping (unit_name.h).
    json += snapshot.unit.empty() ? ",\"unit\":null}" : ",\"unit\":\"" + snapshot.unit + "\"}";
    return json;
}
