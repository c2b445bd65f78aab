/*
 * Turns a CSV stream into checked CsvStar values and hands them one at a time to a callback.
 * read_star_csv builds a Reader, which feeds libcsv byte by byte; libcsv calls on_field for a
 * finished field and on_row at a row's end, and end_row passes the collected fields to header_row
 * first and to star_row afterwards. The header fills the column index through which later rows
 * find their values. The first fault is kept in error_, which stops the feeding and is returned;
 * stars before it have already been handed over.
 */
#include "almanac/star_csv.h"

#include <csv.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <vector>

#include "almanac/fields.h"

namespace puntamov::almanac {

using namespace puntamov::sky;  // NOLINT(google-build-using-namespace): the astronomy these files are made of

namespace {

// A row longer than this is no star: stop before it takes the memory.
constexpr std::size_t kLongestRow = 64 * 1024;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A decimal number, the whole text (an optional sign, digits, a point, an exponent).
std::optional<double> decimal(std::string_view s) {
  // from_chars takes no leading plus, so it is removed here. A second sign is refused, or "+-5"
  // would pass as -5.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
  }
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The number must use up the text: "6.5h" stops at the h and is refused. from_chars also reads
  // "inf" and "nan", which isfinite turns away.
  if (ec != std::errc{} || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Unsigned whole number of digits only.
std::optional<int> whole(std::string_view s) {
  // Nine digits at most keep v below 1,000,000,000, so the sum cannot overflow a 32-bit int.
  if (s.empty() || s.size() > 9) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// "a:b:c" as whole a, whole b below 60 and decimal c in [0, 60): a + b/60 + c/3600.
std::optional<double> sexagesimal(std::string_view s) {
  const std::size_t c1 = s.find(':');
  // Without a first colon c2 is npos too, so the next test covers no colon and one colon alike; a
  // third colon is refused as well.
  const std::size_t c2 = c1 == std::string_view::npos ? c1 : s.find(':', c1 + 1);
  if (c2 == std::string_view::npos || s.find(':', c2 + 1) != std::string_view::npos)
    return std::nullopt;
  const std::optional<int> a = whole(s.substr(0, c1));
  const std::optional<int> b = whole(s.substr(c1 + 1, c2 - c1 - 1));
  const std::string_view c_text = s.substr(c2 + 1);
  // decimal() would accept a sign, so "6:45:+8" has to be stopped here.
  if (c_text.empty() || c_text.front() == '-' || c_text.front() == '+') return std::nullopt;
  const std::optional<double> c = decimal(c_text);
  if (!a || !b || !c || *b >= 60 || *c < 0 || *c >= 60) return std::nullopt;
  // "6:45:08.9" gives 6 + 0.75 + 0.00247 = 6.75247.
  return *a + *b / 60.0 + *c / 3600.0;
}

}  // namespace

std::optional<double> parse_ra(std::string_view text) {
  text = trim(text);
  std::optional<double> hours;
  if (text.find(':') != std::string_view::npos) {
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
    hours = sexagesimal(text);
  } else {
    hours = decimal(text);
  }
  if (!hours || *hours < 0 || *hours >= 24) return std::nullopt;
  return hours;
}

std::optional<double> parse_dec(std::string_view text) {
  text = trim(text);
  std::optional<double> degrees;
  if (text.find(':') != std::string_view::npos) {
    // The sign is taken off first and put on the finished sum, because a whole part of 0 cannot
    // carry it: "-0:17:57" gives -(0 + 0.28333 + 0.01583) = -0.29917.
    const bool south = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    degrees = sexagesimal(text);
    if (degrees && south) degrees = -*degrees;
  } else {
    degrees = decimal(text);
  }
  // The range is checked on the signed sum, so "90:00:01" is refused although each of its parts is
  // valid.
  if (!degrees || *degrees < -90 || *degrees > 90) return std::nullopt;
  return degrees;
}

namespace {

// These values index both kColumnNames and Reader::index_, so a new column goes in at the same
// position in the enum and in the names. The required columns stay first, since header_row checks
// only those below kRequired.
enum Column {
  kName,
  kRa,
  kDec,
  kMag,
  kNumber,
  kConstellation,
  kPmra,
  kPmdec,
  kParallax,
  kRv,
  kHip,
  kBayer,
  kFlamsteed,
  kColumns
};
constexpr std::array<std::string_view, kColumns> kColumnNames = {
    "name",  "ra",       "dec", "mag", "number", "constellation", "pmra",
    "pmdec", "parallax", "rv",  "hip", "bayer",  "flamsteed"};
constexpr int kRequired = 4;  // name, ra, dec, mag

// Good for one stream: the parser state, the line counters, the column index and the error are not
// reset between reads.
class Reader {
 public:
  explicit Reader(const std::function<void(const CsvStar&)>& star) : star_(star) {
    // CSV_STRICT makes a misplaced quote a parse error, and CSV_STRICT_FINI makes csv_fini fail on
    // a quoted field still open at the end; without them libcsv would let both pass.
    csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI);
  }
  ~Reader() { csv_free(&parser_); }
  // A copy would share the parser's buffer, and csv_free would then release it twice.
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  std::optional<CsvError> read(std::istream& in) {
    std::array<char, 64 * 1024> buffer;
    bool first_chunk = true;
    while (!error_ && in) {
      // The last read usually comes up short and sets the fail bit, but gcount still tells how
      // many bytes arrived; they are fed before the loop condition ends the reading.
      in.read(buffer.data(), buffer.size());
      std::string_view chunk(buffer.data(), static_cast<std::size_t>(in.gcount()));
      // Left in place, the mark would become part of the first column's name, and "name" would not
      // be recognised.
      if (first_chunk && chunk.substr(0, 3) == "\xEF\xBB\xBF") chunk.remove_prefix(3);
      // The separator has to be set before the first byte is parsed, so the header is judged from
      // the first chunk.
      if (first_chunk) choose_separator(chunk);
      first_chunk = false;
      for (std::size_t i = 0; i < chunk.size() && !error_; ++i) feed(chunk[i]);
    }
    if (in.bad() && !error_) fail(line_, "the file cannot be read");
    // csv_fini also delivers a last row that has no line end, so on_row can run here and record a
    // fault of its own; the second test of error_ keeps that from being taken for an open quote.
    if (!error_ && csv_fini(&parser_, on_field, on_row, this) != 0 && !error_)
      fail(row_line_, "a quoted field is never closed");
    if (!error_ && !header_seen_) fail(1, "the file is empty: it needs a header row");
    if (!error_ && sequence_ == 0) fail(line_, "no star rows after the header");
    return error_;
  }

 private:
  // A spreadsheet set to Italian (or most other European languages) exports its CSV
  // with semicolons between the fields and a comma as the decimal point. A header line
  // with semicolons and no comma is taken as such a file.
  void choose_separator(std::string_view chunk) {
    const std::size_t start = chunk.find_first_not_of("\r\n \t");
    if (start == std::string_view::npos) return;
    // With no line end in the chunk find_first_of returns npos, and substr clips the oversized
    // length to what is there.
    const std::string_view header = chunk.substr(start, chunk.find_first_of("\r\n", start) - start);
    // "name;ra;dec;mag" switches to semicolons. "name,ra;dec,mag" keeps the comma, and header_row
    // then explains the mixture.
    if (header.find(',') != std::string_view::npos || header.find(';') == std::string_view::npos)
      return;
    csv_set_delim(&parser_, ';');
    decimal_comma_ = true;
  }

  void feed(char c) {
    // A row starts at its first byte that is no line end and no blank (blank lines are
    // skipped, leading blanks trimmed).
    if (!in_row_ && c != '\r' && c != '\n' && c != ' ' && c != '\t') {
      in_row_ = true;
      // A quoted field may hold line ends, so the starting line is remembered for the messages.
      row_line_ = line_;
      row_bytes_ = 0;
    }
    // The count also runs inside quoted fields, so a quote that is never closed cannot gather the
    // whole file in memory.
    if (in_row_ && ++row_bytes_ > kLongestRow) {
      fail(row_line_, "the row is longer than " + std::to_string(kLongestRow) + " bytes");
      return;
    }
    // csv_parse returns the number of bytes it took, so anything but 1 is a parse error. The
    // callbacks run inside this call, before line_ moves on. A fault they record leaves the result
    // at 1.
    if (csv_parse(&parser_, &c, 1, on_field, on_row, this) != 1 && !error_) {
      fail(line_,
           "a quote out of place (a field with a comma or a quote is quoted whole, "
           "and a quote inside it is doubled)");
      return;
    }
    // CR LF, LF and a lone CR each end a line.
    if (c == '\n' ? !after_cr_ : c == '\r') ++line_;
    after_cr_ = c == '\r';
  }

  static void on_field(void* s, std::size_t n, void* self) {
    // An empty field is stored too, so that positions in fields_ keep matching the header's.
    static_cast<Reader*>(self)->fields_.emplace_back(n ? std::string(static_cast<char*>(s), n)
                                                       : std::string());
  }
  static void on_row(int, void* self) { static_cast<Reader*>(self)->end_row(); }

  void end_row() {
    // The fields are cleared whether the row was good or not; otherwise they would run into the
    // next row.
    if (!error_) header_seen_ ? star_row() : header_row();
    fields_.clear();
    in_row_ = false;
  }

  void fail(long line, std::string message) {
    // The first fault wins. Later ones are dropped, because the reading has already gone wrong by
    // then.
    if (!error_) error_ = CsvError{line, std::move(message)};
  }

  void header_row() {
    header_seen_ = true;
    // Star rows must have exactly this many fields, ignored columns included.
    width_ = fields_.size();
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      std::string name(trim(fields_[i]));
      // Names match in any letter case, so " RA " finds "ra". The cast to unsigned char is needed
      // because tolower is undefined for negative values other than EOF.
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (int k = 0; k < kColumns; ++k) {
        if (name != kColumnNames[k]) continue;
        // Two columns of one known name would leave it open which to read. Repeated unknown
        // columns pass, since nothing looks them up.
        if (index_[k]) return fail(row_line_, "column '" + printable(name) + "' appears twice");
        index_[k] = i;
      }
    }
    // Used only to choose the message: with commas as separator, "ra;dec" arrives as a single
    // field and neither column is found.
    const bool mixed = std::any_of(fields_.begin(), fields_.end(), [](const std::string& f) {
      return f.find(';') != std::string::npos;
    });
    for (int k = 0; k < kRequired; ++k) {
      if (!index_[k])
        return fail(row_line_, "no column '" + std::string(kColumnNames[k]) + "' in the header " +
                                   (mixed ? "(it mixes commas and semicolons: separate its "
                                            "fields by one of them)"
                                          : "(name, ra, dec and mag are needed)"));
    }
  }

  std::string_view value(Column k) const {
    // A column the header lacks reads the same as an empty field, so optional columns need one
    // test only. The view points into fields_ and ends when end_row clears it.
    return index_[k] ? trim(fields_[*index_[k]]) : std::string_view();
  }

  // The value of a column of numbers, with a decimal comma read as the point.
  std::string number_value(Column k) const {
    std::string v(value(k));
    // "6,7524" becomes "6.7524"; "1,234,5" becomes "1.234.5", which decimal() refuses.
    if (decimal_comma_) std::replace(v.begin(), v.end(), ',', '.');
    return v;
  }

  // The message for a bad value of column k.
  std::string bad(Column k, std::string_view what) const {
    return std::string(kColumnNames[k]) + " '" + printable(value(k)) + "' " + std::string(what);
  }

  void star_row() {
    // This comes before any call of value(), which indexes fields_ by the header's positions
    // without a check of its own.
    if (fields_.size() != width_) {
      return fail(row_line_, std::to_string(fields_.size()) + " fields, but the header has " +
                                 std::to_string(width_));
    }
    CsvStar s;
    s.line = row_line_;
    s.sequence = ++sequence_;

    const std::optional<std::string> name = to_cp437(value(kName));
    if (!name)
      return fail(row_line_, bad(kName, "is not UTF-8 text, or holds a control character"));
    if (name->empty()) return fail(row_line_, "the name is empty");
    s.name = *name;

    if (!value(kNumber).empty()) {
      const std::optional<int> n = whole(value(kNumber));
      if (!n || *n > 999)
        return fail(row_line_, bad(kNumber, "is not a whole number from 0 to 999"));
      s.number = n;
    }

    const std::optional<std::string> constellation = to_cp437(value(kConstellation));
    // The length is taken after conversion to code page 437, where a character is one byte.
    if (!constellation || constellation->size() > 3)
      return fail(row_line_, bad(kConstellation, "is not 3 characters at most"));
    s.constellation = *constellation;

    const std::optional<double> ra = parse_ra(number_value(kRa));
    if (!ra)
      return fail(row_line_, bad(kRa, "is not hours from 0 to below 24 (6.7524 or 6:45:08.9)"));
    const std::optional<double> dec = parse_dec(number_value(kDec));
    if (!dec)
      return fail(row_line_, bad(kDec, "is not degrees from -90 to +90 (-16.716 or -16:42:58)"));
    s.place = {*ra, *dec};

    // An empty magnitude stays unset rather than 0, because 0 is a real brightness. The fields
    // below keep CsvStar's 0 when empty.
    if (!value(kMag).empty()) {
      const std::optional<double> mag = decimal(number_value(kMag));
      // Being a finite number is not enough: magnitude_text must return a text for it too.
      if (!mag || !magnitude_text(*mag))
        return fail(row_line_, bad(kMag, "is not a magnitude from -99 to 999"));
      s.magnitude = mag;
    }
    for (Column k : {kPmra, kPmdec}) {
      if (value(k).empty()) continue;
      const std::optional<double> pm = decimal(number_value(k));
      if (!pm || std::fabs(*pm) > 1e6)
        return fail(row_line_, bad(k, "is not a proper motion in milliarcseconds per year"));
      (k == kPmra ? s.pmra : s.pmdec) = *pm;
    }
    if (!value(kParallax).empty()) {
      // Negative parallaxes are measurement noise around zero; the space motion takes
      // them as a distant star.
      const std::optional<double> px = decimal(number_value(kParallax));
      // The limit is on the size alone, so -0.5 passes and 20000 does not.
      if (!px || std::fabs(*px) > 1e4)
        return fail(row_line_, bad(kParallax, "is not a parallax in milliarcseconds"));
      s.parallax = *px;
    }
    if (!value(kRv).empty()) {
      const std::optional<double> rv = decimal(number_value(kRv));
      if (!rv || std::fabs(*rv) > 1e5)
        return fail(row_line_, bad(kRv, "is not a radial velocity in kilometres per second"));
      s.rv = *rv;
    }
    if (!value(kHip).empty()) {
      const std::optional<int> hip = whole(value(kHip));
      // Zero is refused because CsvStar uses it for "not known"; the Flamsteed number below
      // follows the same rule.
      if (!hip || *hip == 0) return fail(row_line_, bad(kHip, "is not a Hipparcos number"));
      s.hip = *hip;
    }
    // A designation: a Bayer letter (a Greek one as its three-letter abbreviation, or a
    // Latin letter) with an optional component digit, and a Flamsteed number.
    if (!value(kBayer).empty()) {
      const std::string_view b = value(kBayer);
      std::size_t letters = 0;
      while (letters < b.size() && std::isalpha(static_cast<unsigned char>(b[letters]))) ++letters;
      const std::string_view rest = b.substr(letters);
      // "omi1" splits into three letters and "1" and passes; "alpha" has too many letters, and
      // "c12" leaves two characters over.
      if (letters == 0 || letters > 3 || rest.size() > 1 ||
          (rest.size() == 1 && !std::isdigit(static_cast<unsigned char>(rest[0]))))
        return fail(row_line_, bad(kBayer, "is not a Bayer letter (alf, omi1, c, A1)"));
      s.bayer = std::string(b);
    }
    if (!value(kFlamsteed).empty()) {
      const std::optional<int> f = whole(value(kFlamsteed));
      if (!f || *f == 0 || *f > 999)
        return fail(row_line_, bad(kFlamsteed, "is not a Flamsteed number from 1 to 999"));
      s.flamsteed = *f;
    }
    // Reached only when all columns have passed. The star is a local, so the callback must copy
    // what it wants to keep.
    star_(s);
  }

  // A reference, not a copy: the function must outlive the Reader.
  const std::function<void(const CsvStar&)>& star_;
  csv_parser parser_;
  std::vector<std::string> fields_;
  // For each Column its position in fields_, or nothing when the header does not have it.
  std::array<std::optional<std::size_t>, kColumns> index_{};
  std::size_t width_ = 0;
  bool header_seen_ = false;
  bool in_row_ = false;
  bool after_cr_ = false;       // the last byte was a CR: an LF now ends no further line
  bool decimal_comma_ = false;  // fields separated by semicolons, numbers with a comma
  // line_ is the line of the byte being fed, row_line_ the one where the current row began;
  // sequence_ counts star rows of the right width.
  long line_ = 1, row_line_ = 1, sequence_ = 0;
  std::size_t row_bytes_ = 0;
  std::optional<CsvError> error_;
};

}  // namespace

std::optional<CsvError> read_star_csv(std::istream& in,
                                      const std::function<void(const CsvStar&)>& star) {
  Reader reader(star);
  return reader.read(in);
}

}  // namespace puntamov::almanac
