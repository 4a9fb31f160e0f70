#include "serve/page.h"

namespace mxtool {

// Served from the binary: nothing here is fetched from elsewhere.
const char kServePage[] = R"PAGE(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>montarix serve</title>
<style>
body { font: 14px sans-serif; margin: 12px; background: #1e1e1e; color: #ddd; }
#stage { position: relative; display: inline-block; line-height: 0; user-select: none; }
#frame { display: block; background: #333; }
.box { position: absolute; border: 1px dashed #4cc9f0; box-sizing: border-box; cursor: move; line-height: 1.2; }
.box.selected { border: 2px solid #ffd166; }
.box span { position: absolute; top: -18px; left: 0; font-size: 12px; background: #000a; padding: 0 3px; white-space: nowrap; }
#bar { margin: 8px 0; display: flex; gap: 8px; align-items: center; }
#time { flex: 1; max-width: 640px; }
#error { color: #ff6b6b; white-space: pre-wrap; margin: 6px 0; }
#props { white-space: pre; font: 12px monospace; background: #111; padding: 6px; max-width: 640px; overflow: auto; }
button { font: inherit; }
</style></head><body>
<div id="file"></div>
<div id="error"></div>
<div id="stage"><img id="frame" alt="the composed frame"></div>
<div id="bar"><button id="play">Play</button><input id="time" type="range" min="0" max="0" step="40" value="0">
<span id="clock">0 ms</span><button id="save" disabled>Save</button><span id="status"></span></div>
<div id="position"></div>
<div id="props"></div>
<script>
"use strict";
const token = new URLSearchParams(location.search).get("token") || "";
const api = (path, extra) => path + "?token=" + encodeURIComponent(token) + (extra || "");
const $ = (id) => document.getElementById(id);
let state = null, time = 0, moves = {}, selected = -1, playing = false, frameSeq = 0, drag = null;

function scale() { return state && $("frame").clientWidth ? $("frame").clientWidth / state.width : 1; }
function visible(layer, t) {
  return layer.start <= t && (layer.duration < 0 || t <= layer.start + layer.duration);
}
function boxOf(i) {
  const layer = state.layers[i], m = moves[i];
  const b = layer.box.slice();
  if (m) { b[0] += m.x - layer.x; b[1] += m.y - layer.y; }
  return b;
}
function drawBoxes() {
  document.querySelectorAll(".box").forEach((e) => e.remove());
  if (!state) return;
  const s = scale();
  state.layers.forEach((layer, i) => {
    if (!layer.known || !visible(layer, time)) return;
    const b = boxOf(i), e = document.createElement("div");
    e.className = "box" + (i === selected ? " selected" : "");
    e.dataset.index = i;
    Object.assign(e.style, { left: b[0] * s + "px", top: b[1] * s + "px", width: b[2] * s + "px", height: b[3] * s + "px" });
    const label = document.createElement("span");
    label.textContent = layer.name;
    e.appendChild(label);
    e.addEventListener("pointerdown", (ev) => startDrag(ev, i));
    $("stage").appendChild(e);
  });
}
function showLayer() {
  if (selected < 0 || !state || !state.layers[selected]) { $("props").textContent = ""; $("position").textContent = ""; return; }
  const layer = state.layers[selected], m = moves[selected] || { x: layer.x, y: layer.y };
  $("position").textContent = layer.name + ": x " + m.x + ", y " + m.y + (moves[selected] ? " (not saved)" : "");
  $("props").textContent = JSON.stringify(layer.properties, null, 2);
}
async function loadFrame() {
  if (!state) return;
  const seq = ++frameSeq;
  const m = Object.keys(moves).map((i) => i + ":" + moves[i].x + ":" + moves[i].y).join(",");
  const res = await fetch(api("/api/frame", "&t=" + time + (m ? "&m=" + m : "")));
  if (seq !== frameSeq) return;
  if (res.status === 200) {
    const url = URL.createObjectURL(await res.blob());
    const img = $("frame"), old = img.src;
    img.onload = () => { if (old.startsWith("blob:")) URL.revokeObjectURL(old); img.dataset.time = time; img.dataset.seq = seq; drawBoxes(); };
    img.src = url;
  } else if (res.status !== 409) {
    const body = await res.json().catch(() => ({ error: "HTTP " + res.status }));
    $("error").textContent = body.error;
  }
}
async function poll() {
  try {
    const res = await fetch(api("/api/state"));
    const next = await res.json();
    $("error").textContent = next.error || "";
    document.body.dataset.version = next.version;
    if (!state || next.version !== state.version) {
      const fresh = !state;
      state = next;
      $("file").textContent = state.file + " (" + state.width + "x" + state.height + ")";
      $("time").min = state.start; $("time").max = state.end;
      if (fresh) time = state.start;
      $("time").value = time;
      showLayer();
      loadFrame();
    }
  } catch (e) { $("error").textContent = "the server does not answer: " + e; }
}
function startDrag(ev, i) {
  ev.preventDefault();
  selected = i;
  const layer = state.layers[i], m = moves[i] || { x: layer.x, y: layer.y };
  drag = { i, x0: ev.clientX, y0: ev.clientY, x: m.x, y: m.y, el: ev.currentTarget };
  ev.currentTarget.setPointerCapture(ev.pointerId);
  drawBoxes(); showLayer();
}
document.addEventListener("pointermove", (ev) => {
  if (!drag) return;
  const s = scale();
  moves[drag.i] = { x: Math.round(drag.x + (ev.clientX - drag.x0) / s), y: Math.round(drag.y + (ev.clientY - drag.y0) / s) };
  const b = boxOf(drag.i), e = document.querySelector('.box[data-index="' + drag.i + '"]');
  if (e) { e.style.left = b[0] * s + "px"; e.style.top = b[1] * s + "px"; }
  showLayer();
});
document.addEventListener("pointerup", () => {
  if (!drag) return;
  drag = null;
  $("save").disabled = Object.keys(moves).length === 0;
  loadFrame();
});
$("time").addEventListener("input", () => { time = Number($("time").value); $("clock").textContent = time + " ms"; drawBoxes(); loadFrame(); });
$("play").addEventListener("click", () => { playing = !playing; $("play").textContent = playing ? "Pause" : "Play"; });
setInterval(() => {
  if (!playing || !state) return;
  time = time + 200 > state.end ? state.start : time + 200;
  $("time").value = time; $("clock").textContent = time + " ms";
  drawBoxes(); loadFrame();
}, 200);
$("save").addEventListener("click", async () => {
  const list = Object.keys(moves).map((i) => ({ index: Number(i), x: moves[i].x, y: moves[i].y }));
  const res = await fetch(api("/api/save"), { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ moves: list }) });
  const body = await res.json().catch(() => ({}));
  if (res.status === 200) { moves = {}; $("save").disabled = true; $("status").textContent = "saved"; state.version = -1; poll(); }
  else { $("status").textContent = ""; $("error").textContent = body.error || "HTTP " + res.status; }
});
window.addEventListener("resize", drawBoxes);
poll();
setInterval(poll, 500);
</script></body></html>
)PAGE";

}  // namespace mxtool
