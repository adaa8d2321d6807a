#pragma once
// The window program: runs the window until it closes, then lets the jobs
// clean up.
int RunWindow(int argc, char** argv);
