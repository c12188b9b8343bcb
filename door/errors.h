#pragma once

// The run-time failure and its error numbers stand in drivers/, where the directory's file code
// below the door throws them too.
#include "drivers/failure.h"

namespace tavrin {

// Thrown by everything that ends the program (leaving the door, a start-up failure, the end of
// the fatal error handler); the program's entry catches it and returns exit code 0.
struct DoorExit {};

}  // namespace tavrin
