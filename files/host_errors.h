// How the host's errno values become the run-time errors that the operator sees.
//
// One table, one row per errno, one column per kind of operation: opening for each of
// the three modes, reading, and writing (the store's fsync, close and rename count as
// writing: each of them is where written data can be lost).
#pragma once

namespace puntamov {

enum class HostOp { OpenInput, OpenOutput, OpenRandom, Read, Write };

// The run-time error number for errno `err` met during `op`.
int run_error_for(HostOp op, int err);

// The errno that run_error_for was last given (0: none since the clear), so that a
// caller can name the system's own text beside the program's message.
int last_host_errno();
void clear_last_host_errno();

}  // namespace puntamov
