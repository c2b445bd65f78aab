// Writes the Messier objects, the NGC and IC objects or the constellation boundaries as
// CSV on standard output, for tools/make-deep-sky.sh.
//
//   node tools/deep-sky.mjs messier messier.json openngc.tsv
//   node tools/deep-sky.mjs ngc-ic openngc.tsv
//   node tools/deep-sky.mjs bounds constellations.bounds.json
//
// openngc.tsv is OpenNGC as tools/openngc.sh dumps it (name, identifier, RA hours, DEC
// degrees, magnitude, other names). The Messier objects take OpenNGC's places and
// d3-celestial's magnitudes (visual ones, where OpenNGC often gives a galaxy's blue
// magnitude). d3-celestial gives places as longitudes from -180 to 180 degrees: RA =
// longitude mod 360, 4 decimals of a degree. Numbers are written as the data holds
// them, so that the output depends on nothing but the input.
import { readFileSync } from 'node:fs';

// Short Italian names, only where "M<n> <name>" fits the record's 12 characters.
const italian = {
  1: 'Granchio', 6: 'Farfalla', 7: 'Tolomeo', 8: 'Laguna', 11: 'Anatra', 13: 'Ercole',
  16: 'Aquila', 17: 'Omega', 20: 'Trifida', 27: 'Manubrio', 42: 'Orione', 44: 'Presepe',
  45: 'Pleiadi', 51: 'Vortice', 57: 'Anello', 63: 'Girasole', 81: 'Bode', 82: 'Sigaro',
  97: 'Civetta',
};

const [, , what, file, second] = process.argv;
const data = what === 'ngc-ic' ? null : JSON.parse(readFileSync(file, 'utf8'));

// OpenNGC's rows by name ("M 42", "NGC 869").
const openngc = (tsv) => {
  const rows = new Map();
  for (const line of readFileSync(tsv, 'utf8').split('\n')) {
    if (!line) continue;
    const [name, id, ra, dec, mag, others] = line.split('\t');
    if (!/^\d+\.\d{8}$/.test(ra) || !/^-?\d+\.\d{7}$/.test(dec)) throw new Error(`${name}: no place`);
    rows.set(name, { name, id, ra, dec, mag, others: others ?? '' });
  }
  return rows;
};
// "NGC0869" -> "NGC 869", "IC4715" -> "IC 4715"; empty for any other identifier.
const designation = (id) => {
  const m = /^(NGC|IC)0*(\d+[A-Z]?)$/.exec(id);
  return m ? `${m[1]} ${m[2]}` : '';
};
// The common names among OpenNGC's other names: not the designations of catalogues
// (PGC, UGC, NGC...), a leading "the" dropped.
const catalogues = /^(PGC|UGC|UGCA|MCG|ESO|CGCG|NGC|IC|M|Arp|VV|Mrk|Sh2|LBN|LDN|Cr|Mel|Tr|B)[ -]?[A-Z]? ?\d/;
const commonNames = (others) =>
  others.split(', ').map((n) => n.trim().replace(/^the /, '')).filter((n) => n && !catalogues.test(n));
// A CSV field, quoted when it holds a comma or a quote.
const field = (v) => (/[",]/.test(v) ? `"${v.replace(/"/g, '""')}"` : v);
// Angle between two places, degrees (RA in hours).
const apart = (ra1, dec1, ra2, dec2) => {
  const r = Math.PI / 180;
  const c = Math.sin(dec1 * r) * Math.sin(dec2 * r) +
            Math.cos(dec1 * r) * Math.cos(dec2 * r) * Math.cos((ra1 - ra2) * 15 * r);
  return Math.acos(Math.min(1, c)) / r;
};
const degrees = (v) => {
  if (typeof v !== 'number' || !Number.isFinite(v)) throw new Error(`not a number: ${v}`);
  return v.toFixed(4);
};
const ra = (lon) => degrees(((lon % 360) + 360) % 360);
// RA in hours, as the star tables give it.
const hours = (lon) => (Number(ra(lon)) / 15).toFixed(7);
const lines = [];

if (what === 'messier') {
  const ngc = openngc(second);
  lines.push('number,name,ra,dec,mag,ngc,names');
  const rows = data.features.map((f) => {
    const n = Number(/^M(\d+)$/.exec(f.id)?.[1]);
    if (!n) throw new Error(`not a Messier number: ${f.id}`);
    const [lon, lat] = f.geometry.coordinates;
    let name = `M${n}`;
    if (italian[n]) name += ` ${italian[n]}`;
    if (name.length > 12) throw new Error(`too long for a record: ${name}`);
    // OpenNGC leaves M102 out (which object Messier saw is disputed); d3-celestial's
    // place is that of NGC 5866, the galaxy it is usually taken for.
    const o = n === 102 ? ngc.get('NGC 5866') : ngc.get(`M ${n}`);
    if (!o) throw new Error(`M${n}: not in OpenNGC`);
    // The two sources put the same object within a few minutes of arc (d3-celestial's
    // places are rounded, its M41 is 14' off); half a degree is a wrong match.
    const d = apart(Number(hours(lon)), lat, Number(o.ra), Number(o.dec));
    if (d > 0.5) throw new Error(`M${n}: ${d.toFixed(3)} degrees between the sources`);
    const names = n === 102 ? [] : commonNames(o.others);
    return {
      n,
      line: [n, name, o.ra, o.dec, f.properties.mag, designation(o.id), field(names.join('; '))].join(','),
    };
  });
  rows.sort((a, b) => a.n - b.n);
  if (rows.length !== 110 || rows.some((r, i) => r.n !== i + 1))
    throw new Error('expected M1 to M110 once each');
  for (const r of rows) lines.push(r.line);
} else if (what === 'ngc-ic') {
  // The NGC and IC objects that are not Messier's: those brighter than magnitude 10 and
  // those with a common name. Designations with a suffix (OpenNGC's parts of a pair,
  // "IC 2431 NED02") are left out: too long for a record.
  const ngc = openngc(file);
  const messier = new Set(['NGC5866']);
  for (const o of ngc.values()) if (o.name.startsWith('M ')) messier.add(o.id);
  lines.push('name,ra,dec,mag,names');
  const rows = [];
  for (const o of ngc.values()) {
    if (!/^(NGC|IC) \d+$/.test(o.name) || messier.has(o.id)) continue;
    const names = commonNames(o.others);
    const bright = o.mag !== '' && Number(o.mag) < 10;
    if (!bright && names.length === 0) continue;
    const [cat, num] = o.name.split(' ');
    rows.push({ key: [cat, Number(num)], line: [o.name, o.ra, o.dec, o.mag, field(names.join('; '))].join(',') });
  }
  rows.sort((a, b) => (a.key[0] === b.key[0] ? a.key[1] - b.key[1] : a.key[0] < b.key[0] ? 1 : -1));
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
  throw new Error('usage: deep-sky.mjs messier JSON TSV | ngc-ic TSV | bounds JSON');
}
process.stdout.write(lines.join('\n') + '\n');
