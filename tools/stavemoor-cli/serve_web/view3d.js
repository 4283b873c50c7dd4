// The 3D view of `stavemoor serve`: a landblock and its neighbours standing
// in 3D from the server's glb answer (glTF's frame: x east, y up, z south),
// drawn by three.js with orbit controls, the hovered placement's numbers as
// the map's tooltip gives them, the rejected candidates as pins on demand
// and, with two bakes, their placements in two colours. three.js is loaded
// from the server the first time the view opens.
'use strict';

const View3d = (() => {
  let LB_METRES = 0;  // the server's landblock side, from info when the view opens
  const SKY = 0xa9c8e2;
  const HOVER = 0xffe040;

  // Fetched at once, run in this order (the loaders extend THREE).
  const loadScript = (src) => new Promise((resolve, reject) => {
    const s = document.createElement('script');
    s.src = src;
    s.async = false;
    s.onload = resolve;
    s.onerror = () => reject(new Error(`could not load ${src}`));
    document.head.append(s);
  });
  let threeLoaded = null;
  const loadThree = () => {
    threeLoaded ??= Promise.all(['static/three.min.js', 'static/three-gltf-loader.js',
      'static/three-orbit-controls.js'].map(loadScript));
    return threeLoaded;
  };

  const box = document.getElementById('view3d');
  const title = document.getElementById('view3d-title');
  const status = document.getElementById('view3d-status');
  const legend = document.getElementById('view3d-legend');
  const rejectedToggle = document.getElementById('view3d-rejected');
  const tip = document.getElementById('view3d-tip');

  // One renderer for the page's life: a browser holds few WebGL contexts.
  let renderer = null, camera = null, controls = null;
  let view = null;  // what the open view shows
  let serverInfo = null;
  let opened = 0;   // counts openings, so a late answer for a closed view is dropped
  let onClosed = null;
  const api = { timings: null };  // the last opening's, for the benchmark
  const pointer = { x: 0, y: 0, inside: false };
  let frameAsked = false;

  const render = () => {
    frameAsked = false;
    if (!view) return;
    hover();
    renderer.render(view.scene, camera);
  };
  const askFrame = () => {
    if (!frameAsked) { frameAsked = true; requestAnimationFrame(render); }
  };

  const setUp = () => {
    if (renderer) return;
    renderer = new THREE.WebGLRenderer({ antialias: true });
    renderer.setPixelRatio(window.devicePixelRatio);
    renderer.gammaOutput = true;
    renderer.gammaFactor = 2.2;
    box.prepend(renderer.domElement);
    camera = new THREE.PerspectiveCamera(50, 1, 1, 6000);
    controls = new THREE.OrbitControls(camera, renderer.domElement);
    controls.maxPolarAngle = Math.PI * 0.49;  // never under the ground
    controls.screenSpacePanning = false;      // panning slides over the ground
    controls.addEventListener('change', askFrame);
    const canvas = renderer.domElement;
    canvas.addEventListener('pointermove', (e) => {
      const r = canvas.getBoundingClientRect();
      Object.assign(pointer, { x: e.clientX - r.left, y: e.clientY - r.top, inside: true });
      askFrame();
    });
    canvas.addEventListener('pointerleave', () => { pointer.inside = false; askFrame(); });
    window.addEventListener('resize', () => { if (view) { fit(); askFrame(); } });
  };

  const fit = () => {
    const w = box.clientWidth, h = box.clientHeight;
    renderer.setSize(w, h);
    camera.aspect = w / h;
    camera.updateProjectionMatrix();
  };

  // The placement (or candidate pin) an object belongs to, from its node's extras.
  const ownerOf = (object) => {
    for (let o = object; o; o = o.parent) {
      if (o.userData.candidate) return o;
      if (o.userData.placement !== undefined && o.userData.landblock !== undefined) return o;
    }
    return null;
  };

  const hover = () => {
    let owner = null;
    if (pointer.inside) {
      const ray = new THREE.Raycaster();
      const w = renderer.domElement.clientWidth, h = renderer.domElement.clientHeight;
      ray.setFromCamera(new THREE.Vector2(pointer.x / w * 2 - 1, 1 - pointer.y / h * 2), camera);
      const hit = ray.intersectObject(view.scene, true)[0];
      if (hit) owner = ownerOf(hit.object);
    }
    if (owner === view.hovered) return;
    view.hovered = owner;
    view.highlight.visible = owner !== null;
    if (owner) view.highlight.setFromObject(owner);
    showTip(owner);
  };

  const numbersOf = (v, node) => {
    const d = node.userData;
    const list = v.numbers.get(`${d.set === 'B' ? 'B' : 'A'}/${d.landblock}`);
    return list ? list[d.placement] : undefined;
  };

  // With two bakes: the same candidate (vertex, object index and object) in
  // the other one, so a raised placement shows by how much.
  const otherBakesLine = (v, d, p) => {
    const other = d.set === 'B' ? 'A' : 'B';
    const same = (v.numbers.get(`${other}/${d.landblock}`) || []).find((q) => q.obj_id === p.obj_id &&
      q.vertex[0] === p.vertex[0] && q.vertex[1] === p.vertex[1] && q.object_index === p.object_index);
    return same ? `in ${other}: placement ${same.index}, x ${same.x}, y ${same.y}, z ${same.z}, scale ${same.scale}`
      : `not in ${other}`;
  };

  const showTip = (owner) => {
    if (!owner) { tip.hidden = true; delete tip.dataset.landblock; return; }
    const lines = [];
    const d = owner.userData;
    if (d.candidate) {
      lines.push(`${lbText(view.landblock)} ${candidateText(d.candidate)}`);
      tip.dataset.landblock = lbText(view.landblock);
      tip.dataset.placement = '';
    } else {
      const lb = parseInt(d.landblock, 16);
      const p = numbersOf(view, owner);
      if (d.set) lines.push(d.set === 'A' ? 'bake A (--bake)' : 'bake B (--compare)');
      if (p) lines.push(...placementLines(lb, p));
      if (p && d.set) lines.push(otherBakesLine(view, d, p));
      if (!p) lines.push(`${d.landblock} placement ${d.placement}: object ${d.obj_id}`, 'loading its numbers…');
      tip.dataset.landblock = d.landblock;
      tip.dataset.placement = String(d.placement);
      tip.dataset.set = d.set || '';
    }
    tip.replaceChildren(...lines.map((line) => el('div', {}, line)));
    tip.hidden = false;
    const r = box.getBoundingClientRect();
    tip.style.left = `${Math.min(pointer.x + 14, r.width - tip.offsetWidth - 4)}px`;
    // Above the pointer, or below it where the bar would cover it.
    const above = pointer.y - tip.offsetHeight - 10;
    const bar = document.getElementById('view3d-bar').getBoundingClientRect().bottom - r.top;
    tip.style.top = `${above > bar + 4 ? above : pointer.y + 20}px`;
  };

  // Everything but placements and pins: where a pin stands.
  const groundOf = (scene) => {
    const ground = [];
    scene.traverse((o) => { if (o.isMesh && !ownerOf(o)) ground.push(o); });
    return ground;
  };
  const groundHeight = (x, z) => {
    const ray = new THREE.Raycaster(new THREE.Vector3(x, 20000, z), new THREE.Vector3(0, -1, 0));
    const hit = ray.intersectObjects(view.ground, false)[0];
    return hit ? hit.point.y : 0;
  };

  // The numbers of every placement drawn, for the tooltips and, with two
  // bakes, to tell the placements both have from those only one has.
  const fetchNumbers = async (v) => {
    const wanted = new Set();
    v.scene.traverse((o) => {
      const d = o.userData;
      if (d.placement !== undefined && d.landblock !== undefined) wanted.add(`${d.set === 'B' ? 'B' : 'A'}/${d.landblock}`);
    });
    await Promise.all([...wanted].map(async (key) => {
      const [set, lb] = key.split('/');
      const body = await getJson(`api/landblock/${lb}${set === 'B' ? '/compared' : ''}`);
      v.numbers.set(key, body.placements);
    }));
  };

  const placementKey = (p) => [p.obj_id, p.x, p.y, p.z, p.qw, p.qz, p.scale].join(' ');
  const paint = (node, material) => node.traverse((o) => { if (o.isMesh) o.material = material; });

  // Placements both bakes have keep their own colour (B's copy is hidden);
  // those that differ are drawn in the diff layer's colours of A and B, B's
  // see-through and in front where they meet, so a placement only raised
  // (by micrometres, often) is a blend of the two.
  const colourTheSets = (v, info) => {
    const a = new THREE.MeshLambertMaterial({ color: new THREE.Color(info.diff_colours.only_a) });
    const b = new THREE.MeshLambertMaterial({
      color: new THREE.Color(info.diff_colours.only_b), transparent: true, opacity: 0.55, depthWrite: false,
      polygonOffset: true, polygonOffsetFactor: -1, polygonOffsetUnits: -4,
    });
    const keys = { A: new Map(), B: new Map() };
    const count = (set, lb) => {
      const m = new Map();
      for (const p of v.numbers.get(`${set}/${lb}`) || []) m.set(placementKey(p), (m.get(placementKey(p)) || 0) + 1);
      return m;
    };
    let differing = 0;
    for (const node of v.placements) {
      const d = node.userData;
      const other = d.set === 'B' ? 'A' : 'B';
      const mine = keys[other];
      if (!mine.has(d.landblock)) mine.set(d.landblock, count(other, d.landblock));
      const p = numbersOf(v, node);
      if (p && (mine.get(d.landblock).get(placementKey(p)) || 0) > 0) {
        if (d.set === 'B') node.visible = false;
        continue;
      }
      paint(node, d.set === 'B' ? b : a);
      ++differing;
    }
    return differing;
  };

  // Coloured through the CSSOM, which a policy of 'self' allows.
  const swatch = (colour) => {
    const s = el('span', { class: 'swatch' });
    s.style.backgroundColor = colour;
    return s;
  };

  const showLegend = (info, sets, differing) => {
    const items = [];
    if (sets) {
      const both = new THREE.Color(info.diff_colours.only_a).lerp(new THREE.Color(info.diff_colours.only_b), 0.55);
      items.push(el('span', {}, swatch(info.diff_colours.only_a), 'only A (--bake)'),
        el('span', {}, swatch(info.diff_colours.only_b), 'only B (--compare)'),
        el('span', {}, swatch(both.getStyle()), 'both, a little apart (raised)'),
        el('span', {}, `${differing} placements differ; those both have alike in their own colours`));
    } else {
      items.push(el('span', {}, 'objects in their map colours'));
    }
    legend.replaceChildren(...items);
  };

  // The rejected candidates with a position, as pins in their fate's colour.
  const showRejected = async (v, info) => {
    if (!v.pins) {
      v.pins = new THREE.Group();
      v.pins.name = 'rejected candidates';
      v.scene.add(v.pins);
      const r = await getJson(`api/explain/${lbText(v.landblock)}/rejected`);
      if (view !== v) return;
      const lx = v.landblock >> 8, ly = v.landblock & 0xff;
      const shape = new THREE.ConeBufferGeometry(0.9, 3.6, 8);
      shape.rotateX(Math.PI);
      shape.translate(0, 1.8, 0);  // the tip on the ground
      const materials = new Map();
      for (const c of r.candidates) {
        if (!('x' in c)) continue;
        const colour = info.fate_colours[c.fate] || '#000000';
        if (!materials.has(colour)) materials.set(colour, new THREE.MeshLambertMaterial({ color: new THREE.Color(colour) }));
        const pin = new THREE.Mesh(shape, materials.get(colour));
        const x = lx * LB_METRES + Number(c.x), z = -(ly * LB_METRES + Number(c.y));
        pin.position.set(x, groundHeight(x, z), z);
        pin.userData.candidate = c;
        v.pins.add(pin);
      }
      status.textContent = `${v.pins.children.length} rejected candidates with a position`;
      const fates = [...new Set(v.pins.children.map((p) => p.userData.candidate.fate))];
      v.pinLegend = el('span', { id: 'view3d-fates' }, 'pins: ',
        ...fates.map((f) => el('span', {}, swatch(info.fate_colours[f] || '#000000'), f.replaceAll('_', ' '))));
      legend.append(v.pinLegend);
    }
    if (v.pinLegend) v.pinLegend.hidden = !rejectedToggle.checked;
    v.pins.visible = rejectedToggle.checked;
    askFrame();
  };

  // Opens the view of `lb`; `info` is the server's /api/info answer.
  const open = async (lb, info, onClose) => {
    const mine = ++opened;
    const timings = { start: performance.now() };
    box.hidden = false;
    box.dataset.ready = 'false';
    box.dataset.numbers = 'false';
    title.textContent = `Landblock ${lbText(lb)} and its neighbours in 3D`;
    status.textContent = 'Loading…';
    legend.replaceChildren();
    tip.hidden = true;
    rejectedToggle.checked = false;
    onClosed = onClose;
    serverInfo = info;
    LB_METRES = info.landblock_metres;
    if (view) { view.scene.traverse((o) => o.geometry && o.geometry.dispose()); view = null; }
    try {
      await loadThree();
      setUp();
      fit();
      timings.setup = performance.now();
      const answer = await fetch(`api/glb/${lbText(lb)}`);
      if (!answer.ok) {
        const body = await answer.json().catch(() => ({}));
        throw new Error(body.error || answer.statusText);
      }
      const bytes = await answer.arrayBuffer();
      timings.fetched = performance.now();
      const gltf = await new Promise((resolve, reject) =>
        new THREE.GLTFLoader().parse(bytes, '', resolve, (e) => reject(new Error(`the glb did not load: ${e.message || e}`))));
      timings.parsed = performance.now();
      if (mine !== opened) return;

      const scene = new THREE.Scene();
      scene.background = new THREE.Color(SKY);
      scene.add(new THREE.HemisphereLight(0xeef4ff, 0x5a5040, 0.75));
      const sun = new THREE.DirectionalLight(0xffffff, 0.75);
      sun.position.set(-0.5, 1, 0.35);  // from the south-west, high
      scene.add(sun, gltf.scene);
      const highlight = new THREE.BoxHelper(undefined, HOVER);
      highlight.visible = false;
      highlight.raycast = () => {};
      scene.add(highlight);
      const placements = [];
      gltf.scene.traverse((o) => {
        if (o.userData.placement !== undefined && o.userData.landblock !== undefined) placements.push(o);
      });
      const sets = placements.some((o) => o.userData.set === 'B');
      view = { landblock: lb, scene, placements, highlight, hovered: null, numbers: new Map(), pins: null, ground: [] };
      view.ground = groundOf(gltf.scene);
      scene.updateMatrixWorld(true);  // rays and bounds before the first frame need the nodes in place

      // Looking north at the landblock's middle from the south-south-west,
      // high enough to clear every hill of the neighbourhood.
      const cx = (lb >> 8) * LB_METRES + LB_METRES / 2, cz = -((lb & 0xff) * LB_METRES + LB_METRES / 2);
      const cy = groundHeight(cx, cz);
      const top = new THREE.Box3().setFromObject(gltf.scene).max.y;
      controls.target.set(cx, cy, cz);
      camera.position.set(cx - 80, Math.max(cy + 150, top + 40), cz + 240);
      controls.update();
      renderer.render(scene, camera);
      // A pixel read waits for the frame to be drawn.
      renderer.getContext().readPixels(0, 0, 1, 1, renderer.getContext().RGBA, renderer.getContext().UNSIGNED_BYTE, new Uint8Array(4));
      timings.frame = performance.now();
      box.dataset.ready = 'true';
      api.timings = {
        setup_ms: timings.setup - timings.start, fetch_ms: timings.fetched - timings.setup, parse_ms: timings.parsed - timings.fetched,
        frame_ms: timings.frame - timings.parsed, total_ms: timings.frame - timings.start, bytes: bytes.byteLength,
        placements: placements.length,
      };
      status.textContent = `${placements.length} placements, ${(bytes.byteLength / 1048576).toFixed(1)} MiB`;

      await fetchNumbers(view);
      if (mine !== opened) return;
      showLegend(info, sets, sets ? colourTheSets(view, info) : 0);
      box.dataset.numbers = 'true';
      view.hovered = undefined;  // a tooltip shown meanwhile gets its numbers
      askFrame();
    } catch (e) {
      if (mine !== opened) return;
      status.textContent = e.message;
      box.dataset.ready = 'error';
    }
  };

  const close = () => {
    ++opened;
    box.hidden = true;
    tip.hidden = true;
    view = null;
    if (onClosed) onClosed();
  };

  document.getElementById('view3d-close').addEventListener('click', close);
  window.addEventListener('keydown', (e) => { if (e.key === 'Escape' && !box.hidden) close(); });
  rejectedToggle.addEventListener('change', () => {
    if (!view) return;
    const v = view;
    showRejected(v, serverInfo).catch((e) => { if (view === v) status.textContent = e.message; });
  });

  // Where a placement is on the screen (CSS pixels of the page) at `up`
  // of its height (0 its foot, 1 its top), or null when it is not drawn:
  // for tests that hover it.
  const screenPoint = (set, landblock, index, up = 0.5) => {
    if (!view) return null;
    const node = view.placements.find((o) => o.userData.landblock === landblock &&
      o.userData.placement === index && (o.userData.set || '') === set);
    if (!node || !node.visible) return null;
    const bounds = new THREE.Box3().setFromObject(node);
    const centre = bounds.getCenter(new THREE.Vector3());
    centre.y = bounds.min.y + (bounds.max.y - bounds.min.y) * up;
    centre.project(camera);
    if (Math.abs(centre.x) > 1 || Math.abs(centre.y) > 1 || centre.z > 1) return null;
    const r = renderer.domElement.getBoundingClientRect();
    return [r.left + (centre.x + 1) / 2 * r.width, r.top + (1 - centre.y) / 2 * r.height];
  };

  return Object.assign(api, { open, close, screenPoint });
})();
window.stavemoor3d = View3d;
