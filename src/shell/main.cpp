/*
 * Passes the command line to frontEndMain and returns its exit code.
 */
#include "shell/FrontEnd.h"

int main(int argc, char** argv) { return frontEndMain(argc, argv); }
