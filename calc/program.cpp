/*
 * Routes every access through one pointer, so nested scopes must end in reverse order of their
 * creation.
 */
#include "calc/program.h"

namespace puntamov {

namespace {

Program g_variables;
Program* g_current = &g_variables;

}  // namespace

Program& program() { return *g_current; }

ProgramScope::ProgramScope(Program& variables) : previous_(g_current) { g_current = &variables; }

ProgramScope::~ProgramScope() { g_current = previous_; }

}  // namespace puntamov
