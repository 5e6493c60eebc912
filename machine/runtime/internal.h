// What the C runtime and the console library tell the machine's boot and nobody else. Program
// code never includes this header (pc.h does not).
#pragma once

namespace pc::internal {

// conio.cpp, crt.cpp: the program libraries' own state, as at a program's start
void reset_conio();
void reset_crt();

}  // namespace pc::internal
