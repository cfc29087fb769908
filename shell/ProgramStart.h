#pragma once

#include <string>

// The name of the program's single-instance mutex.
inline constexpr char kInstanceMutexName[] = "KVHXR_INSTANCE";

// The program: a second start hands its arguments to the running instance
// and ends; a first start brings the core, the user interface and the main
// window up, runs the message loop and takes everything down again in
// reverse order. Answers 0 in every path.
int ProgramStart(int argc, char **argv);

// Writes "AppPath" (the program folder, without a trailing separator) under
// the program's key of the current user. Failures are ignored.
void WriteAppPath();
