// Writes the Messier objects or the constellation boundaries of d3-celestial as CSV on
// standard output, for tools/make-deep-sky.sh.
//
//   node tools/deep-sky.mjs messier messier.json
//   node tools/deep-sky.mjs bounds constellations.bounds.json
//
// d3-celestial gives places as longitudes from -180 to 180 degrees: RA = longitude mod
// 360. Numbers are written as the data holds them (4 decimals of a degree; the Messier
// RA in hours to 7 decimals), so that the output depends on nothing but the input.
import { readFileSync } from 'node:fs';

// Short Italian names, only where "M<n> <name>" fits the record's 12 characters.
const italian = {
  1: 'Granchio', 6: 'Farfalla', 7: 'Tolomeo', 8: 'Laguna', 11: 'Anatra', 13: 'Ercole',
  16: 'Aquila', 17: 'Omega', 20: 'Trifida', 27: 'Manubrio', 42: 'Orione', 44: 'Presepe',
  45: 'Pleiadi', 51: 'Vortice', 57: 'Anello', 63: 'Girasole', 81: 'Bode', 82: 'Sigaro',
  97: 'Civetta',
};

const [, , what, file] = process.argv;
const data = JSON.parse(readFileSync(file, 'utf8'));
const degrees = (v) => {
  if (typeof v !== 'number' || !Number.isFinite(v)) throw new Error(`not a number: ${v}`);
  return v.toFixed(4);
};
const ra = (lon) => degrees(((lon % 360) + 360) % 360);
// RA in hours, as the star tables give it.
const hours = (lon) => (Number(ra(lon)) / 15).toFixed(7);
const lines = [];

if (what === 'messier') {
  lines.push('number,name,ra,dec,mag');
  const rows = data.features.map((f) => {
    const n = Number(/^M(\d+)$/.exec(f.id)?.[1]);
    if (!n) throw new Error(`not a Messier number: ${f.id}`);
    const [lon, lat] = f.geometry.coordinates;
    let name = `M${n}`;
    if (italian[n]) name += ` ${italian[n]}`;
    if (name.length > 12) throw new Error(`too long for a record: ${name}`);
    return { n, line: `${n},${name},${hours(lon)},${degrees(lat)},${f.properties.mag}` };
  });
  rows.sort((a, b) => a.n - b.n);
  if (rows.length !== 110 || rows.some((r, i) => r.n !== i + 1))
    throw new Error('expected M1 to M110 once each');
  for (const r of rows) lines.push(r.line);
} else if (what === 'bounds') {
  // One row per corner; a constellation in two parts (Serpens) has parts 1 and 2. Each
  // ring is closed: its last corner repeats its first.
  lines.push('constellation,part,ra_deg,dec');
  const parts = {};
  for (const f of data.features) {
    if (f.geometry.type !== 'Polygon' || f.geometry.coordinates.length !== 1)
      throw new Error(`${f.id}: not one ring`);
    const part = (parts[f.id] = (parts[f.id] ?? 0) + 1);
    for (const [lon, lat] of f.geometry.coordinates[0])
      lines.push(`${f.id},${part},${ra(lon)},${degrees(lat)}`);
  }
  if (Object.keys(parts).length !== 88) throw new Error('expected the 88 constellations');
} else {
  throw new Error('usage: deep-sky.mjs messier|bounds FILE');
}
process.stdout.write(lines.join('\n') + '\n');
