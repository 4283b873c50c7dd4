// The map of `stavemoor serve`: world metres (x east, y north, as the bake
// files), tiles drawn by the server, placements and the why-panel from its
// JSON endpoints. Everything comes from the directory that sent this page,
// by relative paths, so the same page works from a static copy of the site.
'use strict';

// The landblock's side comes from the server's info; these follow it.
let LB = 0, WORLD = 0, CELL = 0;

const hex = (n, digits) => '0x' + n.toString(16).toUpperCase().padStart(digits, '0');
const lbId = (lx, ly) => (lx << 8) | ly;
const lbText = (lb) => hex(lb, 4);
// A colour key: set through the CSSOM, which a policy of 'self' allows.
const swatch = (colour, cls = 'swatch') => {
  const s = document.createElement('span');
  s.className = cls;
  s.style.backgroundColor = colour;
  return s;
};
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

// A tooltip of text lines: Leaflet would parse a string as HTML.
function tooltipOf(lines) {
  const box = document.createElement('div');
  for (const line of lines) {
    const d = document.createElement('div');
    d.textContent = line;
    box.append(d);
  }
  return box;
}

function placementTooltip(lb, p) {
  return tooltipOf(placementLines(lb, p));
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

// Six decimals, rounded half to even from the double's exact value, as the
// export's text formats print their floats.
function fixed6(value) {
  if (!Number.isFinite(value)) return 'null';
  const exact = Math.abs(value).toFixed(60);
  const dot = exact.indexOf('.');
  let digits = exact.slice(0, dot) + exact.slice(dot + 1, dot + 7);
  const rest = exact.slice(dot + 7);
  const up = rest[0] > '5' || (rest[0] === '5' && (/[1-9]/.test(rest.slice(1)) || Number(digits.at(-1)) % 2 === 1));
  let n = BigInt(digits) + (up ? 1n : 0n);
  digits = n.toString().padStart(7, '0');
  const text = digits.slice(0, -6) + '.' + digits.slice(-6);
  return (value < 0 ? '-' : '') + text;
}

// A nice length for a scale bar at most `maxPx` wide: 1, 2 or 5 times a power of ten metres.
function scaleLength(metresPerPixel, maxPx) {
  const most = metresPerPixel * maxPx;
  let step = Math.pow(10, Math.floor(Math.log10(most)));
  for (const k of [5, 2, 1]) if (k * step <= most) return k * step;
  return step / 2;
}

async function main() {
  const info = await getJson('api/info');
  LB = info.landblock_metres;
  WORLD = 256 * LB;
  CELL = LB / 8;
  const isStatic = info.static === true;
  // Zoom z shows a landblock 2^z pixels wide; y grows to the north.
  const crs = L.extend({}, L.CRS.Simple, { transformation: new L.Transformation(1 / LB, 0, -1 / LB, 256) });
  // In a static copy only the landblocks of its data rectangle have answers.
  const inData = (lb) => {
    if (!isStatic) return true;
    const b = info.data_bounds;
    if (!b) return false;
    const lx = lb >> 8, ly = lb & 0xff;
    return lx >= b[0] && lx <= b[2] && ly >= b[1] && ly <= b[3];
  };
  if (isStatic) {
    const note = document.getElementById('static-note');
    note.hidden = false;
    note.textContent = 'A static copy of the map: search, the candidates near a click, rejected candidates, ' +
      'the 3D view and the bake files need `stavemoor serve`' +
      (info.data_bounds ? '; placements and the why-panel cover the landblocks the copy holds.' : '.');
    document.getElementById('search').hidden = true;
  }
  // What the server was told to draw against its own checks (other archives).
  const warnings = document.getElementById('warnings');
  for (const w of info.warnings || []) warnings.append(el('div', {}, w));
  const terrain = Uint8Array.from(atob(info.terrain), (c) => c.charCodeAt(0));
  const hasTerrain = (lb) => (terrain[lb >> 3] >> (lb & 7)) & 1;
  const kindColour = Object.fromEntries((info.diff_kinds || []).map((k) => [k.kind, k.colour]));
  const terrainType = new Map((info.terrain_types || []).map((t) => [t.type, t]));
  const bakeName = (which) => {
    const b = info.bakes && info.bakes[which];
    if (!b) return null;
    return `${b.dir} (${b.mode || 'no manifest'}${b.archives ? ', archives ' + b.archives : ''})`;
  };

  const map = L.map('map', {
    crs, minZoom: 0, maxZoom: info.max_zoom + 1, zoomSnap: 1,
    maxBounds: [[-WORLD / 4, -WORLD / 4], [WORLD * 1.25, WORLD * 1.25]],
    attributionControl: false,
  });
  window.stavemoorMap = map;
  // Tiles away from every landblock with terrain are the bare background:
  // not asked for, so a static copy need not hold them.
  const [tx0, ty0, tx1, ty1] = info.bounds;
  const tiles = L.tileLayer('tiles/{z}/{x}/{y}.png', {
    tileSize: 256, minZoom: 0, maxZoom: info.max_zoom + 1, maxNativeZoom: info.max_zoom,
    noWrap: true, bounds: [[ty0 * LB, tx0 * LB], [(ty1 + 1) * LB, (tx1 + 1) * LB]], keepBuffer: 1,
  }).addTo(map);

  // The view in the URL: #zoom/x/y, world metres at the centre, then the
  // landblock whose panel is open (/0xA9B4), with its rejected candidates
  // shown (/rejected), its 3D view open (/3d) or the panel collapsed
  // (/collapsed); the layers shown when not all are (/layers=grid.diff)
  // and the diff kinds drawn when not all are (/kinds=only_a.moved).
  const layerNames = ['placements', 'grid', 'diff'];
  // The kinds of difference and their words, as the server names them.
  const kinds = info.diff_kinds.map((k) => k.kind);
  const kindLabels = Object.fromEntries(info.diff_kinds.map((k) => [k.kind, k.label]));
  const layerOn = Object.fromEntries(layerNames.map((k) => [k, true]));
  const kindOn = Object.fromEntries(kinds.map((k) => [k, true]));
  let panelLandblock = null, panelRejected = false, panel3d = false, panelCollapsed = false;
  let openPanelLater = null;
  // The why-panel takes its width from the map rather than lying over it,
  // so the map's controls stay beside it; collapsed it keeps a narrow
  // strip. The map's centre stays put as it does.
  const panel = document.getElementById('panel');
  const collapse = document.getElementById('panel-collapse');
  const layoutPanel = () => {
    document.body.classList.toggle('panel-open', !panel.hidden && !panelCollapsed);
    document.body.classList.toggle('panel-collapsed', !panel.hidden && panelCollapsed);
    panel.classList.toggle('collapsed', panelCollapsed);
    collapse.textContent = panelCollapsed ? '‹' : '›';
    collapse.setAttribute('aria-label', panelCollapsed ? 'Open the panel' : 'Collapse the panel');
    collapse.title = collapse.getAttribute('aria-label');
    map.invalidateSize({ animate: false });
  };
  let applyLayers = () => {}, applyKinds = () => {};
  const readHash = () => {
    const parts = location.hash.replace(/^#/, '').split('/');
    if (parts.length < 3 || !parts.slice(0, 3).every((p) => /^-?[\d.]+$/.test(p))) return false;
    const wanted = { lb: null, rejected: false, view3d: false };
    const listed = (text, names) => new Set(text.split('.').filter((n) => names.includes(n)));
    let layers = new Set(layerNames), shownKinds = new Set(kinds);
    panelCollapsed = false;
    for (const p of parts.slice(3)) {
      if (/^0x[0-9a-fA-F]{1,4}$/.test(p)) wanted.lb = parseInt(p.slice(2), 16);
      else if (p === 'rejected') wanted.rejected = true;
      else if (p === '3d') wanted.view3d = true;
      else if (p === 'collapsed') panelCollapsed = true;
      else if (p.startsWith('layers=')) layers = listed(p.slice(7), layerNames);
      else if (p.startsWith('kinds=')) shownKinds = listed(p.slice(6), kinds);
    }
    // The panel's room first, so the centre is the centre of the map as it was.
    if (wanted.lb !== null) { panel.hidden = false; layoutPanel(); }
    map.setView([Number(parts[2]), Number(parts[1])], Number(parts[0]));
    for (const k of layerNames) layerOn[k] = layers.has(k);
    for (const k of kinds) kindOn[k] = shownKinds.has(k);
    applyLayers();
    applyKinds();
    if (wanted.lb !== null && (wanted.lb !== panelLandblock || wanted.rejected !== panelRejected || wanted.view3d !== panel3d))
      openPanelLater = wanted;
    return true;
  };
  const hashOf = () => {
    const c = map.getCenter();
    let hash = `#${map.getZoom()}/${c.lng.toFixed(1)}/${c.lat.toFixed(1)}`;
    if (panelLandblock !== null)
      hash += '/' + lbText(panelLandblock) + (panelRejected ? '/rejected' : '') + (panel3d ? '/3d' : '') + (panelCollapsed ? '/collapsed' : '');
    if (!layerNames.every((k) => layerOn[k])) hash += '/layers=' + layerNames.filter((k) => layerOn[k]).join('.');
    if (!kinds.every((k) => kindOn[k])) hash += '/kinds=' + kinds.filter((k) => kindOn[k]).join('.');
    return hash;
  };
  const writeHash = () => {
    const hash = hashOf();
    if (location.hash !== hash) history.replaceState(null, '', hash);
  };
  const fitWorld = () => {
    const [x0, y0, x1, y1] = info.bounds;
    map.fitBounds([[y0 * LB, x0 * LB], [(y1 + 1) * LB, (x1 + 1) * LB]]);
  };
  if (!readHash()) fitWorld();
  window.addEventListener('hashchange', () => {
    readHash();
    if (openPanelLater !== null) { openPanel(openPanelLater.lb, null, openPanelLater.rejected, openPanelLater.view3d); openPanelLater = null; }
  });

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
    if (!fetched.has(lb)) fetched.set(lb, getJson(`api/landblock/${lbText(lb)}`));
    return fetched.get(lb);
  };
  const highlights = L.layerGroup().addTo(map);
  const updateObjects = async () => {
    if (map.getZoom() < info.object_zoom) {
      objects.clearLayers();
      shown.clear();
      return;
    }
    const wanted = new Set(visibleLandblocks(64).list.filter((lb) => hasTerrain(lb) && inData(lb)));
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
      // Far out, every 16th landblock line, so the world has a grid.
      if (coords.z < 6) lines(16 * LB, 'rgba(200,215,235,0.25)', 1);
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

  // The world's edge and the landblocks with terrain, outlined (they matter most far out).
  const [bx0, by0, bx1, by1] = info.bounds;
  const outline = L.layerGroup([
    L.rectangle([[0, 0], [WORLD, WORLD]], { color: '#8fa3c0', weight: 1, fill: false, interactive: false, className: 'world-edge' }),
    L.rectangle([[by0 * LB, bx0 * LB], [(by1 + 1) * LB, (bx1 + 1) * LB]],
      { color: '#dfe8f5', weight: 1.5, dashArray: '6 4', fill: false, interactive: false, className: 'terrain-bounds' }),
  ]).addTo(map);

  // The cursor's world and landblock-local coordinates.
  const cursor = document.getElementById('cursor');
  map.on('mousemove', (e) => {
    const at = landblockAt(e.latlng);
    cursor.textContent = `x ${e.latlng.lng.toFixed(2)} y ${e.latlng.lat.toFixed(2)}` +
      (at ? ` · ${lbText(at.lb)} x ${at.x.toFixed(2)} y ${at.y.toFixed(2)}` : '');
  });
  map.on('mouseout', () => { cursor.textContent = ''; });

  // The why-panel.
  const panelBody = document.getElementById('panel-body');
  const rejected = L.layerGroup().addTo(map);
  const nearMark = L.layerGroup().addTo(map);
  const closePanel = () => {
    panel.hidden = true; rejected.clearLayers(); nearMark.clearLayers();
    updateLegend();
    panelLandblock = null;
    panelRejected = false;
    panel3d = false;
    panelCollapsed = false;
    layoutPanel();
    writeHash();
  };
  document.getElementById('panel-close').addEventListener('click', closePanel);
  collapse.addEventListener('click', () => { panelCollapsed = !panelCollapsed; layoutPanel(); writeHash(); });
  // A panel for a landblock scrolled out of view is closed, and leaves the URL.
  map.on('moveend', () => {
    if (panelLandblock === null || openPanelLater !== null) return;
    const lx = panelLandblock >> 8, ly = panelLandblock & 0xff;
    if (!map.getBounds().intersects([[ly * LB, lx * LB], [(ly + 1) * LB, (lx + 1) * LB]])) closePanel();
  });
  const openPanel = async (lb, spot, withRejected = false, with3d = false) => {
    const wasHidden = panel.hidden;
    panel.hidden = false;
    panelLandblock = lb;
    panelRejected = false;
    panel3d = false;
    if (wasHidden) layoutPanel();
    // The narrower map may have lost the landblock off its right side.
    const bounds = [[(lb & 0xff) * LB, (lb >> 8) * LB], [((lb & 0xff) + 1) * LB, ((lb >> 8) + 1) * LB]];
    if (!map.getBounds().intersects(bounds)) map.panTo(L.latLngBounds(bounds).getCenter(), { animate: false });
    writeHash();
    rejected.clearLayers();
    nearMark.clearLayers();
    updateLegend();
    panelBody.replaceChildren(el('h2', {}, `Landblock ${lbText(lb)}`), el('p', {}, 'Explaining…'));
    if (!hasTerrain(lb)) { panelBody.replaceChildren(el('h2', {}, `Landblock ${lbText(lb)}`), el('p', {}, 'No terrain record.')); return; }
    if (!inData(lb)) {
      panelBody.replaceChildren(el('h2', {}, `Landblock ${lbText(lb)}`), el('p', {}, 'This static copy holds no answers for this landblock.'));
      return;
    }
    let ex;
    try { ex = await getJson(`api/explain/${lbText(lb)}`); } catch (e) { panelBody.append(el('p', {}, e.message)); return; }
    const s = ex.summary;
    const table = el('table', { id: 'fate-counts' });
    for (const [fate, n] of Object.entries(s.candidates)) {
      const colour = info.fate_colours[fate];
      table.append(el('tr', { 'data-fate': fate }, el('td', {}, colour ? swatch(colour) : '', fate),
        el('td', { class: 'n' }, String(n))));
    }
    let skipped = 0;
    for (const [fate, n] of Object.entries(s.vertices)) if (fate !== 'visited') skipped += n;
    const base = `landblock/${lbText(lb)}`;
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
      try { r = await getJson(`api/explain/${lbText(lb)}/rejected`); } catch (e) { rejectedList.append(el('li', {}, e.message)); return; }
      const [lx, ly] = [lb >> 8, lb & 0xff];
      let drawn = 0;
      for (const c of r.candidates) {
        if (!('x' in c)) continue;
        const at = [ly * LB + c.y, lx * LB + c.x];
        const colour = info.fate_colours[c.fate] || '#000';
        const d = 1;
        const cross = L.polyline([[[at[0] - d, at[1] - d], [at[0] + d, at[1] + d]], [[at[0] - d, at[1] + d], [at[0] + d, at[1] - d]]],
          { renderer: svg, color: colour, weight: 2, className: 'rejected' });
        cross.bindTooltip(tooltipOf([candidateText(c)]));
        rejected.addLayer(cross);
        ++drawn;
      }
      rejectedList.append(el('li', {}, `${r.candidates.length} rejected candidates (frequency rejections left out), ${drawn} with a position drawn as crosses`));
      updateLegend();
    });
    const from = info.bakes && info.bakes.A ? `bake A, ${bakeName('A')}` : `the engine (${info.mode})`;
    panelBody.replaceChildren(
      el('h2', {}, `Landblock ${lbText(lb)}`),
      el('p', {}, `Placements from ${from}. The engine's candidates (${info.mode}): ${s.objects_reached} objects reached, ${skipped} vertices skipped, ${s.placements} placed.`),
      table);
    if (isStatic) {
      panelBody.append(el('p', { class: 'static-off' }, 'The bake files, rejected candidates and the 3D view need `stavemoor serve`.'));
      return;
    }
    panelBody.append(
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
        const n = await getJson(`api/near/${lbText(lb)}/${spot.x.toFixed(3)}/${spot.y.toFixed(3)}/${radius}`);
        if (!n.candidates.length) near.append(el('li', {}, 'none'));
        for (const c of n.candidates) near.append(el('li', {}, candidateText(c)));
      } catch (e) { near.append(el('li', {}, e.message)); }
    }
  };
  map.on('click', (e) => {
    const at = landblockAt(e.latlng);
    if (at) openPanel(at.lb, map.getZoom() >= info.object_zoom && !isStatic ? { x: at.x, y: at.y } : null);
  });
  window.stavemoorOpenPanel = openPanel;

  // The diff of two bakes, filterable by kind. Far out a landblock is
  // outlined in the colour of its commonest kind drawn, barely tinted so the
  // terrain stays readable, and drawn strongest where that kind is a
  // placement one bake lacks.
  const diffLayer = L.layerGroup();
  let diffOverview = null;
  const diffFetched = new Map();
  const diffKindOf = (d) => d.kind === 'changed' ? d.changes.find((k) => kindOn[k]) || d.changes[0] : d.kind;
  const diffWanted = (d) => d.kind === 'changed' ? d.changes.some((k) => kindOn[k]) : kindOn[d.kind];
  const drawDiff = async () => {
    diffLayer.clearLayers();
    if (!diffOverview || !map.hasLayer(diffLayer)) return;
    if (map.getZoom() < info.object_zoom) {
      for (const l of diffOverview.landblocks) {
        const n = kinds.reduce((sum, k) => sum + (kindOn[k] ? l[k] : 0), 0);
        if (!n && l.file === 'both') continue;
        const lb = parseInt(l.landblock, 16), lx = lb >> 8, ly = lb & 0xff;
        let top = kinds.filter((k) => kindOn[k]).reduce((best, k) => (best === null || l[k] > l[best] ? k : best), null);
        if (l.file !== 'both') top = l.file;
        const lost = top === 'only_a' || top === 'only_b';
        // Inset a little, so neighbours' outlines stay apart.
        const inset = LB * 0.04;
        L.rectangle([[ly * LB + inset, lx * LB + inset], [(ly + 1) * LB - inset, (lx + 1) * LB - inset]], {
          renderer: svg, color: kindColour[top], weight: lost ? 2.5 : 1.2, opacity: lost ? 1 : 0.9,
          fillOpacity: lost ? 0.12 : 0.03, className: `diff-landblock ${top}`,
        })
          .bindTooltip(tooltipOf([`${l.landblock}: ${kinds.map((k) => `${l[k]} ${kindLabels[k]}`).join(', ')}` +
            (l.file === 'both' ? '' : `; the file is only in ${l.file === 'only_a' ? 'A' : 'B'}`)]))
          .addTo(diffLayer);
      }
      return;
    }
    const differing = new Set(diffOverview.landblocks.map((l) => parseInt(l.landblock, 16)));
    for (const lb of visibleLandblocks(64).list) {
      if (!differing.has(lb) || !inData(lb)) continue;
      if (!diffFetched.has(lb)) diffFetched.set(lb, getJson(`api/diff/${lbText(lb)}`));
      let d;
      try { d = await diffFetched.get(lb); } catch (e) { showMessage(e.message); continue; }
      const [lx, ly] = [lb >> 8, lb & 0xff];
      for (const one of d.differences) {
        if (!('a' in one) && !('b' in one)) continue;
        if (!diffWanted(one)) continue;
        const p = one.a || one.b;
        const kind = diffKindOf(one);
        const strong = kind === 'only_a' || kind === 'only_b';
        L.circleMarker([ly * LB + p.y, lx * LB + p.x], { renderer: svg, radius: 6, color: kindColour[kind], weight: strong ? 3 : 2, fill: false, className: `diff ${one.kind}` })
          .bindTooltip(tooltipOf([
            `${one.kind}${one.changes ? ' (' + one.changes.join(', ') + ')' : ''}: object ${p.obj_id} from vertex (${p.source_cell_x}, ${p.source_cell_y}), object index ${p.source_obj_idx}`,
            ...(one.a ? [`A: x ${one.a.x}, y ${one.a.y}, z ${one.a.z}, scale ${one.a.scale}`] : []),
            ...(one.b ? [`B: x ${one.b.x}, y ${one.b.y}, z ${one.b.z}, scale ${one.b.scale}`] : [])]))
          .addTo(diffLayer);
      }
    }
  };
  const overlayOf = { placements: objects, grid, diff: diffLayer };
  const overlays = { Placements: objects, 'Grid and labels': grid };
  if (info.compare) {
    overlays['Diff: A against B'] = diffLayer;
    diffOverview = await getJson('api/diff');
    diffLayer.addTo(map);
  }
  const layers = L.control.layers(null, overlays, { collapsed: false, position: 'topright' }).addTo(map);
  applyLayers = () => {
    for (const k of layerNames) {
      const layer = overlayOf[k];
      if (k === 'diff' && !info.compare) continue;
      if (layerOn[k] && !map.hasLayer(layer)) map.addLayer(layer);
      if (!layerOn[k] && map.hasLayer(layer)) map.removeLayer(layer);
    }
  };
  applyLayers();
  map.on('overlayadd overlayremove', (e) => {
    for (const k of layerNames) if (overlayOf[k] === e.layer) layerOn[k] = e.type === 'overlayadd';
    writeHash();
    drawDiff();
    updateLegend();
  });

  // The legend: every colour on screen named, the bakes named, the diff's
  // kinds with their counts and a box each to draw them or not.
  const legend = L.control({ position: 'bottomright' });
  const legendBody = el('div', { id: 'legend-body' });
  const legendBox = el('div', { class: 'leaflet-bar legend', id: 'legend' });
  const legendToggle = el('button', { type: 'button', id: 'legend-toggle' }, 'Legend');
  legendToggle.addEventListener('click', () => { legendBody.hidden = !legendBody.hidden; });
  legendBox.append(legendToggle, legendBody);
  legend.onAdd = () => { L.DomEvent.disableClickPropagation(legendBox); L.DomEvent.disableScrollPropagation(legendBox); return legendBox; };
  legend.addTo(map);
  const kindBoxes = {};
  const diffTotals = () => {
    const totals = Object.fromEntries(kinds.map((k) => [k, 0]));
    for (const l of diffOverview.landblocks) for (const k of kinds) totals[k] += l[k];
    return totals;
  };
  applyKinds = () => { for (const k of kinds) if (kindBoxes[k]) kindBoxes[k].checked = kindOn[k]; };
  const legendRow = (colour, text, attrs = {}, cls = 'swatch') => el('div', Object.assign({ class: 'legend-row' }, attrs), swatch(colour, cls), text);
  let typesInView = null;  // from the landblocks' answers at object zoom
  const updateLegend = async () => {
    const parts = [];
    if (info.bakes && info.bakes.A) {
      parts.push(el('h4', {}, 'Bakes'), el('div', { class: 'bake', id: 'bake-a' }, el('b', {}, 'A '), bakeName('A')));
      if (info.bakes.B) parts.push(el('div', { class: 'bake', id: 'bake-b' }, el('b', {}, 'B '), bakeName('B')));
    } else {
      parts.push(el('h4', {}, 'Placements'), el('div', { class: 'bake' }, `the engine, ${info.mode}`));
    }
    if (diffOverview) {
      const totals = diffTotals();
      parts.push(el('h4', {}, 'Diff: A against B (each landblock in its commonest kind)'));
      const box = el('div', { id: 'legend-diff', class: 'columns' });
      for (const k of kinds) {
        const input = el('input', { type: 'checkbox', 'data-kind': k });
        input.checked = kindOn[k];
        input.addEventListener('change', () => { kindOn[k] = input.checked; writeHash(); drawDiff(); });
        kindBoxes[k] = input;
        box.append(el('label', { class: 'legend-row', 'data-kind': k }, input, swatch(kindColour[k]), kindLabels[k],
          el('span', { class: 'n' }, String(totals[k]))));
      }
      parts.push(box);
    }
    const near = map.getZoom() >= info.object_zoom;
    const types = near && typesInView ? [...typesInView].sort((a, b) => a - b) : [...terrainType.keys()];
    parts.push(el('h4', {}, near && typesInView ? 'Terrain in view' : 'Terrain types of the region'));
    const list = el('div', { id: 'legend-terrain', class: 'columns' });
    for (const t of types) {
      const type = terrainType.get(t);
      if (type) list.append(legendRow(type.colour, type.name || `type ${t}`, { 'data-type': String(t) }));
    }
    parts.push(list, el('h4', {}, 'Map'),
      legendRow(info.map_colours.road, 'road'),
      legendRow(info.map_colours.building, 'building', {}, 'swatch building'),
      legendRow(info.map_colours.no_landblock, 'no terrain record'),
      near ? legendRow('#ffffff', 'placement: its outline, coloured by object', {}, 'swatch ring')
        : legendRow(info.map_colours.density, 'placements (darker where denser)'));
    // The fates' colours are on screen only as the rejected candidates' crosses.
    if (rejected.getLayers().length) {
      parts.push(el('h4', {}, 'Rejected candidates (crosses)'));
      const fates = el('div', { id: 'legend-fates', class: 'columns' });
      for (const [fate, colour] of Object.entries(info.fate_colours)) fates.append(legendRow(colour, fate.replaceAll('_', ' '), { 'data-fate': fate }));
      parts.push(fates);
    }
    legendBody.replaceChildren(...parts);
  };
  const typesOfView = async () => {
    if (map.getZoom() < info.object_zoom) return null;
    const list = visibleLandblocks(64).list.filter((lb) => hasTerrain(lb) && inData(lb));
    const found = new Set();
    for (const lb of list) {
      try { for (const t of (await landblockJson(lb)).terrain_types || []) found.add(t); } catch (e) { /* shown by the placements */ }
    }
    return found;
  };

  // A scale bar in metres, from the zoom: a landblock is 2^z pixels wide.
  const scale = L.control({ position: 'bottomleft' });
  const scaleBar = el('div', { id: 'scale-bar' }), scaleText = el('span', { id: 'scale-text' });
  scale.onAdd = () => el('div', { class: 'scale' }, scaleBar, scaleText);
  scale.addTo(map);
  const updateScale = () => {
    const metresPerPixel = LB / Math.pow(2, map.getZoom());
    const metres = scaleLength(metresPerPixel, 140);
    const px = metres / metresPerPixel;
    scaleBar.style.width = `${px}px`;
    scaleBar.dataset.metres = String(metres);
    scaleText.textContent = metres >= 1000 ? `${metres / 1000} km` : `${metres} m`;
  };

  // Download the view: the tiles and the grid on screen as one PNG (they
  // come from this site, so the canvas is not tainted), or the placements
  // in view as GeoJSON with the export's property names.
  const viewPng = () => {
    const size = map.getSize();
    const canvas = document.createElement('canvas');
    canvas.width = size.x; canvas.height = size.y;
    const ctx = canvas.getContext('2d');
    ctx.fillStyle = info.map_colours.no_landblock;
    ctx.fillRect(0, 0, size.x, size.y);
    const origin = map.getContainer().getBoundingClientRect();
    for (const layer of [tiles, grid]) {
      if (!map.hasLayer(layer)) continue;
      for (const t of layer.getContainer().querySelectorAll('img.leaflet-tile-loaded, canvas.leaflet-tile')) {
        const r = t.getBoundingClientRect();
        if (r.width && r.height) ctx.drawImage(t, r.left - origin.left, r.top - origin.top, r.width, r.height);
      }
    }
    return canvas.toDataURL('image/png');
  };
  const viewGeoJson = async () => {
    const b = map.getBounds();
    const features = [];
    for (const lb of visibleLandblocks(64).list.filter((l) => hasTerrain(l) && inData(l))) {
      const data = await landblockJson(lb);
      for (const p of data.placements) {
        if (p.wx === null || p.wy === null || !b.contains([p.wy, p.wx])) continue;
        const num = (text) => (text === null ? 'null' : String(text));
        const geometry = p.z === null ? 'null' : `{"type":"Point","coordinates":[${fixed6(p.wx)},${fixed6(p.wy)},${num(p.z)}]}`;
        const props = [['landblock', JSON.stringify(lbText(lb))], ['placement', String(p.index)], ['obj_id', JSON.stringify(p.obj_id)],
          ['world_x', fixed6(p.wx)], ['world_y', fixed6(p.wy)], ['x', num(p.x)], ['y', num(p.y)], ['z', num(p.z)],
          ['qw', num(p.qw)], ['qx', '0.000000'], ['qy', '0.000000'], ['qz', num(p.qz)], ['scale', num(p.scale)],
          ['heading', num(p.heading6)],
          ['source_cell_x', String(p.vertex[0])], ['source_cell_y', String(p.vertex[1])], ['source_obj_idx', String(p.object_index)]];
        features.push(`{"type":"Feature","geometry":${geometry},"properties":{${props.map(([k, v]) => `"${k}":${v}`).join(',')}}}`);
      }
    }
    return `{"type":"FeatureCollection","features":[${features.length ? '\n' + features.join(',\n') : ''}\n]}\n`;
  };
  window.stavemoorDownload = { png: viewPng, geojson: viewGeoJson };
  const save = (name, href) => {
    const a = el('a', { href, download: name });
    document.body.append(a);
    a.click();
    a.remove();
  };
  const download = L.control({ position: 'topright' });
  download.onAdd = () => {
    const pngButton = el('button', { type: 'button', id: 'download-png' }, 'PNG');
    const geoButton = el('button', { type: 'button', id: 'download-geojson' }, 'GeoJSON');
    pngButton.addEventListener('click', () => save('view.png', viewPng()));
    geoButton.addEventListener('click', async () => {
      if (map.getZoom() < info.object_zoom) { showMessage('zoom in to landblocks to download their placements'); return; }
      const text = await viewGeoJson();
      const url = URL.createObjectURL(new Blob([text], { type: 'application/geo+json' }));
      save('view.geojson', url);
      setTimeout(() => URL.revokeObjectURL(url), 1000);
    });
    const box = el('div', { class: 'leaflet-bar download' }, 'Download this view: ', pngButton, ' ', geoButton);
    L.DomEvent.disableClickPropagation(box);
    return box;
  };
  download.addTo(map);

  // Search: a landblock id, world coordinates or an object id.
  const result = document.getElementById('search-result');
  const showMessage = (text) => { result.textContent = text; };
  const findObject = async (id) => {
    highlights.clearLayers();
    const v = visibleLandblocks(0);
    if (!v.count) { showMessage('nothing in view'); return; }
    if (v.count > info.max_find_landblocks) { showMessage(`zoom in: a search covers at most ${info.max_find_landblocks} landblocks`); return; }
    let r;
    try { r = await getJson(`api/find/${hex(id, 8)}/${lbText(v.lo)}/${lbText(v.hi)}`); } catch (e) { showMessage(e.message); return; }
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

  // A view left before its landblocks came must not name their terrain.
  let views = 0;
  const refresh = async () => {
    const view = ++views;
    updateScale();
    updateObjects();
    drawDiff();
    const types = await typesOfView();
    if (view !== views) return;
    typesInView = types;
    await updateLegend();
    writeHash();
  };
  map.on('moveend', refresh);
  await refresh();
  if (openPanelLater !== null) {
    const wanted = openPanelLater;
    openPanelLater = null;
    await openPanel(wanted.lb, null, wanted.rejected && !isStatic, wanted.view3d && !isStatic);
  }
  layoutPanel();
  writeHash();
  document.body.dataset.ready = 'true';
}

main().catch((e) => {
  document.body.dataset.ready = 'error';
  const box = document.getElementById('search-result');
  if (box) box.textContent = 'The map could not start: ' + e.message;
  throw e;
});
