// The channel table: files opened on numbered channels 1 to 255.
//
// Input and Output channels are sequential text files in 512-byte blocks: print items
// go to an Output channel for one print statement (print_to_channel), number items
// come from an Input channel for one input statement (input_from_channel). A Random
// channel reads fixed-length records by number into its record buffer, to which a
// text can be bound without a copy (map_record_field).
//
// What an Output channel writes reaches the file only whole, when the channel is
// closed (store.h): under a lock that makes two runs take turns, it goes to a new file
// of its own next to the old one, which is flushed to disk and renamed over it. A
// failed or interrupted store therefore leaves the old file exactly as it was, and the
// telescope's last position is never lost. Only where a rename cannot keep the file
// what it is (hard links, a directory that takes no new file, another owner) is the
// file written in place, in an order that leaves the old or the new line.
//
// Every failure raises its run-time error (raise_error); the table is unchanged by a
// failed open_file.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace puntamov {

enum class Mode { Input = 1, Output = 2, Random = 4 };

// The record length of Input and Output channels: none given.
inline constexpr int kNoRecordLength = -1;

void open_file(std::string_view path, int channel, int record_length, Mode mode);

// Closes every open channel: what Output channels hold is written and stored, Random
// fields become empty. With no channel open it does nothing. When a store fails, every
// channel is still closed and then the first error is raised. The end of a run calls
// it from the end sequence.
void close_all();

// Print items up to the next NewLine item go to the channel's file.
void set_output_channel(int channel);

// One print statement on the channel's file: set_output_channel, then the statement's
// items (`items` calls print_text and print_number). The redirection reaches to the
// statement's NewLine item, which gives the screen back, exactly as set_output_channel
// has it: a statement that ends on another item leaves the items after it on the file
// until a NewLine comes.
template <class Items>
void print_to_channel(int channel, Items&& items) {
  set_output_channel(channel);
  std::forward<Items>(items)();
}

// Input channels read no more than the first `bytes` of their files: past them a file
// is at its end. Unlimited unless set; the program never sets it (the planetarium link
// does, so that an oversized file never holds its clients up).
void limit_input_reads(std::uint64_t bytes);

// The number items of one input statement come from the channel's file.
void set_input_channel(int channel);
// One number item from the channel chosen by set_input_channel.
float read_number_item();
// The input statement is over: input comes from the keyboard again.
void end_input_statement();
// One whole input statement: each item is stored into the next variable as it is read.
void input_from_channel(int channel, std::initializer_list<float*> items);

// Binds `field` to the first `width` bytes of the channel's record buffer: every
// read_record changes it, and closing the channel makes it the empty text.
void map_record_field(int channel, int width, std::string_view& field);
// Reads record `record_number` (1 = the first) into the record buffer, padding with
// zero bytes past the end of the file.
void read_record(int channel, std::int32_t record_number);
// -1 when the channel's data is exhausted (for Random: the last read came up short).
std::int16_t at_end_of_file(int channel);

// The record number of a record cursor: rounded to the nearest whole number (halves to
// even); 63 "Bad record number" outside the signed 32-bit range.
std::int32_t record_number_of(float cursor);

}  // namespace puntamov
