#pragma once

namespace velomir::app {

// The host's single run operation: returns the process exit status.
int run(int argc, char** argv);

}  // namespace velomir::app
