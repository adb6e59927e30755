// The version in a fixed 64-byte field after a marker, in a file of its own
// so that no other code can fold it into a constant: packaging and test tools
// find the marker and restamp a copy of the executable as another version.
#include "app/version_stamp.hpp"

namespace velomir::app {

const char kVersionStamp[kVersionStampSize] = "VELOMIR_VERSION_STAMP=" VELOMIR_VERSION;

}  // namespace velomir::app
