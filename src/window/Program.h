#pragma once
// The program's start-up: runs the window until it closes.
int ParvexRun(int argc, char** argv);
