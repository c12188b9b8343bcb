#pragma once

#include "door/errors.h"

namespace tavrin::test {

// Runs f and gives the code of the run-time failure it raised, or 0 when it raised none.
// Anything else it throws, a DoorExit included, goes on to the caller.
template <class F>
int FailureCode(F f) {
  try {
    f();
  } catch (const RuntimeFailure& failure) {
    return failure.code;
  }
  return 0;
}

}  // namespace tavrin::test
