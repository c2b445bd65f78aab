// Names in the messages of the program and the catalogue tool: every byte that could
// drive a terminal or split a line is written as an escape, printable UTF-8 stays
// readable.
#include "errors/quote.h"

#include <gtest/gtest.h>

#include <string>

namespace puntamov {
namespace {

TEST(QuoteName, EscapesWhatATerminalWouldActOn) {
  const struct {
    std::string name, quoted, lead;
  } cases[] = {
      {"Stelle.txt", "'Stelle.txt'", "Stelle.txt"},
      {"celest/Stelle.txt", "'celest/Stelle.txt'", "celest/Stelle.txt"},
      {"\x1b]2;owned\a", "'\\033]2;owned\\a'", "'\\033]2;owned\\a'"},
      {"a\nb\tc\rd\be\ff\vg", "'a\\nb\\tc\\rd\\be\\ff\\vg'", "'a\\nb\\tc\\rd\\be\\ff\\vg'"},
      {std::string("nul\0x", 5), "'nul\\000x'", "'nul\\000x'"},
      {"del\x7f", "'del\\177'", "'del\\177'"},
      {"csi\xc2\x9b"
       "2J",
       "'csi\\302\\2332J'", "'csi\\302\\2332J'"},  // U+009B, a C1 control
      {"raw\x9b", "'raw\\233'", "'raw\\233'"},     // not UTF-8
      {"cut\xc3", "'cut\\303'", "'cut\\303'"},
      {"cut\xf0\x9f\x94", "'cut\\360\\237\\224'", "'cut\\360\\237\\224'"},
      {"\xf5\x80\x80", "'\\365\\200\\200'", "'\\365\\200\\200'"},  // starts no sequence
      {"\xf8\x88\x80", "'\\370\\210\\200'", "'\\370\\210\\200'"},
      {"\xe0\x80\xaf", "'\\340\\200\\257'", "'\\340\\200\\257'"},                // overlong '/'
      {"\xed\xa0\x80", "'\\355\\240\\200'", "'\\355\\240\\200'"},                // a surrogate
      {"\xf4\x90\x80\x80", "'\\364\\220\\200\\200'", "'\\364\\220\\200\\200'"},  // past U+10FFFF
      {"M31\xf0\x9f\x94\xad", "'M31\xf0\x9f\x94\xad'", "M31\xf0\x9f\x94\xad"},
      {"Bet\xc3\xa9lgeuse \xce\xb1", "'Bet\xc3\xa9lgeuse \xce\xb1'",
       "'Bet\xc3\xa9lgeuse \xce\xb1'"},
      {"Bet\xc3\xa9lgeuse", "'Bet\xc3\xa9lgeuse'", "Bet\xc3\xa9lgeuse"},
      {"it's", "'it\\'s'", "'it\\'s'"},
      {"back\\slash", "'back\\\\slash'", "'back\\\\slash'"},
      {"", "''", "''"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quote_name(c.name), c.quoted);
    EXPECT_EQ(lead_name(c.name), c.lead);
  }
}

}  // namespace
}  // namespace puntamov
