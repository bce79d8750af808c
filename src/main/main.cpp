/*
 * Entry point: hands the arguments to app_main, which never returns.
 */
#include "main/entry.h"

int main(int argc, char** argv) { shell::main::app_main(argc, argv); }
