// The one face the charts write their text in, DejaVu Sans (Debian's fonts-dejavu-core),
// and its measures: the advance of each character and the face's ascent and descent, so
// that the chart knows a label's box as a renderer lays it out, without a font at run
// time.
#pragma once

namespace puntamov::chart {

struct FontMetrics {
  double units_per_em;
  double ascent, descent;  // above and below the baseline, in the font's units
};

extern const FontMetrics kDejaVuSans;

// The advance of one character in the font's units (the widest of the table for a
// character it lacks).
double advance_units(char32_t code);

}  // namespace puntamov::chart
