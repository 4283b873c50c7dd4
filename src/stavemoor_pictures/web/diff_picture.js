// The diff page's script: one handler finds the difference nearest the
// cursor in the data array and shows its tooltip, else the landblock's summary.
const map = document.querySelector('.map'), tip = document.getElementById('tip');
const KIND = ['only in A', 'only in B', 'moved', 'raised', 'turned', 'rescaled'];
const hex = (v, n) => '0x' + v.toString(16).toUpperCase().padStart(n, '0');
const corner = (lb) => [G.margin + ((lb >> 8) - G.xlo) * G.px, G.margin + (G.rows - 1 - ((lb & 255) - G.ylo)) * G.px];
const at = D.map((d) => {
  const p = d[6] || d[7], c = corner(L[d[0]][0]);
  return [c[0] + p[0] * G.px / @LANDBLOCK_METRES@, c[1] + (@LANDBLOCK_METRES@ - p[1]) * G.px / @LANDBLOCK_METRES@];
});
const kinds = (bits) => KIND.filter((k, i) => bits & (1 << i));
const values = (p, base) => ['x', 'y', 'z', 'qw', 'qz', 'scale'].map((n, i) => {
  const v = p[i] === undefined ? base[i] : p[i];
  return n + ' ' + (v === null ? 'not finite' : v.toFixed(6));
}).join(', ');
function describe(i) {
  const d = D[i], lb = L[d[0]][0], only = d[1] & 3;
  let text = hex(lb, 4) + ' ' + (only ? kinds(d[1])[0] : 'changed (' + kinds(d[1]).join(', ') + ')') +
    ': object ' + hex(d[2], 8) + ' from vertex (' + d[3] + ', ' + d[4] + '), object index ' + d[5];
  if (d[6]) text += '; A: ' + values(d[6], d[6]);
  if (d[7]) text += '; B: ' + values(d[7], d[6] || d[7]);
  return text;
}
function summary(x, y) {
  for (const l of L) {
    const c = corner(l[0]);
    if (x >= c[0] && x < c[0] + G.px && y >= c[1] && y < c[1] + G.px)
      return 'landblock ' + hex(l[0], 4) + ': ' + l[1] + ' only in A, ' + l[2] + ' only in B, ' + l[3] +
        ' changed' + (l[4] ? '; file only in ' + (l[4] == 1 ? 'A' : 'B') : '');
  }
  return '';
}
map.addEventListener('mousemove', (e) => {
  const r = map.getBoundingClientRect(), x = e.clientX - r.left, y = e.clientY - r.top;
  let best = -1, bestD = 36, bestOnly = false;
  for (let i = 0; i < at.length; ++i) {
    const dx = at[i][0] - x, dy = at[i][1] - y, d = dx * dx + dy * dy, only = (D[i][1] & 3) != 0;
    // What is drawn on top wins where marks overlap.
    if (d < bestD || (only && !bestOnly && d < 36)) { best = i; bestD = d; bestOnly = only; }
  }
  const text = best >= 0 ? describe(best) : summary(x, y);
  tip.textContent = text;
  tip.style.display = text ? 'block' : 'none';
  tip.style.left = (x + 14) + 'px';
  tip.style.top = (y + 14) + 'px';
});
map.addEventListener('mouseleave', () => { tip.style.display = 'none'; });
