#pragma once

#include "drivers/key_codes.h"

namespace tavrin {

// The sysop's local keyboard. Overridden by the fake in tests.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // The next key word without removing it, or 0 when no key is waiting.
  virtual KeyWord Peek() = 0;
  // Removes and returns the next key word, or 0 when no key is waiting.
  virtual KeyWord Take() = 0;
  // Descriptor to poll for keys, or -1 when there is none.
  virtual int InputFd() const = 0;
  // How long the door may sleep before a key is ready without any new input (a lone Escape,
  // once its wait for the rest of a sequence is over), or -1 when nothing is pending.
  virtual int MsUntilPendingKey() = 0;
};

// A keyboard with no keys: the door runs headless or its standard streams belong to the caller.
class NoKeyboard final : public Keyboard {
 public:
  KeyWord Peek() override { return 0; }
  KeyWord Take() override { return 0; }
  int InputFd() const override { return -1; }
  int MsUntilPendingKey() override { return -1; }
};

}  // namespace tavrin
