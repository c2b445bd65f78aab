// Writes data/bright-stars.csv (to standard output) from the unpacked d3-celestial
// package: every star of magnitude 3.5 and brighter, brightest first, numbered by rank.
//
//   node tools/bright-stars.mjs PACKAGE_DIR data/italian-names.csv
//
// Places are the package's J2000 (ICRS) places in degrees, written as h:m:s and d:m:s.
// The name is the usual Italian name from our own table, else the IAU proper name, else
// the Bayer designation (Greek letters spelt out), else "HIP n". The package's own
// translated names are not used.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

const [packageDir, italianPath] = process.argv.slice(2);
if (!packageDir || !italianPath) {
  console.error('usage: node tools/bright-stars.mjs PACKAGE_DIR ITALIAN_NAMES_CSV');
  process.exit(2);
}

const kFaintest = 3.5;
const stars = JSON.parse(readFileSync(join(packageDir, 'data/stars.6.json'), 'utf8'));
const names = JSON.parse(readFileSync(join(packageDir, 'data/starnames.json'), 'utf8'));

const italian = new Map();
for (const line of readFileSync(italianPath, 'utf8').split(/\r?\n/).slice(1)) {
  if (line.trim() === '') continue;
  const [hip, name] = line.split(',');
  italian.set(Number(hip), name.trim());
}

// The Greek letters as Italian writes them in star designations (Alfa Centauri).
const greek = {
  'α': 'Alfa', 'β': 'Beta', 'γ': 'Gamma', 'δ': 'Delta', 'ε': 'Epsilon', 'ζ': 'Zeta',
  'η': 'Eta', 'θ': 'Theta', 'ι': 'Iota', 'κ': 'Kappa', 'λ': 'Lambda', 'μ': 'Mu',
  'ν': 'Nu', 'ξ': 'Xi', 'ο': 'Omicron', 'π': 'Pi', 'ρ': 'Rho', 'σ': 'Sigma', 'τ': 'Tau',
  'υ': 'Upsilon', 'φ': 'Phi', 'χ': 'Chi', 'ψ': 'Psi', 'ω': 'Omega',
};

function bayer(letter, constellation) {
  const spelt = [...letter].map((c) => greek[c] ?? c).join('');
  if (!/^[A-Za-z]+[0-9]*$/.test(spelt)) throw new Error(`unexpected Bayer letter ${letter}`);
  return constellation ? `${spelt} ${constellation}` : spelt;
}

function nameOf(hip, entry) {
  if (italian.has(hip)) return italian.get(hip);
  if (entry?.name) return entry.name;
  if (entry?.bayer) return bayer(entry.bayer, entry.c);
  return `HIP ${hip}`;
}

// Whole units and a rounded fraction, carried: 59.9996 s with 3 decimals is the next minute.
function sexagesimal(value, decimals) {
  const scale = 10 ** decimals;
  let t = Math.round(value * 3600 * scale);
  const frac = t % scale; t = (t - frac) / scale;
  const s = t % 60; t = (t - s) / 60;
  const m = t % 60; const h = (t - m) / 60;
  const two = (n) => String(n).padStart(2, '0');
  return `${h}:${two(m)}:${two(s)}.${String(frac).padStart(decimals, '0')}`;
}

function csvField(text) {
  return /[",\r\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

const bright = stars.features
  .filter((f) => f.properties.mag <= kFaintest)
  .sort((a, b) => a.properties.mag - b.properties.mag || a.id - b.id);

const rows = ['number,name,constellation,ra,dec,mag,hip'];
bright.forEach((f, i) => {
  const hip = Number(f.id);
  const entry = names[String(hip)];
  const [lon, lat] = f.geometry.coordinates;
  const raHours = (lon < 0 ? lon + 360 : lon) / 15;
  const ra = sexagesimal(raHours, 3);
  const dec = (lat < 0 ? '-' : '+') + sexagesimal(Math.abs(lat), 2);
  rows.push([i + 1, csvField(nameOf(hip, entry)), entry?.c ?? '', ra, dec, f.properties.mag, hip]
    .join(','));
});
process.stdout.write(rows.join('\r\n') + '\r\n');
