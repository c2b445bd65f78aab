// Writes data/bright-stars.csv (to standard output) from two sources: the star file of
// the Swiss Ephemeris data (sefstars.txt: ICRS places at J2000, proper motions,
// parallaxes, radial velocities, V magnitudes) and the unpacked d3-celestial package
// (Hipparcos numbers, constellations, and the stars the first file lacks). Every star of
// magnitude 4.5 and brighter, brightest first, numbered by rank (blank past 999).
//
//   node tools/bright-stars.mjs PACKAGE_DIR SEFSTARS ITALIAN_NAMES_CSV IAU_NAMES_CSV
//
// Each star of the first file is matched to the nearest d3-celestial star; both give
// J2000 places, and every match must agree within 3″, or be one of the stars listed in
// `kKnown` below with what is done about it: anything else stops the script. What it
// did is reported on standard error.
//
// The name: the usual Italian name of our own table for the brightest, else the IAU
// (WGSN) name of our own table, else the Bayer designation with the Greek letter spelt
// out, else "HIP n". No name is written on two stars. The sources' own names (a mix of
// IAU, older and misspelt names) are not used.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

const [packageDir, sefstarsPath, italianPath, iauPath] = process.argv.slice(2);
if (!packageDir || !sefstarsPath || !italianPath || !iauPath) {
  console.error('usage: node tools/bright-stars.mjs PACKAGE_DIR SEFSTARS ITALIAN_NAMES_CSV IAU_NAMES_CSV');
  process.exit(2);
}

const kFaintest = 4.5;
const kAgree = 3;  // arcseconds
const kMatch = 60; // arcseconds: farther than this no star of the other file is the same

// Stars whose two places differ by more than kAgree, by Hipparcos number.
//   'ra': a typo in the sefstars RA, mended to the RA given here, which must then agree.
//   'sef': a double or multiple star whose sources take different components or
//          photocentres; the sefstars place (with its motions) is written.
const kKnown = new Map([
  [25281, ['ra', 'η Ori: sefstars gives RA 05 42 for 05 24', '5:24:28.61672']],
  [71683, ['sef', 'α Cen A: the sources differ in the orbital motion of the pair']],
  [110960, ['sef', 'ζ Aqr, a double of 2″: sefstars gives ζ1']],
  [37229, ['sef', 'k Pup, a double of 10″: sefstars gives k1']],
  [78727, ['sef', 'ξ Sco, a multiple star: sefstars gives AB']],
  [55203, ['sef', 'ξ UMa, a binary of 2″ and 60 years: the sources differ in its orbital motion']],
]);

function fail(message) {
  console.error(`bright-stars: ${message}`);
  process.exit(1);
}

// ---- our own name tables: hip,name
function table(path) {
  const map = new Map();
  for (const line of readFileSync(path, 'utf8').split(/\r?\n/).slice(1)) {
    if (line.trim() === '') continue;
    const [hip, name] = line.split(',');
    if (map.has(Number(hip))) fail(`${path}: HIP ${hip} twice`);
    map.set(Number(hip), name.trim());
  }
  return map;
}
const italian = table(italianPath);
const iau = table(iauPath);

// ---- d3-celestial
const d3stars = JSON.parse(readFileSync(join(packageDir, 'data/stars.6.json'), 'utf8')).features;
const d3names = JSON.parse(readFileSync(join(packageDir, 'data/starnames.json'), 'utf8'));
const d3 = d3stars.map((f) => {
  const [lon, lat] = f.geometry.coordinates;
  return { hip: Number(f.id), ra: lon < 0 ? lon + 360 : lon, dec: lat, mag: f.properties.mag };
});

// ---- sefstars: name, designation, frame, RA h m s, Dec d m s, pmra (μα·cos δ) and pmdec
// in mas/yr, rv km/s, parallax mas, V, BD zone and number.
// Only rows with a star's designation: a Greek letter (al, be, omi...) or a Latin letter
// or a Flamsteed number, an optional component number, the constellation, an optional
// A or B; or a number of the Bright Star (HR) or Henry Draper (HD) catalogue. Galaxies, clusters, the galactic poles, the test and zero-point rows have
// other designations; rows without a real V (0.0 or 999.99) are no star either.
const kDesignation = /^(([a-z]{2,3}|[A-Za-z]_?|[a-z]\d\d|\d+)(-\d)?[A-Z][A-Za-z]{2}[AB]?|H[RD]\d+)$/;
const sef = [];
for (const line of readFileSync(sefstarsPath, 'latin1').split(/\r?\n/)) {
  if (line.startsWith('#') || line.trim() === '') continue;
  const f = line.split(',').map((s) => s.trim());
  if (f.length < 14) fail(`sefstars: a short row: ${line}`);
  const [, desig, frame] = f;
  const v = Number(f[13]);
  if (frame !== 'ICRS' || !kDesignation.test(desig) || v === 0 || v >= 999) continue;
  const south = f[6].startsWith('-');
  const key = f.slice(1, 14).join(',');
  sef.push({
    key, desig,
    raText: `${Number(f[3])}:${f[4].padStart(2, '0')}:${f[5]}`,
    decText: `${south ? '-' : '+'}${f[6].replace(/^[+-]/, '')}:${f[7]}:${f[8]}`,
    ra: (Number(f[3]) + Number(f[4]) / 60 + Number(f[5]) / 3600) * 15,
    dec: (south ? -1 : 1) * (Math.abs(Number(f[6])) + Number(f[7]) / 60 + Number(f[8]) / 3600),
    pmra: f[9], pmdec: f[10], rv: f[11], parallax: f[12], mag: v,
  });
}

// Merge the rows of one star under several names (the same data, other spellings).
const merged = new Map();
for (const s of sef) if (!merged.has(s.key)) merged.set(s.key, s);

function separation(a, b) {
  const r = Math.PI / 180;
  const c = Math.sin(a.dec * r) * Math.sin(b.dec * r) +
            Math.cos(a.dec * r) * Math.cos(b.dec * r) * Math.cos((a.ra - b.ra) * r);
  return (Math.acos(Math.min(1, c)) / r) * 3600;
}

// Nearest star by a grid of 1° cells in declination.
const cells = new Map();
for (const s of d3) {
  const k = Math.floor(s.dec);
  if (!cells.has(k)) cells.set(k, []);
  cells.get(k).push(s);
}
function nearest(p) {
  let best = null, bestSep = Infinity;
  for (let k = Math.floor(p.dec) - 1; k <= Math.floor(p.dec) + 1; ++k) {
    for (const s of cells.get(k) ?? []) {
      const d = separation(p, s);
      if (d < bestSep) best = s, bestSep = d;
    }
  }
  return [best, bestSep];
}

const report = [];
const unknown = [];
const byHip = new Map();  // hip -> the row to write
for (const s of merged.values()) {
  let [match, sep] = nearest(s);
  // η Ori's typo puts it 4.5° away; find it by its Hipparcos number instead.
  if (sep > kMatch) {
    const known = [...kKnown.keys()].map((h) => d3.find((x) => x.hip === h))
      .find((x) => x && Math.abs(x.dec - s.dec) < 0.01 && Math.abs(x.mag - s.mag) < 0.2);
    if (!known) {
      // d3-celestial holds every star to magnitude 6: no match is a faint star.
      if (s.mag <= kFaintest) unknown.push(`${s.desig} (V ${s.mag}): no star within ${kMatch}″`);
      continue;
    }
    match = known, sep = separation(s, known);
  }
  const hip = match.hip;
  const row = { hip, sef: s, d3: match, sep };
  if (sep > kAgree) {
    const known = kKnown.get(hip);
    if (!known) {
      unknown.push(`HIP ${hip} (${s.desig}, V ${s.mag}): the two places differ by ${sep.toFixed(1)}″`);
      continue;
    }
    row.use = 'sef';
    if (known[0] === 'ra') {
      const [h, m, sec] = known[2].split(':').map(Number);
      const mended = { ...s, raText: known[2], ra: (h + m / 60 + sec / 3600) * 15 };
      const after = separation(mended, match);
      if (after > kAgree) fail(`HIP ${hip}: the mended RA is still ${after.toFixed(1)}″ off`);
      row.sef = mended;
      report.push(`HIP ${hip} ${s.desig}: ${sep.toFixed(1)}″ apart (${known[1]}): ` +
                  `the RA mended to ${known[2]}, then ${after.toFixed(1)}″ apart`);
    } else {
      report.push(`HIP ${hip} ${s.desig}: ${sep.toFixed(1)}″ apart (${known[1]}): ` +
                  'the sefstars place written');
    }
  } else {
    row.use = 'sef';
  }
  if (byHip.has(hip)) {
    // Two rows on one Hipparcos star: components of a double. Keep the brighter.
    const other = byHip.get(hip);
    report.push(`HIP ${hip}: ${other.sef.desig} and ${s.desig} are one star in d3-celestial; ` +
                `the brighter written`);
    if (other.sef.mag <= s.mag) continue;
  }
  byHip.set(hip, row);
}
if (unknown.length) fail(`places that differ:\n  ${unknown.join('\n  ')}`);
for (const [hip] of kKnown) {
  if (!byHip.has(hip) || byHip.get(hip).sep <= kAgree) fail(`HIP ${hip} is listed as differing but does not`);
}

// Stars to magnitude 4.5 that sefstars lacks: d3-celestial's place, no motion known.
// α Cen B is not one of them: sefstars' α Cen row holds the pair.
const kInAnotherRow = new Map([[71681, 'α Cen B, in the row of α Cen AB']]);
const missing = [];
for (const s of d3) {
  if (byHip.has(s.hip)) continue;
  if (kInAnotherRow.has(s.hip)) {
    report.push(`HIP ${s.hip} left out: ${kInAnotherRow.get(s.hip)}`);
    continue;
  }
  if (s.mag > kFaintest) continue;
  byHip.set(s.hip, { hip: s.hip, d3: s, use: 'd3', sep: null, only: true });
  missing.push(s);
}

// ---- names
const greek = {
  'α': 'Alfa', 'β': 'Beta', 'γ': 'Gamma', 'δ': 'Delta', 'ε': 'Epsilon', 'ζ': 'Zeta',
  'η': 'Eta', 'θ': 'Theta', 'ι': 'Iota', 'κ': 'Kappa', 'λ': 'Lambda', 'μ': 'Mu',
  'ν': 'Nu', 'ξ': 'Xi', 'ο': 'Omicron', 'π': 'Pi', 'ρ': 'Rho', 'σ': 'Sigma', 'τ': 'Tau',
  'υ': 'Upsilon', 'φ': 'Phi', 'χ': 'Chi', 'ψ': 'Psi', 'ω': 'Omega',
};
// The Bayer letter as the table keeps it: a Greek letter as its three-letter abbreviation
// (alf, bet, ... omi1), a Latin letter as it is (c, A1); empty when the source has none or
// one that is no letter.
const abbreviation = {
  'α': 'alf', 'β': 'bet', 'γ': 'gam', 'δ': 'del', 'ε': 'eps', 'ζ': 'zet', 'η': 'eta',
  'θ': 'tet', 'ι': 'iot', 'κ': 'kap', 'λ': 'lam', 'μ': 'mu', 'ν': 'nu', 'ξ': 'xi',
  'ο': 'omi', 'π': 'pi', 'ρ': 'rho', 'σ': 'sig', 'τ': 'tau', 'υ': 'ups', 'φ': 'phi',
  'χ': 'chi', 'ψ': 'psi', 'ω': 'ome',
};
function bayerColumn(letter) {
  if (!letter) return '';
  const text = [...letter].map((c) => abbreviation[c] ?? c).join('');
  if (!/^([a-z]{2,3}|[A-Za-z])[0-9]?$/.test(text)) {
    report.push(`Bayer letter ${letter} is no letter: left out`);
    return '';
  }
  return text;
}
function flamsteedColumn(number) {
  return /^[1-9][0-9]{0,2}$/.test(number ?? '') ? number : '';
}

function bayer(letter, constellation) {
  const spelt = [...letter].map((c) => greek[c] ?? c).join('');
  if (!/^[A-Za-z]+[0-9]*$/.test(spelt)) fail(`unexpected Bayer letter ${letter}`);
  return `${spelt} ${constellation}`;
}

const mag = (r) => (r.only ? r.d3.mag : r.sef.mag);
const rows = [...byHip.values()]
  .map((r) => ({ ...r, mag: mag(r) }))
  .filter((r) => r.mag <= kFaintest)
  .sort((a, b) => a.mag - b.mag || a.hip - b.hip);

const used = new Map();
for (const r of rows) {
  const entry = d3names[String(r.hip)];
  r.constellation = entry?.c ?? r.sef?.desig.match(/^[a-z0-9_-]+([A-Z][A-Za-z]{2})[AB]?$/i)?.[1] ?? '';
  if (italian.has(r.hip)) r.name = italian.get(r.hip);
  else if (iau.has(r.hip)) r.name = iau.get(r.hip);
  else if (entry?.bayer && r.constellation) r.name = bayer(entry.bayer, r.constellation);
  else r.name = `HIP ${r.hip}`;
  if (used.has(r.name)) {
    // Two components under one Bayer letter (no digit in the data): number them.
    r.name = `HIP ${r.hip}`;
  }
  used.set(r.name, r.hip);
}
for (const [hip, name] of [...italian, ...iau]) {
  if (rows.some((r) => r.hip === hip)) continue;
  report.push(`note: ${name} (HIP ${hip}) is fainter than ${kFaintest}: not in the table`);
}

// ---- the CSV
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

const out = ['number,name,constellation,ra,dec,mag,pmra,pmdec,parallax,rv,hip,bayer,flamsteed'];
rows.forEach((r, i) => {
  let ra, dec, motion;
  if (r.use === 'sef') {
    ra = r.sef.raText, dec = r.sef.decText;
    motion = [r.sef.pmra, r.sef.pmdec, r.sef.parallax, r.sef.rv];
  } else {
    ra = sexagesimal(r.d3.ra / 15, 3);
    dec = (r.d3.dec < 0 ? '-' : '+') + sexagesimal(Math.abs(r.d3.dec), 2);
    motion = ['', '', '', ''];
  }
  const entry = d3names[String(r.hip)];
  // A designation belongs to a constellation: without one the letter says nothing.
  const designation = r.constellation && entry?.c === r.constellation
    ? [bayerColumn(entry.bayer), flamsteedColumn(entry.flam)] : ['', ''];
  out.push([i < 999 ? i + 1 : '', csvField(r.name), r.constellation, ra, dec, r.mag, ...motion, r.hip,
    ...designation].join(','));
});
process.stdout.write(out.join('\r\n') + '\r\n');

const sefOnly = rows.filter((r) => !r.only).length;
console.error(`bright-stars: ${rows.length} stars to magnitude ${kFaintest}: ` +
              `${sefOnly} from sefstars, ${rows.length - sefOnly} from d3-celestial alone`);
for (const line of report) console.error(`bright-stars: ${line}`);
for (const s of missing.filter((x) => x.mag <= kFaintest).sort((a, b) => a.mag - b.mag)) {
  const e = d3names[String(s.hip)];
  console.error(`bright-stars: not in sefstars: HIP ${s.hip} ${e?.bayer ?? ''} ${e?.c ?? ''} V ${s.mag}`);
}
