#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// One stage of the caller's line between the device and the door: a protocol the line carries
// (telnet on a raw socket) or a form of the bytes (UTF-8 for a terminal that expects it). The
// stages form a chain, listed from the device towards the door: what the device reads passes
// every stage's Input in that order, what the door sends passes every stage's Output in the
// other order. So the stage nearest the device decodes first and encodes last.
class LineFilter {
 public:
  virtual ~LineFilter() = default;
  // What the stage sends of its own when it joins the line (telnet's opening negotiation).
  virtual std::string Opening() { return {}; }
  // Appends to out what the door's side receives of bytes, which come from the device or the
  // stage before. State may be kept across calls: a sequence may be split anywhere.
  virtual void Input(std::string_view bytes, std::string& out) = 0;
  // The same on the bytes of buffer from `from` on, which are replaced by what the door's side
  // receives of them. A stage whose decoding never lengthens its input (telnet, UTF-8) does it
  // in place; any other goes through Input.
  virtual void InputInPlace(std::string& buffer, std::size_t from);
  // Appends to out what goes on towards the device of bytes, which come from the door or the
  // stage after.
  virtual void Output(std::string_view bytes, std::string& out) = 0;
  // Bytes the stage must send of its own because of what Input read (telnet's answers); taken.
  // They pass only the stages nearer the device.
  virtual std::string TakeReplies() { return {}; }
};

// The chain of stages of one line. Empty, it passes bytes through unchanged.
class LineFilters {
 public:
  // Adds a stage on the door's side of every stage added before. Its opening, passed through
  // the stages nearer the device, is appended to toDevice.
  void Add(std::unique_ptr<LineFilter> filter, std::string& toDevice);
  void Clear() { stages_.clear(); }
  bool Empty() const { return stages_.empty(); }

  // The device's bytes through every stage: what the door receives is appended to toDoor, and
  // the stages' answers, encoded by the stages nearer the device, to toDevice.
  void Input(std::string_view fromDevice, std::string& toDoor, std::string& toDevice);
  // The same for the device's bytes at the end of buffer, from `from` on, which every stage
  // decodes where they stand: they are replaced by what the door receives.
  void InputInPlace(std::string& buffer, std::size_t from, std::string& toDevice);
  // The door's bytes through every stage, appended to toDevice.
  void Output(std::string_view fromDoor, std::string& toDevice);

 private:
  // Passes bytes through the Output of the stages before stage `end` (nearest the device last)
  // and appends the result to toDevice.
  void OutputBelow(std::size_t end, std::string_view bytes, std::string& toDevice);

  std::vector<std::unique_ptr<LineFilter>> stages_;
  std::string scratch_[2];
};

}  // namespace tavrin
