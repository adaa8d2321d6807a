/*
 * Hands the command line to ParvexRun, whose result becomes the exit status.
 */
#include "Parvex.h"

int main(int argc, char** argv)
{
  return ParvexRun(argc, argv);
}
