/*
 * Entry point: hands the arguments to the start-up routine and returns its status.
 */
#include "startup.h"

int main(int argc, char** argv) { return zentrova::run(argc, argv); }
