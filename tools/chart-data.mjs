// Writes the tables the charts draw from, taken from d3-celestial, as CSV on standard
// output, for tools/make-chart-data.sh.
//
//   node tools/chart-data.mjs lines constellations.lines.json
//   node tools/chart-data.mjs names constellations.json
//   node tools/chart-data.mjs stars stars.8.json
//   node tools/chart-data.mjs kinds messier.json
//
// d3-celestial gives places as longitudes from -180 to 180 degrees: RA = longitude mod
// 360, written in hours to 7 decimals as the star tables give it; declinations and
// magnitudes as the data holds them, so that the output depends on nothing but the input.
import { readFileSync } from 'node:fs';

const [, , what, file] = process.argv;
const data = JSON.parse(readFileSync(file, 'utf8'));
const number = (v) => {
  if (typeof v !== 'number' || !Number.isFinite(v)) throw new Error(`not a number: ${v}`);
  return v;
};
const hours = (lon) => ((((number(lon) % 360) + 360) % 360) / 15).toFixed(7);
const degrees = (v) => number(v).toFixed(4);
const lines = [];

// The figures are numbered from 1 in the data's order, the same in both files: 89 of
// them, Serpens in two (Caput and Cauda).
const figures = (expected) => {
  const ids = data.features.map((f) => f.id);
  if (ids.length !== expected.length || ids.some((id, i) => id !== expected[i]))
    throw new Error('the figures are not those of constellations.json and its lines');
};
const order = ['And', 'Ant', 'Aps', 'Aqr', 'Aql', 'Ara', 'Ari', 'Aur', 'Boo', 'Cae', 'Cam',
  'Cnc', 'CVn', 'CMa', 'CMi', 'Cap', 'Car', 'Cas', 'Cen', 'Cep', 'Cet', 'Cha', 'Cir', 'Col',
  'Com', 'CrA', 'CrB', 'Crv', 'Crt', 'Cru', 'Cyg', 'Del', 'Dor', 'Dra', 'Equ', 'Eri', 'For',
  'Gem', 'Gru', 'Her', 'Hor', 'Hya', 'Hyi', 'Ind', 'Lac', 'Leo', 'LMi', 'Lep', 'Lib', 'Lup',
  'Lyn', 'Lyr', 'Men', 'Mic', 'Mon', 'Mus', 'Nor', 'Oct', 'Oph', 'Ori', 'Pav', 'Peg', 'Per',
  'Phe', 'Pic', 'Psc', 'PsA', 'Pup', 'Pyx', 'Ret', 'Sge', 'Sgr', 'Sco', 'Scl', 'Sct', 'Ser',
  'Ser', 'Sex', 'Tau', 'Tel', 'Tri', 'TrA', 'Tuc', 'UMa', 'UMi', 'Vel', 'Vir', 'Vol', 'Vul'];

if (what === 'lines') {
  // One row per vertex; a figure's polylines are numbered from 1 in the data's order.
  figures(order);
  lines.push('figure,constellation,line,ra,dec');
  data.features.forEach((f, n) => {
    if (f.geometry.type !== 'MultiLineString') throw new Error(`${f.id}: not lines`);
    f.geometry.coordinates.forEach((polyline, i) => {
      for (const [lon, lat] of polyline)
        lines.push(`${n + 1},${f.id},${i + 1},${hours(lon)},${degrees(lat)}`);
    });
  });
} else if (what === 'names') {
  figures(order);
  lines.push('figure,constellation,name');
  data.features.forEach((f, n) => {
    if (!/^[A-Z][A-Za-z]{2}$/.test(f.id) || !/^[A-Za-zö ]+$/.test(f.properties.name))
      throw new Error(`${f.id}: not a constellation`);
    lines.push(`${n + 1},${f.id},${f.properties.name}`);
  });
} else if (what === 'stars') {
  // By Hipparcos number, the data's order.
  lines.push('hip,ra,dec,mag');
  for (const f of data.features) {
    if (!Number.isInteger(f.id) || f.id <= 0) throw new Error(`not a Hipparcos number: ${f.id}`);
    const [lon, lat] = f.geometry.coordinates;
    lines.push(`${f.id},${hours(lon)},${degrees(lat)},${number(f.properties.mag).toFixed(2)}`);
  }
} else if (what === 'kinds') {
  // The kind each Messier object is drawn as: d3-celestial's types gathered into the
  // symbols of a chart.
  const kinds = {
    oc: 'open-cluster', gc: 'globular-cluster', pn: 'planetary-nebula',
    e: 'galaxy', s: 'galaxy', i: 'galaxy', sg: 'galaxy', en: 'nebula', rn: 'nebula',
    sfr: 'nebula', snr: 'nebula', bn: 'nebula', pos: 'other',
  };
  lines.push('number,kind');
  const rows = data.features.map((f) => {
    const n = Number(/^M(\d+)$/.exec(f.id)?.[1]);
    const kind = kinds[f.properties.type];
    if (!n || !kind) throw new Error(`${f.id}: type ${f.properties.type}`);
    return { n, line: `${n},${kind}` };
  });
  rows.sort((a, b) => a.n - b.n);
  if (rows.length !== 110 || rows.some((r, i) => r.n !== i + 1))
    throw new Error('expected M1 to M110 once each');
  for (const r of rows) lines.push(r.line);
} else {
  throw new Error('usage: chart-data.mjs lines|names|stars|kinds FILE');
}
process.stdout.write(lines.join('\n') + '\n');
