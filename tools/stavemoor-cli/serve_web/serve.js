// The map of `stavemoor serve`: world metres (x east, y north, as the bake
// files), tiles drawn by the server, placements and the why-panel from its
// JSON endpoints. Everything comes from the server that sent this page.
'use strict';

const LB = 192;       // metres a landblock
const WORLD = 256 * LB;
const CELL = 24;      // metres a cell

// Zoom z shows a landblock 2^z pixels wide; y grows to the north.
const crs = L.extend({}, L.CRS.Simple, { transformation: new L.Transformation(1 / LB, 0, -1 / LB, 256) });

const hex = (n, digits) => '0x' + n.toString(16).toUpperCase().padStart(digits, '0');
const lbId = (lx, ly) => (lx << 8) | ly;
const lbText = (lb) => hex(lb, 4);
const el = (tag, attrs = {}, ...children) => {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (k === 'class') e.className = v;
    else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else e.setAttribute(k, v);
  }
  for (const c of children) e.append(c);
  return e;
};

async function getJson(url) {
  const r = await fetch(url);
  const body = await r.json();
  if (!r.ok) throw new Error(body.error || r.statusText);
  return body;
}

function landblockAt(latlng) {
  const lx = Math.floor(latlng.lng / LB), ly = Math.floor(latlng.lat / LB);
  if (lx < 0 || ly < 0 || lx > 255 || ly > 255) return null;
  return { lb: lbId(lx, ly), x: latlng.lng - lx * LB, y: latlng.lat - ly * LB };
}

// A placement's numbers as every tooltip gives them, a line each.
function placementLines(lb, p) {
  return [`${lbText(lb)} placement ${p.index}: object ${p.obj_id}`,
    `x ${p.x}, y ${p.y}, z ${p.z}`,
    `heading ${p.heading === null ? '?' : p.heading + '°'}, scale ${p.scale}`,
    `source vertex (${p.vertex[0]}, ${p.vertex[1]}), object index ${p.object_index}`];
}

function placementTooltip(lb, p) {
  return placementLines(lb, p).join('<br>');
}

function candidateText(c) {
  const parts = [`${c.fate}: object ${c.obj_id}`, `vertex (${c.vertex[0]}, ${c.vertex[1]}) object ${c.object}`];
  if ('x' in c) parts.push(`x ${c.x}, y ${c.y}`);
  parts.push(`frequency ${c.frequency} vs noise ${c.freq_noise}`);
  if ('cell' in c) parts.push(`cell (${c.cell[0]}, ${c.cell[1]})`);
  if ('slope' in c) parts.push(`slope ${c.slope} (limits ${c.min_slope} to ${c.max_slope})`);
  if ('scale' in c) parts.push(`angle ${c.angle}, scale ${c.scale}`);
  if ('footprint' in c) parts.push(`hits building ${c.footprint}`);
  if ('overlaps' in c) parts.push(`overlaps placement ${c.overlaps}`);
  if ('placement' in c) parts.push(`placement ${c.placement}, z ${c.z}`);
  return parts.join('; ');
}

async function main() {
  const info = await getJson('/api/info');
  // What the server was told to draw against its own checks (other archives).
  const warnings = document.getElementById('warnings');
  for (const w of info.warnings || []) warnings.append(el('div', {}, w));
  const terrain = Uint8Array.from(atob(info.terrain), (c) => c.charCodeAt(0));
  const hasTerrain = (lb) => (terrain[lb >> 3] >> (lb & 7)) & 1;

  const map = L.map('map', {
    crs, minZoom: 0, maxZoom: info.max_zoom + 1, zoomSnap: 1,
    maxBounds: [[-WORLD / 4, -WORLD / 4], [WORLD * 1.25, WORLD * 1.25]],
    attributionControl: false,
  });
  window.stavemoorMap = map;
  L.tileLayer('/tiles/{z}/{x}/{y}.png', {
    tileSize: 256, minZoom: 0, maxZoom: info.max_zoom + 1, maxNativeZoom: info.max_zoom,
    noWrap: true, bounds: [[0, 0], [WORLD, WORLD]], keepBuffer: 1,
  }).addTo(map);

  // The view in the URL: #zoom/x/y, world metres at the centre, and the
  // landblock whose panel is open (#zoom/x/y/0xA9B4), with its rejected
  // candidates shown (/rejected) and its 3D view open (/3d).
  let panelLandblock = null, panelRejected = false, panel3d = false;
  let openPanelLater = null;
  const readHash = () => {
    const m = /^#(\d+)\/(-?[\d.]+)\/(-?[\d.]+)(?:\/0x([0-9a-fA-F]{1,4})(\/rejected)?(\/3d)?)?$/.exec(location.hash);
    if (!m) return false;
    map.setView([Number(m[3]), Number(m[2])], Number(m[1]));
    const wanted = { lb: parseInt(m[4], 16), rejected: m[5] !== undefined, view3d: m[6] !== undefined };
    if (m[4] !== undefined && (wanted.lb !== panelLandblock || wanted.rejected !== panelRejected || wanted.view3d !== panel3d))
      openPanelLater = wanted;
    return true;
  };
  if (!readHash()) {
    const [x0, y0, x1, y1] = info.bounds;
    map.fitBounds([[y0 * LB, x0 * LB], [(y1 + 1) * LB, (x1 + 1) * LB]]);
  }
  const writeHash = () => {
    const c = map.getCenter();
    const hash = `#${map.getZoom()}/${c.lng.toFixed(1)}/${c.lat.toFixed(1)}` + (panelLandblock === null ? '' :
      '/' + lbText(panelLandblock) + (panelRejected ? '/rejected' : '') + (panel3d ? '/3d' : ''));
    if (location.hash !== hash) history.replaceState(null, '', hash);
  };
  map.on('moveend', writeHash);
  window.addEventListener('hashchange', () => {
    readHash();
    if (openPanelLater !== null) { openPanel(openPanelLater.lb, null, openPanelLater.rejected, openPanelLater.view3d); openPanelLater = null; }
  });
  writeHash();

  const visibleLandblocks = (limit) => {
    const b = map.getBounds();
    const x0 = Math.max(0, Math.floor(b.getWest() / LB)), x1 = Math.min(255, Math.floor(b.getEast() / LB));
    const y0 = Math.max(0, Math.floor(b.getSouth() / LB)), y1 = Math.min(255, Math.floor(b.getNorth() / LB));
    if (x1 < x0 || y1 < y0) return { list: [], lo: 0, hi: 0 };
    const list = [];
    if ((x1 - x0 + 1) * (y1 - y0 + 1) <= limit)
      for (let x = x0; x <= x1; ++x) for (let y = y0; y <= y1; ++y) list.push(lbId(x, y));
    return { list, lo: lbId(x0, y0), hi: lbId(x1, y1), count: (x1 - x0 + 1) * (y1 - y0 + 1) };
  };

  // Placements as features with tooltips, at landblock zoom and closer.
  const svg = L.svg({ padding: 0.2 });
  const objects = L.layerGroup().addTo(map);
  const shown = new Map();   // lb -> layer group
  const fetched = new Map(); // lb -> promise of the landblock's JSON
  const landblockJson = (lb) => {
    if (!fetched.has(lb)) fetched.set(lb, getJson(`/api/landblock/${lbText(lb)}`));
    return fetched.get(lb);
  };
  const highlights = L.layerGroup().addTo(map);
  const updateObjects = async () => {
    if (map.getZoom() < info.object_zoom) {
      objects.clearLayers();
      shown.clear();
      return;
    }
    const wanted = new Set(visibleLandblocks(64).list.filter(hasTerrain));
    for (const [lb, layer] of shown)
      if (!wanted.has(lb)) { objects.removeLayer(layer); shown.delete(lb); }
    for (const lb of wanted) {
      if (shown.has(lb)) continue;
      const group = L.layerGroup();
      shown.set(lb, group);
      objects.addLayer(group);
      let data;
      try { data = await landblockJson(lb); } catch (e) { showMessage(e.message); continue; }
      if (shown.get(lb) !== group) continue;
      for (const p of data.placements) {
        if (p.wx === null || p.wy === null) continue;
        const marker = L.circleMarker([p.wy, p.wx], {
          renderer: svg, radius: 5, weight: 1, color: '#141414', opacity: 0.6, fillColor: p.colour, fillOpacity: 0.15,
          className: `placement lb-${lbText(lb)} i-${p.index}`,
        });
        marker.bindTooltip(placementTooltip(lb, p), { direction: 'top', offset: [0, -4], className: 'placement-tip' });
        marker.feature = { lb, placement: p };
        group.addLayer(marker);
      }
    }
  };

  // Cells, vertices and landblock labels, drawn in the browser.
  const Grid = L.GridLayer.extend({
    createTile(coords) {
      const tile = document.createElement('canvas');
      tile.width = tile.height = 256;
      const ctx = tile.getContext('2d');
      const perMetre = Math.pow(2, coords.z) / LB;
      const left = coords.x * 256 / perMetre, top = WORLD - coords.y * 256 / perMetre;
      const px = (x) => (x - left) * perMetre, py = (y) => (top - y) * perMetre;
      const span = 256 / perMetre;
      const lines = (step, style, width) => {
        ctx.strokeStyle = style; ctx.lineWidth = width; ctx.beginPath();
        for (let x = Math.ceil(left / step) * step; x <= left + span; x += step) { ctx.moveTo(px(x) + 0.5, 0); ctx.lineTo(px(x) + 0.5, 256); }
        for (let y = Math.ceil((top - span) / step) * step; y <= top; y += step) { ctx.moveTo(0, py(y) + 0.5); ctx.lineTo(256, py(y) + 0.5); }
        ctx.stroke();
      };
      if (coords.z >= 9) {
        lines(CELL, 'rgba(255,255,255,0.35)', 1);
        ctx.fillStyle = 'rgba(255,255,255,0.8)';
        const r = coords.z >= 10 ? 2 : 1.5;
        for (let x = Math.ceil(left / CELL) * CELL; x <= left + span; x += CELL)
          for (let y = Math.ceil((top - span) / CELL) * CELL; y <= top; y += CELL) {
            ctx.beginPath(); ctx.arc(px(x), py(y), r, 0, 2 * Math.PI); ctx.fill();
          }
      }
      if (coords.z >= 6) {
        lines(LB, 'rgba(255,255,255,0.7)', coords.z >= 9 ? 2 : 1);
        {
          ctx.font = 'bold 12px monospace';
          ctx.fillStyle = '#fff'; ctx.strokeStyle = 'rgba(0,0,0,0.7)'; ctx.lineWidth = 3;
          for (let x = Math.floor(left / LB) * LB; x < left + span; x += LB)
            for (let y = Math.floor((top - span) / LB) * LB; y < top; y += LB) {
              const lx = x / LB, ly = y / LB;
              if (lx < 0 || ly < 0 || lx > 255 || ly > 255) continue;
              const label = lbText(lbId(lx, ly));
              // At the landblock's north-west corner, in the tile that holds it.
              const tx = px(x) + 4, ty = py(y + LB) + 14;
              if (px(x) < 0 || px(x) >= 256 || py(y + LB) < 0 || py(y + LB) >= 256) continue;
              ctx.strokeText(label, tx, ty); ctx.fillText(label, tx, ty);
            }
        }
      }
      return tile;
    },
  });
  const grid = new Grid({ tileSize: 256, noWrap: true, bounds: [[0, 0], [WORLD, WORLD]], maxZoom: info.max_zoom + 1 });
  grid.addTo(map);

  // The cursor's world and landblock-local coordinates.
  const cursor = document.getElementById('cursor');
  map.on('mousemove', (e) => {
    const at = landblockAt(e.latlng);
    cursor.textContent = `x ${e.latlng.lng.toFixed(2)} y ${e.latlng.lat.toFixed(2)}` +
      (at ? ` · ${lbText(at.lb)} x ${at.x.toFixed(2)} y ${at.y.toFixed(2)}` : '');
  });
  map.on('mouseout', () => { cursor.textContent = ''; });

  // The why-panel.
  const panel = document.getElementById('panel'), panelBody = document.getElementById('panel-body');
  const rejected = L.layerGroup().addTo(map);
  const nearMark = L.layerGroup().addTo(map);
  document.getElementById('panel-close').addEventListener('click', () => {
    panel.hidden = true; rejected.clearLayers(); nearMark.clearLayers();
    panelLandblock = null;
    panelRejected = false;
    panel3d = false;
    writeHash();
  });
  const openPanel = async (lb, spot, withRejected = false, with3d = false) => {
    panel.hidden = false;
    panelLandblock = lb;
    panelRejected = false;
    panel3d = false;
    writeHash();
    rejected.clearLayers();
    nearMark.clearLayers();
    panelBody.replaceChildren(el('h2', {}, `Landblock ${lbText(lb)}`), el('p', {}, 'Explaining…'));
    if (!hasTerrain(lb)) { panelBody.replaceChildren(el('h2', {}, `Landblock ${lbText(lb)}`), el('p', {}, 'No terrain record.')); return; }
    let ex;
    try { ex = await getJson(`/api/explain/${lbText(lb)}`); } catch (e) { panelBody.append(el('p', {}, e.message)); return; }
    const s = ex.summary;
    const table = el('table', { id: 'fate-counts' });
    for (const [fate, n] of Object.entries(s.candidates)) {
      const colour = info.fate_colours[fate];
      table.append(el('tr', { 'data-fate': fate }, el('td', {}, colour ? el('span', { class: 'swatch', style: `background:${colour}` }) : '', fate),
        el('td', { class: 'n' }, String(n))));
    }
    let skipped = 0;
    for (const [fate, n] of Object.entries(s.vertices)) if (fate !== 'visited') skipped += n;
    const base = `/landblock/${lbText(lb)}`;
    const rejectedButton = el('button', { type: 'button', id: 'show-rejected' }, 'Show rejected candidates');
    const rejectedList = el('ul', { id: 'rejected-list' });
    const button3d = el('button', { type: 'button', id: 'show-3d' }, '3D view with its neighbours');
    button3d.addEventListener('click', () => {
      panel3d = true;
      writeHash();
      View3d.open(lb, info, () => { panel3d = false; writeHash(); });
    });
    rejectedButton.addEventListener('click', async () => {
      rejectedButton.disabled = true;
      panelRejected = true;
      writeHash();
      let r;
      try { r = await getJson(`/api/explain/${lbText(lb)}/rejected`); } catch (e) { rejectedList.append(el('li', {}, e.message)); return; }
      const [lx, ly] = [lb >> 8, lb & 0xff];
      let drawn = 0;
      for (const c of r.candidates) {
        if (!('x' in c)) continue;
        const at = [ly * LB + c.y, lx * LB + c.x];
        const colour = info.fate_colours[c.fate] || '#000';
        const d = 1;
        const cross = L.polyline([[[at[0] - d, at[1] - d], [at[0] + d, at[1] + d]], [[at[0] - d, at[1] + d], [at[0] + d, at[1] - d]]],
          { renderer: svg, color: colour, weight: 2, className: 'rejected' });
        cross.bindTooltip(candidateText(c));
        rejected.addLayer(cross);
        ++drawn;
      }
      rejectedList.append(el('li', {}, `${r.candidates.length} rejected candidates (frequency rejections left out), ${drawn} with a position drawn as crosses`));
    });
    panelBody.replaceChildren(
      el('h2', {}, `Landblock ${lbText(lb)}`),
      el('p', {}, `${info.mode}, placements from the ${info.source}; the engine's candidates: ${s.objects_reached} objects reached, ${skipped} vertices skipped, ${s.placements} placed.`),
      table,
      el('p', { class: 'links' },
        el('a', { href: `${base}/placements.jsonl`, target: '_blank' }, 'placement file'),
        el('a', { href: `${base}/preview.png`, target: '_blank' }, 'preview PNG'),
        el('a', { href: `${base}/preview.html`, target: '_blank' }, 'preview HTML'),
        el('a', { href: `${base}/records.json`, target: '_blank' }, 'records JSON')),
      el('p', {}, button3d), rejectedButton, rejectedList);
    if (withRejected) rejectedButton.click();
    if (with3d) button3d.click();
    if (spot) {
      const radius = 3;
      const near = el('ul', { id: 'near-list' });
      panelBody.append(el('h3', {}, `Candidates within ${radius} m of x ${spot.x.toFixed(2)}, y ${spot.y.toFixed(2)}`), near);
      L.circle([(lb & 0xff) * LB + spot.y, (lb >> 8) * LB + spot.x], { radius, renderer: svg, color: '#fff', weight: 1, fill: false, interactive: false }).addTo(nearMark);
      try {
        const n = await getJson(`/api/near/${lbText(lb)}/${spot.x.toFixed(3)}/${spot.y.toFixed(3)}/${radius}`);
        if (!n.candidates.length) near.append(el('li', {}, 'none'));
        for (const c of n.candidates) near.append(el('li', {}, candidateText(c)));
      } catch (e) { near.append(el('li', {}, e.message)); }
    }
  };
  map.on('click', (e) => {
    const at = landblockAt(e.latlng);
    if (at) openPanel(at.lb, map.getZoom() >= info.object_zoom ? { x: at.x, y: at.y } : null);
  });
  window.stavemoorOpenPanel = openPanel;

  // The diff of two bakes, filterable by kind.
  const diffLayer = L.layerGroup();
  const kinds = ['only_a', 'only_b', 'moved', 'raised', 'turned', 'rescaled'];
  const kindOn = Object.fromEntries(kinds.map((k) => [k, true]));
  let diffOverview = null;
  const diffFetched = new Map();
  const diffColour = (d) => d.kind === 'only_a' ? info.diff_colours.only_a : d.kind === 'only_b' ? info.diff_colours.only_b : info.diff_colours.changed;
  const diffWanted = (d) => d.kind === 'changed' ? d.changes.some((k) => kindOn[k]) : kindOn[d.kind];
  const drawDiff = async () => {
    diffLayer.clearLayers();
    if (!diffOverview || !map.hasLayer(diffLayer)) return;
    if (map.getZoom() < info.object_zoom) {
      for (const l of diffOverview.landblocks) {
        const n = kinds.reduce((sum, k) => sum + (kindOn[k] ? l[k] : 0), 0);
        if (!n && l.file === 'both') continue;
        const lb = parseInt(l.landblock, 16), lx = lb >> 8, ly = lb & 0xff;
        const colour = l.only_a && !l.only_b ? info.diff_colours.only_a : l.only_b && !l.only_a ? info.diff_colours.only_b : info.diff_colours.changed;
        L.rectangle([[ly * LB, lx * LB], [(ly + 1) * LB, (lx + 1) * LB]], { renderer: svg, color: colour, weight: 1, fillOpacity: 0.35, className: 'diff-landblock' })
          .bindTooltip(`${l.landblock}: ${kinds.map((k) => `${l[k]} ${k}`).join(', ')}${l.file === 'both' ? '' : '; file ' + l.file}`)
          .addTo(diffLayer);
      }
      return;
    }
    const differing = new Set(diffOverview.landblocks.map((l) => parseInt(l.landblock, 16)));
    for (const lb of visibleLandblocks(64).list) {
      if (!differing.has(lb)) continue;
      if (!diffFetched.has(lb)) diffFetched.set(lb, getJson(`/api/diff/${lbText(lb)}`));
      let d;
      try { d = await diffFetched.get(lb); } catch (e) { showMessage(e.message); continue; }
      const [lx, ly] = [lb >> 8, lb & 0xff];
      for (const one of d.differences) {
        if (!('a' in one) && !('b' in one)) continue;
        if (!diffWanted(one)) continue;
        const p = one.a || one.b;
        L.circleMarker([ly * LB + p.y, lx * LB + p.x], { renderer: svg, radius: 6, color: diffColour(one), weight: 2, fill: false, className: `diff ${one.kind}` })
          .bindTooltip(`${one.kind}${one.changes ? ' (' + one.changes.join(', ') + ')' : ''}: object ${p.obj_id} from vertex (${p.source_cell_x}, ${p.source_cell_y}), object index ${p.source_obj_idx}` +
            (one.a ? `<br>A: x ${one.a.x}, y ${one.a.y}, z ${one.a.z}, scale ${one.a.scale}` : '') +
            (one.b ? `<br>B: x ${one.b.x}, y ${one.b.y}, z ${one.b.z}, scale ${one.b.scale}` : ''))
          .addTo(diffLayer);
      }
    }
  };
  const overlays = { Placements: objects, 'Grid and labels': grid };
  if (info.compare) {
    overlays['Diff of the bakes'] = diffLayer;
    diffOverview = await getJson('/api/diff');
    const filter = L.control({ position: 'bottomright' });
    filter.onAdd = () => {
      const box = el('div', { class: 'leaflet-bar diff-filter' }, el('strong', {}, 'Diff'), el('div', {}, diffOverview.summary));
      for (const k of kinds) {
        const input = el('input', { type: 'checkbox', 'data-kind': k });
        input.checked = true;
        input.addEventListener('change', () => { kindOn[k] = input.checked; drawDiff(); });
        box.append(el('label', {}, input, ' ' + k.replace('_', ' ')));
      }
      L.DomEvent.disableClickPropagation(box);
      return box;
    };
    filter.addTo(map);
    diffLayer.addTo(map);
  }
  L.control.layers(null, overlays, { collapsed: false, position: 'topright' }).addTo(map);
  map.on('overlayadd overlayremove', drawDiff);

  // Search: a landblock id, world coordinates or an object id.
  const result = document.getElementById('search-result');
  const showMessage = (text) => { result.textContent = text; };
  const findObject = async (id) => {
    highlights.clearLayers();
    const v = visibleLandblocks(0);
    if (!v.count) { showMessage('nothing in view'); return; }
    if (v.count > info.max_find_landblocks) { showMessage(`zoom in: a search covers at most ${info.max_find_landblocks} landblocks`); return; }
    let r;
    try { r = await getJson(`/api/find/${hex(id, 8)}/${lbText(v.lo)}/${lbText(v.hi)}`); } catch (e) { showMessage(e.message); return; }
    for (const p of r.placements)
      L.circleMarker([p.wy, p.wx], { renderer: svg, radius: 9, color: '#ff00ff', weight: 3, fill: false, className: 'found' })
        .bindTooltip(placementTooltip(parseInt(p.landblock, 16), p)).addTo(highlights);
    showMessage(`${r.placements.length}${r.truncated ? '+' : ''} placements of ${hex(id, 8)} in view`);
  };
  document.getElementById('search').addEventListener('submit', (e) => {
    e.preventDefault();
    const text = document.getElementById('search-text').value.trim();
    let m;
    if ((m = /^0x([0-9a-f]{1,4})$/i.exec(text))) {
      const lb = parseInt(m[1], 16);
      map.setView([(lb & 0xff) * LB + LB / 2, (lb >> 8) * LB + LB / 2], Math.max(map.getZoom(), info.object_zoom + 1));
      showMessage(`landblock ${lbText(lb)}`);
    } else if ((m = /^(-?\d+(?:\.\d+)?)\s*[,\s]\s*(-?\d+(?:\.\d+)?)$/.exec(text))) {
      map.setView([Number(m[2]), Number(m[1])], Math.max(map.getZoom(), info.object_zoom + 1));
      showMessage(`x ${m[1]}, y ${m[2]}`);
    } else if ((m = /^0x([0-9a-f]{5,8})$/i.exec(text))) {
      findObject(parseInt(m[1], 16));
    } else {
      showMessage('type a landblock id (0xA9B4), x,y in world metres, or an object id (0x02000F5A)');
    }
  });

  const refresh = () => { updateObjects(); drawDiff(); };
  map.on('moveend', refresh);
  refresh();
  if (openPanelLater !== null) { await openPanel(openPanelLater.lb, null, openPanelLater.rejected, openPanelLater.view3d); openPanelLater = null; }
  document.body.dataset.ready = 'true';
}

main().catch((e) => {
  document.body.dataset.ready = 'error';
  const box = document.getElementById('search-result');
  if (box) box.textContent = 'The map could not start: ' + e.message;
  throw e;
});
