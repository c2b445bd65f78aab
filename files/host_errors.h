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

}  // namespace puntamov
