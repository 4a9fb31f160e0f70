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
.box.moving { border-color: #c77dff; cursor: not-allowed; }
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
// The layers' boxes on the frame at boxes.time (stored pixels), as the
// render places them, with the unsaved moves in boxes.moves.
let boxes = null, boxSeq = 0;

// Shown at display size: a stored pixel is sampleAspect as wide as tall.
function pixelAspect() {
  const a = state && state.sampleAspect;
  return a && a[0] > 0 && a[1] > 0 ? a[0] / a[1] : 1;
}
// Job units across per stored pixel: displayed pixels, or stored ones.
function jobWide() { return state && state.squarePixels ? pixelAspect() : 1; }
// Screen pixels per stored pixel, across and down.
function scaleX() { return state && $("frame").clientWidth ? $("frame").clientWidth / state.width : 1; }
function scaleY() { return state && $("frame").clientHeight ? $("frame").clientHeight / state.height : 1; }
function visible(layer, t) {
  return layer.start <= t && (layer.duration < 0 || t <= layer.start + layer.duration);
}
function boxOf(i) {
  const layer = state.layers[i];
  // The newest boxes the server gave for this job (of an earlier time until
  // this one's come), else where the layer is at the span's start.
  const fetched = boxes && boxes.version === state.version && boxes.list[i] !== undefined;
  const b = fetched ? boxes.list[i] : layer.box;
  if (!b) return null;
  const base = (fetched && boxes.moves[i]) || { x: layer.x, y: layer.y }, m = moves[i] || base;
  return [b[0] + (m.x - base.x) / jobWide(), b[1] + m.y - base.y, b[2], b[3]];
}
function movesParam() {
  return Object.keys(moves).map((i) => i + ":" + moves[i].x + ":" + moves[i].y).join(",");
}
async function loadBoxes() {
  if (!state) return;
  const seq = ++boxSeq, t = time, version = state.version, sent = JSON.parse(JSON.stringify(moves)), m = movesParam();
  const res = await fetch(api("/api/boxes", "&t=" + t + (m ? "&m=" + m : "")));
  if (seq !== boxSeq || res.status !== 200) return;
  const body = await res.json();
  if (body.version !== version) return;
  boxes = { time: t, version, list: body.boxes, moves: sent };
  $("stage").dataset.boxesTime = t;
  drawBoxes();
}
// At display size, scaled down (never up) so that the whole frame fits the
// window's width and what the controls below leave of its height; outlines
// and drags follow through scaleX() and scaleY().
function sizeFrame() {
  if (!state) return;
  const w = state.width * pixelAspect(), h = state.height;
  const k = Math.min(1, Math.max(160, window.innerWidth - 24) / w, Math.max(120, window.innerHeight - 150) / h);
  Object.assign($("frame").style, { width: Math.round(w * k) + "px", height: Math.round(h * k) + "px" });
}
function drawBoxes() {
  document.querySelectorAll(".box").forEach((e) => e.remove());
  if (!state) return;
  const sx = scaleX(), sy = scaleY();
  state.layers.forEach((layer, i) => {
    if (!layer.known || !visible(layer, time)) return;
    const b = boxOf(i), e = document.createElement("div");
    if (!b) return;
    e.className = "box" + (layer.moves ? " moving" : "") + (i === selected ? " selected" : "");
    e.dataset.index = i;
    Object.assign(e.style, { left: b[0] * sx + "px", top: b[1] * sy + "px", width: b[2] * sx + "px", height: b[3] * sy + "px" });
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
  $("position").textContent = layer.name + ": x " + m.x + ", y " + m.y + (moves[selected] ? " (not saved)" : "") +
      (layer.moves ? " (" + layer.moves + ")" : "");
  $("props").textContent = JSON.stringify(layer.properties, null, 2);
}
async function loadFrame() {
  if (!state) return;
  const seq = ++frameSeq;
  const m = movesParam();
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
      $("file").textContent = state.file + " (" + state.width + "x" + state.height +
          (pixelAspect() !== 1 ? ", pixels " + state.sampleAspect[0] + ":" + state.sampleAspect[1] : "") + ")";
      sizeFrame();
      $("time").min = state.start; $("time").max = state.end;
      if (fresh) time = state.start;
      $("time").value = time;
      showLayer();
      loadBoxes();
      loadFrame();
    }
  } catch (e) { $("error").textContent = "the server does not answer: " + e; }
}
function startDrag(ev, i) {
  ev.preventDefault();
  selected = i;
  const layer = state.layers[i], m = moves[i] || { x: layer.x, y: layer.y };
  if (layer.moves) {
    // Its motion overrides x and y: a drag would save a place it never takes.
    $("status").textContent = layer.name + ": " + layer.moves;
    drawBoxes(); showLayer();
    return;
  }
  drag = { i, x0: ev.clientX, y0: ev.clientY, x: m.x, y: m.y, el: ev.currentTarget };
  ev.currentTarget.setPointerCapture(ev.pointerId);
  drawBoxes(); showLayer();
}
document.addEventListener("pointermove", (ev) => {
  if (!drag) return;
  // Screen pixels to stored ones, then to the job's units.
  const sx = scaleX(), sy = scaleY();
  moves[drag.i] = { x: Math.round(drag.x + (ev.clientX - drag.x0) / sx * jobWide()), y: Math.round(drag.y + (ev.clientY - drag.y0) / sy) };
  const b = boxOf(drag.i), e = document.querySelector('.box[data-index="' + drag.i + '"]');
  if (e && b) { e.style.left = b[0] * sx + "px"; e.style.top = b[1] * sy + "px"; }
  showLayer();
});
document.addEventListener("pointerup", () => {
  if (!drag) return;
  drag = null;
  $("save").disabled = Object.keys(moves).length === 0;
  loadBoxes();
  loadFrame();
});
$("time").addEventListener("input", () => { time = Number($("time").value); $("clock").textContent = time + " ms"; drawBoxes(); loadBoxes(); loadFrame(); });
$("play").addEventListener("click", () => { playing = !playing; $("play").textContent = playing ? "Pause" : "Play"; });
setInterval(() => {
  if (!playing || !state) return;
  time = time + 200 > state.end ? state.start : time + 200;
  $("time").value = time; $("clock").textContent = time + " ms";
  drawBoxes(); loadBoxes(); loadFrame();
}, 200);
$("save").addEventListener("click", async () => {
  const list = Object.keys(moves).map((i) => ({ index: Number(i), x: moves[i].x, y: moves[i].y }));
  // The version is the job the moves were made on: one changed on disk since
  // is not saved over (409), and the moves stay here to be saved again.
  const res = await fetch(api("/api/save"), { method: "POST", headers: { "Content-Type": "application/json" },
                                              body: JSON.stringify({ moves: list, version: state.version }) });
  const body = await res.json().catch(() => ({}));
  if (res.status === 200) { moves = {}; $("save").disabled = true; $("status").textContent = "saved"; state.version = -1; poll(); }
  else if (res.status === 409) { $("status").textContent = body.error || "the job changed on disk"; state.version = -1; poll(); }
  else { $("status").textContent = ""; $("error").textContent = body.error || "HTTP " + res.status; }
});
window.addEventListener("resize", () => { sizeFrame(); drawBoxes(); });
poll();
setInterval(poll, 500);
</script></body></html>
)PAGE";

}  // namespace mxtool
