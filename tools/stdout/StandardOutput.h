#pragma once

#include <string>

// Standard output of the command-line tools: a write that fails (a full disk, a closed standard
// output, a pipe whose reader has gone) is the tool's to report, never lost unheard.
namespace standardoutput
{
// Gives each closed standard stream /dev/null: a file opened next would take its number, and
// what the tool prints would go into that file. A standard output closed so fails every write.
// Called first thing in main.
void guardStandardStreams();

// Writes all of `bytes` as they are; 0 when written, else the system's error number (EBADF
// where standard output was closed when the tool started).
int write (const std::string& bytes);
} // namespace standardoutput
