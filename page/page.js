// The operator's page: a view of what the link computes. It asks the link for JSON and
// draws it; the places, the reports and the refusals are the link's own text. Its state
// is one object; the link tells it of every store through one event stream.
"use strict";

const page = {
  token: "",
  skyDrawn: false,
  skyUnix: 0,
  selected: "",        // the record name of the object on the sheet
  full: null,          // the chart's whole view box
  view: null,          // the part of it shown: {x, y, w, h}
  pointers: new Map(), // the fingers (or the mouse) on the chart
  dragged: false,
};

const $ = (id) => document.getElementById(id);

async function getJson(path) {
  const r = await fetch(path, { credentials: "same-origin", cache: "no-store" });
  return { status: r.status, body: await r.json() };
}

async function postForm(path, fields) {
  const r = await fetch(path, {
    method: "POST",
    credentials: "same-origin",
    cache: "no-store",
    headers: {
      "Content-Type": "application/x-www-form-urlencoded",
      "X-Puntamov-Token": page.token,
    },
    body: new URLSearchParams(fields).toString(),
  });
  return { status: r.status, body: await r.json() };
}

function element(tag, attributes, text) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attributes || {})) e.setAttribute(k, v);
  if (text !== undefined) e.textContent = text;
  return e;
}

// ---- Day and night --------------------------------------------------------------------

function setMode(day) {
  document.documentElement.classList.toggle("day", day);
  $("mode").textContent = day ? "Night" : "Day";
  $("mode").setAttribute("aria-pressed", day ? "true" : "false");
  try {
    localStorage.setItem("puntamov-mode", day ? "day" : "night");
  } catch (e) {
    // A browser that keeps nothing: night again at the next visit.
  }
}

// ---- Where the telescope points -------------------------------------------------------

function showPosition(p) {
  $("pos-ra").textContent = "RA " + p.ra_text;
  $("pos-dec").textContent = "DEC " + p.dec_text;
  $("pos-alt").textContent = p.alt === undefined ? "" : "Alt " + p.alt + "°";
  $("pos-az").textContent = p.az === undefined ? "" : "Az " + p.az + "°";
  const t = $("telescope");
  t.setAttribute("data-ra", String(p.ra));
  t.setAttribute("data-dec", String(p.dec));
  if (p.x === undefined) {
    t.classList.add("off");
  } else {
    t.setAttribute("transform", "translate(" + p.x + " " + p.y + ")");
    t.classList.remove("off");
  }
}

// ---- Tonight's sky ----------------------------------------------------------------------

function listEntry(name, label, status) {
  const li = element("li", { "data-name": name });
  const b = element("button", { type: "button" });
  b.append(element("span", {}, label), element("span", { class: "status" }, status));
  b.addEventListener("click", () => select(name));
  li.append(b);
  return li;
}

function drawSky(sky) {
  const parsed = new DOMParser().parseFromString(sky.chart, "image/svg+xml");
  const drawn = parsed.documentElement;
  const svg = $("sky");
  const reticle = $("telescope");
  const nodes = Array.from(drawn.childNodes).map((n) => document.importNode(n, true));
  svg.replaceChildren(...nodes, reticle);
  const box = (drawn.getAttribute("viewBox") || "0 0 1000 1100").split(/\s+/).map(Number);
  page.full = { x: box[0], y: box[1], w: box[2], h: box[3] };
  if (!page.view) page.view = { ...page.full };
  applyView();
  markChosen();
  $("sky-note").textContent = sky.summary;

  const up = $("up");
  up.replaceChildren(...sky.up.map((o) => listEntry(o.name, o.name, o.alt + "°, " + o.sets)));
  const plan = $("plan");
  plan.replaceChildren(...sky.plan.map((o) => listEntry(o.name, o.text, o.status)));
  $("plan-box").hidden = sky.plan.length === 0;

  page.skyUnix = sky.unix;
  if (!page.skyDrawn) {
    page.skyDrawn = true;
    performance.mark("sky-drawn");
  }
}

let skyRetry = 0;
async function loadSky() {
  clearTimeout(skyRetry);
  const { body } = await getJson("/api/sky");
  if (!body.site) {
    $("sky-note").textContent = body.how;
    return;
  }
  if (body.problem) {
    $("sky-note").textContent = "No sky: " + body.problem;
    return;
  }
  if (body.pending) {
    // The link tells of a new sky on the event stream; look again in case that was missed.
    skyRetry = setTimeout(loadSky, 1000);
    return;
  }
  if (body.unix !== page.skyUnix) drawSky(body);
}

// ---- Zoom and pan: the view box only -----------------------------------------------

function applyView() {
  const v = page.view;
  $("sky").setAttribute("viewBox", v.x + " " + v.y + " " + v.w + " " + v.h);
}

function zoom(factor, cx, cy) {
  if (!page.full) return;
  const v = page.view;
  const w = Math.min(page.full.w, Math.max(page.full.w / 12, v.w / factor));
  const h = (w * page.full.h) / page.full.w;
  const fx = cx === undefined ? 0.5 : (cx - v.x) / v.w;
  const fy = cy === undefined ? 0.5 : (cy - v.y) / v.h;
  const ax = cx === undefined ? v.x + v.w / 2 : cx;
  const ay = cy === undefined ? v.y + v.h / 2 : cy;
  page.view = { x: ax - fx * w, y: ay - fy * h, w, h };
  applyView();
}

// Screen pixels to the chart's own units.
function chartPoint(clientX, clientY) {
  const svg = $("sky");
  const m = svg.getScreenCTM();
  if (!m) return { x: 0, y: 0 };
  const p = new DOMPoint(clientX, clientY).matrixTransform(m.inverse());
  return { x: p.x, y: p.y };
}

function onPointerDown(e) {
  page.pointers.set(e.pointerId, { x: e.clientX, y: e.clientY });
  page.dragged = false;
  $("sky").setPointerCapture(e.pointerId);
}

function onPointerMove(e) {
  const before = page.pointers.get(e.pointerId);
  if (!before || !page.view) return;
  const now = { x: e.clientX, y: e.clientY };
  if (page.pointers.size === 1) {
    if (Math.hypot(now.x - before.x, now.y - before.y) > 2) page.dragged = true;
    const a = chartPoint(before.x, before.y);
    const b = chartPoint(now.x, now.y);
    page.view.x -= b.x - a.x;
    page.view.y -= b.y - a.y;
    applyView();
  } else if (page.pointers.size === 2) {
    const other = [...page.pointers.entries()].find(([id]) => id !== e.pointerId)[1];
    const d0 = Math.hypot(before.x - other.x, before.y - other.y);
    const d1 = Math.hypot(now.x - other.x, now.y - other.y);
    if (d0 > 0) {
      const c = chartPoint((now.x + other.x) / 2, (now.y + other.y) / 2);
      zoom(d1 / d0, c.x, c.y);
    }
    page.dragged = true;
  }
  page.pointers.set(e.pointerId, now);
}

function onPointerUp(e) {
  page.pointers.delete(e.pointerId);
}

// A tap picks the dot under the finger, or the nearest within a fingertip.
function onChartClick(e) {
  if (page.dragged) return;
  let dot = e.target.closest ? e.target.closest(".object[data-name]") : null;
  if (!dot) {
    let best = 24 * 24;
    for (const c of $("sky").querySelectorAll(".object[data-name]")) {
      const r = c.getBoundingClientRect();
      const dx = r.left + r.width / 2 - e.clientX;
      const dy = r.top + r.height / 2 - e.clientY;
      if (dx * dx + dy * dy < best) {
        best = dx * dx + dy * dy;
        dot = c;
      }
    }
  }
  if (dot) select(dot.getAttribute("data-name"));
}

// ---- Finding, the sheet, Point ---------------------------------------------------------

async function find(text) {
  const { body } = await getJson("/api/find?q=" + encodeURIComponent(text));
  const found = $("found");
  if (body.objects.length === 0) {
    const li = element("li", {}, "Nothing is called so." +
      (body.nearest.length ? " Perhaps:" : ""));
    found.replaceChildren(li, ...body.nearest.map((n) => listEntry(n, n, "")));
    return;
  }
  found.replaceChildren(...body.objects.map((o) => listEntry(o.name, o.name, o.kind)));
  if (body.objects.length === 1) select(body.objects[0].name);
}

function markChosen() {
  for (const c of $("sky").querySelectorAll(".object.chosen")) c.classList.remove("chosen");
  if (!page.selected) return;
  for (const c of $("sky").querySelectorAll(".object[data-name]")) {
    if (c.getAttribute("data-name") === page.selected) c.classList.add("chosen");
  }
}

function showRefusal(text) {
  $("refusal").textContent = text || "";
  $("refusal").hidden = !text;
}

function fillSheet(o) {
  $("sheet-name").textContent = o.name || page.selected;
  $("sheet-place").textContent = o.ra_text ? "RA " + o.ra_text + "   DEC " + o.dec_text : "";
  $("sheet-horizon").textContent =
    o.alt === undefined ? "" : "Altitude " + o.alt + "°   Azimuth " + o.az + "°";
}

async function select(name) {
  page.selected = name;
  markChosen();
  $("sheet").hidden = false;
  $("sheet-name").textContent = name;
  $("report").textContent = "";
  showRefusal("");
  $("point").disabled = true;
  const { status, body } = await getJson("/api/object?name=" + encodeURIComponent(name));
  if (page.selected !== name) return;
  fillSheet(body);
  $("report").textContent = body.report || "";
  showRefusal(status === 200 ? body.problem : body.refusal);
  $("point").disabled = status !== 200;
}

async function point() {
  const name = page.selected;
  if (!name) return;
  performance.mark("point-pressed");
  $("point").disabled = true;
  try {
    const { body } = await postForm("/api/point", { name });
    if (page.selected !== name) return;
    fillSheet(body);
    if (body.done) {
      $("report").textContent = body.report;
      showRefusal("");
      performance.mark("report-shown");
    } else {
      showRefusal("Not pointed: " + (body.refusal || "refused"));
    }
  } catch (e) {
    showRefusal("The link did not answer: " + e.message);
  } finally {
    $("point").disabled = false;
  }
}

// ---- Start ------------------------------------------------------------------------------

async function start() {
  let day = false;
  try {
    day = localStorage.getItem("puntamov-mode") === "day";
  } catch (e) {
    day = false;
  }
  setMode(day);
  $("mode").addEventListener("click", () =>
    setMode(!document.documentElement.classList.contains("day")));
  // The key is kept in the cookie now: out of the address bar, out of sight.
  if (location.search.includes("key=")) history.replaceState(null, "", "/");

  const svg = $("sky");
  svg.addEventListener("pointerdown", onPointerDown);
  svg.addEventListener("pointermove", onPointerMove);
  svg.addEventListener("pointerup", onPointerUp);
  svg.addEventListener("pointercancel", onPointerUp);
  svg.addEventListener("click", onChartClick);
  svg.addEventListener("wheel", (e) => {
    e.preventDefault();
    const c = chartPoint(e.clientX, e.clientY);
    zoom(e.deltaY < 0 ? 1.25 : 0.8, c.x, c.y);
  }, { passive: false });
  $("zoom-in").addEventListener("click", () => zoom(1.5));
  $("zoom-out").addEventListener("click", () => zoom(1 / 1.5));
  $("zoom-all").addEventListener("click", () => {
    if (!page.full) return;
    page.view = { ...page.full };
    applyView();
  });
  $("find").addEventListener("submit", (e) => {
    e.preventDefault();
    const text = $("search").value.trim();
    if (text) find(text);
  });
  $("close").addEventListener("click", () => {
    $("sheet").hidden = true;
    page.selected = "";
    markChosen();
  });
  $("point").addEventListener("click", point);

  const state = await getJson("/api/state");
  page.token = state.body.token;
  showPosition(state.body.position);
  loadSky();
  const events = new EventSource("/api/events");
  events.addEventListener("position", (e) => showPosition(JSON.parse(e.data)));
  events.addEventListener("sky", () => loadSky());
}

start();
