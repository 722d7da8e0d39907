// A menu tool's questions about itself, answered before anything starts (no display, session bus,
// module or setting is needed for them): `--help` or `-h` prints the usage, `--version` the
// program's name and the suite's version, on standard output. Only the first argument is read: a
// later one may be a file's name or a value.
#pragma once

namespace tb {

// The exit status of the answer (0), or -1 when the command line asks no such question. `usage`
// is the whole help text, its first line "usage: ...".
int AnswerProgramQuestions(int argc, char** argv, const char* program, const char* usage);

}  // namespace tb
