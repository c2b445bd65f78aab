// The one writer of a catalogue record: the worked record byte for byte, and texts cut
// or aligned to their fields.
#include "calc/star_record_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace puntamov::star_record {
namespace {

TEST(StarRecordLayout, TheWriterPutsEachFieldWhereTheProgramReadsIt) {
  const struct {
    RecordFields fields;
    std::string record;
  } cases[] = {
      {{"Prova", "001", "Ori", 5, 30, 15, 5, true, 10, 20, 0, "2.5"},
       "Prova       001 Ori 0530155-1020 002.5\r\n"},  // the worked record
      {{"Nord", "2", "UMa", 23, 59, 59, 9, false, 7, 24, 25, "1"},
       "Nord          2 UMa 2359599+0724 25  1\r\n"},  // number and magnitude right-aligned
      {{"Vicina", "003", "Vir", 12, 0, 0, 0, true, 0, 17, 57, "-.5"},
       "Vicina      003 Vir 1200000-0017 57-.5\r\n"},  // south at 0 degrees keeps its sign
      {{"Nome troppo lungo", "1234", "Orione", 0, 0, 0, 0, false, 90, 0, 0, "12.5"},
       "Nome troppo 123 Ori 0000000+9000 0012.\r\n"},         // texts cut to their fields
      {{}, std::string(20, ' ') + "0000000+0000 00   \r\n"},  // nothing but the place
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    const std::string r = write_record(c.fields);
    EXPECT_EQ(r, c.record);
    EXPECT_EQ(r.size(), kRecordLength);
  }
}

TEST(StarRecordLayout, PartsOfTheRaAndDecLieInsideTheirFields) {
  EXPECT_EQ(in_record(kRa, kRaTenths).first, 27u);
  EXPECT_EQ(in_record(kDec, kDecSeparator).first, 33u);
  EXPECT_EQ(in_record(kDec, kDecSeconds).last(), 35u);
  EXPECT_EQ(part("0530155", kRaTenths), "5");
  EXPECT_EQ(part("05301", kRaSeconds), "1");  // a short text gives a short part
  EXPECT_EQ(part("0530", kRaTenths), "");
}

}  // namespace
}  // namespace puntamov::star_record
