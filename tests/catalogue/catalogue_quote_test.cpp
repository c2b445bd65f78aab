// Names in the tool's messages: every byte that could drive a terminal or split a line
// is written as an escape, printable UTF-8 stays readable.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/quote.h"

namespace puntamov::catalogue {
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
}  // namespace puntamov::catalogue
