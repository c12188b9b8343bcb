#include "door/door.h"

namespace tavrin {

Door::Door(DoorServices services)
    : clock_(services.clock),
      console_(services.console),
      serial_(services.serial),
      runner_(services.runner) {}

}  // namespace tavrin
