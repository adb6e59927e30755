/*
 * Entry point: passes the arguments to app::run and returns its status.
 */
#include "app/application.hpp"

int main(int argc, char** argv) { return velomir::app::run(argc, argv); }
