// The preview page's cursor readout: the place under the cursor, landblock-local
// and world (the landblock's x and y index times its side added).
const map = document.querySelector('.map'), where = document.getElementById('where');
const lb = Number(map.dataset.landblock), px = Number(map.dataset.pixelsPerMetre);
map.addEventListener('mousemove', (e) => {
  const r = map.getBoundingClientRect();
  const x = (e.clientX - r.left) / px, y = @LANDBLOCK_METRES@ - (e.clientY - r.top) / px;
  const wx = (lb >> 8) * @LANDBLOCK_METRES@ + x, wy = (lb & 255) * @LANDBLOCK_METRES@ + y;
  where.textContent = `landblock x ${x.toFixed(2)} m, y ${y.toFixed(2)} m (cell ${Math.min(7, Math.floor(x / 24))}, ${Math.min(7, Math.floor(y / 24))})\nworld x ${wx.toFixed(2)} m, y ${wy.toFixed(2)} m`;
});
map.addEventListener('mouseleave', () => { where.textContent = 'point at the map for its coordinates'; });
