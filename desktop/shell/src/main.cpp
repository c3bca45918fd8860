/*
 * Hands the command line to run, which ends the process itself.
 */
#include "lib.hpp"

int main(int argc, char** argv) { dovrane::run(argc, argv); }
