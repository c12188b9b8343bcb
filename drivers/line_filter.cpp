#include "drivers/line_filter.h"

#include <utility>

namespace tavrin {

void LineFilters::Add(std::unique_ptr<LineFilter> filter, std::string& toDevice) {
  const std::string opening = filter->Opening();
  stages_.push_back(std::move(filter));
  if (!opening.empty()) OutputBelow(stages_.size() - 1, opening, toDevice);
}

void LineFilter::InputInPlace(std::string& buffer, std::size_t from) {
  std::string out;
  Input(std::string_view(buffer).substr(from), out);
  buffer.replace(from, std::string::npos, out);
}

void LineFilters::Input(std::string_view fromDevice, std::string& toDoor, std::string& toDevice) {
  const std::size_t from = toDoor.size();
  toDoor.append(fromDevice);
  InputInPlace(toDoor, from, toDevice);
}

void LineFilters::InputInPlace(std::string& buffer, std::size_t from, std::string& toDevice) {
  for (std::size_t i = 0; i < stages_.size(); ++i) {
    stages_[i]->InputInPlace(buffer, from);
    const std::string replies = stages_[i]->TakeReplies();
    if (!replies.empty()) OutputBelow(i, replies, toDevice);
  }
}

void LineFilters::Output(std::string_view fromDoor, std::string& toDevice) {
  OutputBelow(stages_.size(), fromDoor, toDevice);
}

void LineFilters::OutputBelow(std::size_t end, std::string_view bytes, std::string& toDevice) {
  if (end == 0) {
    toDevice.append(bytes);
    return;
  }
  // The common case, one stage, writes straight into toDevice; longer chains go through two
  // scratch buffers kept between calls.
  std::string_view current = bytes;
  int which = 0;
  for (std::size_t i = end; i-- > 1;) {
    std::string& next = scratch_[which];
    next.clear();
    stages_[i]->Output(current, next);
    current = next;
    which ^= 1;
  }
  stages_[0]->Output(current, toDevice);
}

}  // namespace tavrin
