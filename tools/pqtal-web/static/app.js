// The supervisor page: signs in, then shows the live team board, an
// agent's day, the call search and the recordings with a player. Plain
// JavaScript without libraries; every text from the server goes into the
// page as text (textContent), never as markup.
"use strict";

const BOARD_REFRESH_MS = 3000;
const STATUS_REFRESH_MS = 10000;
const SVG_NS = "http://www.w3.org/2000/svg";
const STATE_NAMES = { 18: "login", 24: "talking" };
const STATE_COLOURS = ["#2563eb", "#16a34a", "#d97706", "#9333ea", "#0891b2", "#db2777", "#65a30d", "#64748b"];

const $ = (id) => document.getElementById(id);
let boardTimer = null;
let statusTimer = null;
let boardTeam = "";
let boardLast = new Map();

function stateName(code) {
  return STATE_NAMES[code] ? `${code} ${STATE_NAMES[code]}` : `state ${code}`;
}
function stateColour(code) {
  if (code === 24) return "#dc2626";
  if (code === 18) return "#16a34a";
  return STATE_COLOURS[code % STATE_COLOURS.length];
}
function duration(seconds) {
  seconds = Math.max(0, Math.round(seconds));
  const h = Math.floor(seconds / 3600), m = Math.floor((seconds % 3600) / 60), s = seconds % 60;
  return h > 0 ? `${h}h ${String(m).padStart(2, "0")}m` : `${m}m ${String(s).padStart(2, "0")}s`;
}
function clock(seconds) {
  if (!seconds) return "–";
  return new Date(seconds * 1000).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit", second: "2-digit" });
}
function dateTime(seconds) {
  if (!seconds) return "–";
  const d = new Date(seconds * 1000);
  return `${d.toLocaleDateString()} ${clock(seconds)}`;
}
function el(tag, text, className) {
  const e = document.createElement(tag);
  if (text !== undefined && text !== null) e.textContent = String(text);
  if (className) e.className = className;
  return e;
}

class ApiError extends Error {
  constructor(status, message) { super(message); this.status = status; }
}

async function api(path, params) {
  const query = new URLSearchParams();
  for (const [k, v] of Object.entries(params || {})) if (v !== "" && v !== undefined) query.set(k, v);
  const url = query.toString() ? `${path}?${query}` : path;
  const res = await fetch(url, { credentials: "same-origin", headers: { Accept: "application/json" } });
  let body = {};
  try { body = await res.json(); } catch (e) { body = {}; }
  if (res.status === 401) { showSignIn(); throw new ApiError(401, "Please sign in."); }
  if (!res.ok) throw new ApiError(res.status, body.error || `HTTP ${res.status}`);
  return body;
}

// --- sign-in ---------------------------------------------------------------

function showSignIn() {
  stopTimers();
  $("app").hidden = true;
  $("who").hidden = true;
  $("sign-in").hidden = false;
  $("login-user").focus();
}

function showApp(user) {
  $("sign-in").hidden = true;
  $("app").hidden = false;
  $("who").hidden = false;
  $("user-name").textContent = user;
  refreshStatus();
  statusTimer = setInterval(refreshStatus, STATUS_REFRESH_MS);
  $("board-team").focus();
}

function stopTimers() {
  clearInterval(boardTimer); boardTimer = null;
  clearInterval(statusTimer); statusTimer = null;
}

$("sign-in-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  $("login-error").textContent = "";
  const res = await fetch("/api/login", {
    method: "POST", credentials: "same-origin",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ user: $("login-user").value, password: $("login-password").value }),
  });
  const body = await res.json().catch(() => ({}));
  $("login-password").value = "";
  if (!res.ok) { $("login-error").textContent = body.error || `Sign-in failed (HTTP ${res.status})`; return; }
  showApp(body.user);
});

$("sign-out").addEventListener("click", async () => {
  await fetch("/api/logout", { method: "POST", credentials: "same-origin" });
  showSignIn();
});

async function refreshStatus() {
  try {
    const s = await api("/api/status");
    const box = $("status");
    box.className = "status " + (s.connected ? "ok" : "down");
    box.textContent = s.connected
      ? `Server connected · ${s.answerMilliseconds.toFixed(0)} ms` +
        (s.activeRecordings !== null
          ? ` · ${s.activeRecordings} recording${s.activeRecordings === 1 ? "" : "s"} running` : "")
      : "Server not reachable";
    box.title = s.error || "";
  } catch (e) {
    if (e.status !== 401) { $("status").className = "status down"; $("status").textContent = e.message; }
  }
}

// --- tabs ------------------------------------------------------------------

const tabs = ["board", "day", "calls", "recordings"];
function selectTab(name, focus) {
  for (const t of tabs) {
    const tab = $(`tab-${t}`), view = $(`view-${t}`);
    const on = t === name;
    tab.setAttribute("aria-selected", on ? "true" : "false");
    tab.tabIndex = on ? 0 : -1;
    view.hidden = !on;
  }
  if (focus) $(`tab-${name}`).focus();
}
tabs.forEach((t, i) => {
  const tab = $(`tab-${t}`);
  tab.addEventListener("click", () => selectTab(t, false));
  tab.addEventListener("keydown", (event) => {
    let next = null;
    if (event.key === "ArrowRight") next = tabs[(i + 1) % tabs.length];
    if (event.key === "ArrowLeft") next = tabs[(i + tabs.length - 1) % tabs.length];
    if (event.key === "Home") next = tabs[0];
    if (event.key === "End") next = tabs[tabs.length - 1];
    if (next) { event.preventDefault(); selectTab(next, true); }
  });
});

// --- team board ------------------------------------------------------------

$("board-form").addEventListener("submit", (event) => {
  event.preventDefault();
  boardTeam = $("board-team").value.trim();
  boardLast = new Map();
  clearInterval(boardTimer);
  refreshBoard();
  boardTimer = setInterval(refreshBoard, BOARD_REFRESH_MS);
});

async function refreshBoard() {
  if (!boardTeam) return;
  const body = $("board-table").tBodies[0];
  try {
    const data = await api("/api/team", { filterTeam: boardTeam });
    $("board-message").textContent = "";
    const rows = [];
    for (const m of data.records) {
      const tr = el("tr");
      tr.dataset.user = m.userID;
      const key = `${m.contactsPresented}/${m.contactsHandled}/${m.totalCalls}`;
      if (boardLast.has(m.userID) && boardLast.get(m.userID) !== key) tr.className = "changed";
      boardLast.set(m.userID, key);
      tr.append(el("th", m.userID));
      tr.firstChild.scope = "row";
      tr.append(el("td", m.contactsPresented, "num presented"), el("td", m.contactsHandled, "num handled"),
                el("td", m.totalCalls, "num total"), el("td", clock(m.lastLogin)));
      const states = el("td");
      const box = el("div", null, "states");
      for (const s of m.states) {
        const chip = el("span", `${stateName(s.agentState)}: ${duration(s.total)}`, "chip");
        chip.style.background = stateColour(s.agentState);
        chip.title = `longest ${duration(s.max)}, average ${duration(s.average)}`;
        box.append(chip);
      }
      states.append(box);
      tr.append(states);
      const action = el("td");
      const day = el("button", "Day", "secondary");
      day.type = "button";
      day.setAttribute("aria-label", `Show the day of ${m.userID}`);
      day.addEventListener("click", () => openDay(m.userID));
      action.append(day);
      tr.append(action);
      rows.push(tr);
    }
    body.replaceChildren(...rows);
    $("board-updated").textContent = `${boardTeam}: ${data.records.length} members, updated ${clock(Date.now() / 1000)}`;
  } catch (e) {
    if (e.status === 401) return;
    body.replaceChildren();
    $("board-updated").textContent = "";
    $("board-message").textContent = e.status === 404 ? `No figures for team "${boardTeam}" today.` : e.message;
  }
}

// --- an agent's day ---------------------------------------------------------

function openDay(agent) {
  $("day-agent").value = agent;
  selectTab("day", true);
  showDay();
}

$("day-form").addEventListener("submit", (event) => { event.preventDefault(); showDay(); });

async function showDay() {
  const agent = $("day-agent").value.trim();
  const date = $("day-date").value;
  if (!agent) return;
  $("day-message").textContent = "";
  try {
    const [states, calls] = await Promise.all([
      date ? Promise.resolve({ records: [] }) : api("/api/states", { filterAID: agent }),
      api("/api/calls", { filterUID: agent, filterDate: date || String(Math.floor(Date.now() / 1000)) }),
    ]);
    drawTimeline(agent, states.records, calls.records);
    fillTable($("day-calls"), calls.records, CALL_COLUMNS);
    if (!states.records.length && !calls.records.length) $("day-message").textContent = `Nothing recorded for ${agent} on that day.`;
    else if (date) $("day-message").textContent = "The agent-state log holds today only: other days show the calls.";
  } catch (e) {
    if (e.status !== 401) $("day-message").textContent = e.message;
  }
}

function svg(tag, attrs, text) {
  const e = document.createElementNS(SVG_NS, tag);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  if (text !== undefined) e.textContent = text;
  return e;
}

function drawTimeline(agent, states, calls) {
  const spans = states.map((s) => [s.stateStartTime, s.stateStopTime || s.stateStartTime + s.stateDuration])
    .concat(calls.map((c) => [c.callStartTime, c.callStopTime]));
  const box = $("day-timeline");
  const legend = $("day-legend");
  box.replaceChildren();
  legend.replaceChildren();
  if (!spans.length) return;
  let from = Math.min(...spans.map((s) => s[0])), to = Math.max(...spans.map((s) => s[1]));
  // Ticks every hour for a long day, every ten or five minutes for a short one.
  const step = to - from > 4 * 3600 ? 3600 : to - from > 1800 ? 600 : 300;
  from = Math.floor(from / step) * step;
  to = Math.max(from + step, Math.ceil(to / step) * step);
  const W = 1000, left = 70, right = 10, H = 110;
  const x = (t) => left + ((t - from) / (to - from)) * (W - left - right);
  const chart = svg("svg", { viewBox: `0 0 ${W} ${H}`, role: "img", "aria-labelledby": "day-title" });
  chart.append(svg("title", { id: "day-title" }, `The day of ${agent}: ${states.length} states, ${calls.length} calls`));
  chart.append(svg("text", { x: 4, y: 30, "font-size": 14 }, "States"), svg("text", { x: 4, y: 70, "font-size": 14 }, "Calls"));
  const labelEvery = Math.max(1, Math.ceil((to - from) / step / 12));
  for (let t = from, i = 0; t <= to; t += step, i++) {
    chart.append(svg("line", { x1: x(t), x2: x(t), y1: 10, y2: 88, stroke: "#d0d7de" }));
    if (i % labelEvery === 0) {
      chart.append(svg("text", { x: x(t), y: 104, "font-size": 12, "text-anchor": "middle" },
        new Date(t * 1000).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" })));
    }
  }
  const seen = new Set();
  for (const s of states) {
    const stop = s.stateStopTime || s.stateStartTime + s.stateDuration;
    const r = svg("rect", { x: x(s.stateStartTime), y: 14, width: Math.max(1.5, x(stop) - x(s.stateStartTime)), height: 24,
      fill: stateColour(s.agentState), class: "state" });
    r.append(svg("title", {}, `${stateName(s.agentState)} ${clock(s.stateStartTime)}–${clock(stop)} (${duration(stop - s.stateStartTime)})`));
    chart.append(r);
    seen.add(s.agentState);
  }
  for (const c of calls) {
    const r = svg("rect", { x: x(c.callStartTime), y: 54, width: Math.max(1.5, x(c.callStopTime) - x(c.callStartTime)), height: 24,
      fill: c.callAnswered ? "#0a58ca" : "#94a3b8", class: "call" });
    r.append(svg("title", {}, `call ${c.globalID} ${clock(c.callStartTime)}–${clock(c.callStopTime)} ${c.callAnswered ? "answered" : "not answered"}`));
    chart.append(r);
  }
  box.append(chart);
  for (const code of [...seen].sort((a, b) => a - b)) {
    const chip = el("span", stateName(code), "chip");
    chip.style.background = stateColour(code);
    legend.append(chip);
  }
}

// --- tables -----------------------------------------------------------------

const CALL_COLUMNS = [
  ["Global ID", (c) => c.globalID, "num"], ["Start", (c) => dateTime(c.callStartTime)],
  ["Length", (c) => duration(c.callDuration), "num"], ["User", (c) => c.userID],
  ["Extension", (c) => c.userExtension], ["Team", (c) => c.userTeam],
  ["Answered", (c) => (c.callAnswered ? "yes" : "no")], ["Calling", (c) => `${c.callingPartyName} ${c.callingPartyNumber}`.trim()],
  ["Called", (c) => `${c.calledPartyName} ${c.calledPartyNumber}`.trim()], ["Wrap-up", (c) => c.callWrapupData],
];

function fillTable(table, records, columns, extra) {
  const head = el("tr");
  for (const [title, , cls] of columns) { const th = el("th", title, cls); th.scope = "col"; head.append(th); }
  if (extra) { const th = el("th"); th.append(el("span", "Actions", "sr-only")); head.append(th); }
  table.tHead.replaceChildren(head);
  table.tBodies[0].replaceChildren(...records.map((r) => {
    const tr = el("tr");
    for (const [, value, cls] of columns) tr.append(el("td", value(r), cls));
    if (extra) tr.append(extra(r));
    return tr;
  }));
}

function formFilters(form) {
  const params = {};
  for (const [k, v] of new FormData(form).entries()) if (String(v).trim() !== "") params[k] = String(v).trim();
  return params;
}

// A search form: its filters to `path`, the records into `table`, the count
// of `noun`s (or the error) into `message`.
function searchForm(name, path, columns, noun, extra) {
  const message = $(`${name}-message`), table = $(`${name}-table`);
  $(`${name}-form`).addEventListener("submit", async (event) => {
    event.preventDefault();
    message.textContent = "Searching…";
    try {
      const data = await api(path, formFilters(event.target));
      fillTable(table, data.records, columns, extra);
      const n = data.records.length;
      message.textContent = `${n} ${noun}${n === 1 ? "" : "s"}`;
    } catch (e) {
      if (e.status !== 401) { message.textContent = e.message; table.tBodies[0].replaceChildren(); }
    }
  });
}

searchForm("calls", "/api/calls", CALL_COLUMNS, "call");

const RECORDING_COLUMNS = [
  ["Global ID", (r) => r.globalID, "num"], ["Record", (r) => r.recordID, "num"],
  ["Start", (r) => dateTime(r.recordStartTime)], ["Length", (r) => (r.recordStopTime ? duration(r.recordDuration) : "running"), "num"],
  ["User", (r) => r.userName || r.userID], ["Team", (r) => r.userTeam], ["Initiator", (r) => r.initiatorID],
  ["Kept", (r) => (r.audioFileSaveFlag ? "yes" : "no")],
];

function playButton(r) {
  const td = el("td");
  const b = el("button", "Play", "secondary");
  b.type = "button";
  b.setAttribute("aria-label", `Play recording ${r.recordID} of call ${r.globalID}`);
  b.addEventListener("click", () => {
    const player = $("player");
    $("player-box").hidden = false;
    $("player-title").textContent = `Call ${r.globalID}, recording ${r.recordID}, ${dateTime(r.recordStartTime)}`;
    player.src = `/api/audio?globalID=${encodeURIComponent(r.globalID)}&recordID=${encodeURIComponent(r.recordID)}`;
    player.play().catch(() => {});
    player.focus();
  });
  td.append(b);
  return td;
}

searchForm("recordings", "/api/recordings", RECORDING_COLUMNS, "recording", playButton);

// --- start ------------------------------------------------------------------

(async () => {
  try {
    const me = await api("/api/me");
    showApp(me.user);
  } catch (e) {
    showSignIn();
  }
})();
