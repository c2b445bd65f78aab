#include "calc/program.h"

int main() { return puntamov::run_program(); }
