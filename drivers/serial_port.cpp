#include "drivers/serial_port.h"

#include <algorithm>
#include <climits>
#include <span>
#include <utility>

#include "drivers/signals.h"

namespace tavrin {

namespace {

constexpr std::int16_t kOk = 0;
constexpr std::int16_t kNoDevice = 1;
constexpr std::int16_t kBadArgument = 2;

constexpr std::uint32_t kBaseClock = 115200;    // the UART's divisor clock in bits per second
constexpr std::uint8_t kEvenParityBits = 0x18;  // parity enable + even parity in line control

}  // namespace

SerialPort::SerialPort(LineOpener& opener, Clock& clock) : opener_(opener), clock_(clock) {}

SerialPort::~SerialPort() {
  // Every ending of the door removes the port itself after its last words went out; what a
  // destroyed port still holds belongs to no one any more.
  ClearSent();
  ComRemove();
}

template <class OpenLine>
std::int16_t SerialPort::Install(OpenLine open) {
  std::unique_ptr<LineDevice> device = open();
  if (!device) return kNoDevice;
  device_ = std::move(device);
  lost_ = false;
  inputDue_ = carrierDue_ = true;
  installed_ = true;
  return kOk;
}

// The base address picks a UART's registers; a Linux device is named by the opener instead.
std::int16_t SerialPort::ComInstall(std::int16_t port, std::int32_t speed, std::int16_t irq,
                                    [[maybe_unused]] std::int16_t base) {
  ComRemove();
  port_ = port;
  speed_ = speed;
  ClearReceived();
  if (port < 0 || port > 3) return kNoDevice;
  // Ports 2 and 3 take their IRQ from the caller; on Linux it only has to be a valid one.
  if (port >= 2 && (irq < 2 || irq > 7)) return kNoDevice;
  return Install([&] { return opener_.Open(port); });
}

std::int16_t SerialPort::InstallHanded(const HandedLine& line, std::int32_t speed) {
  ComRemove();
  port_ = 0;
  speed_ = speed;
  ClearReceived();
  return Install([&] { return opener_.OpenHanded(line); });
}

std::int16_t SerialPort::ComSetLine(std::int16_t parity, std::int16_t dataBits) {
  // Fewer than 5 data bits would give a negative line-control value, so they are refused too.
  if (port_ > 4 || parity > 1 || dataBits > 8 || dataBits < 5 || speed_ < 0) return kBadArgument;
  if (!installed_) return kNoDevice;
  const bool evenParity = parity == 1;
  // Whether the line runs at the speed is the device's to say (a pty or a socket has none).
  if (!device_->Configure(speed_, dataBits, evenParity)) return kNoDevice;
  divisor_ = speed_ > 0 && static_cast<std::uint32_t>(speed_) <= kBaseClock
                 ? static_cast<std::uint16_t>(kBaseClock / static_cast<std::uint32_t>(speed_))
                 : 0;
  lineControl_ = static_cast<std::uint8_t>((dataBits - 5) + (evenParity ? kEvenParityBits : 0));
  return kOk;
}

void SerialPort::AddFilter(std::unique_ptr<LineFilter> filter) {
  if (!installed_) return;
  encoded_.clear();
  filters_.Add(std::move(filter), encoded_);
  if (!lost_) Queue(encoded_);
}

void SerialPort::ComRemove() {
  if (!installed_) return;
  // The door has waited for its last words already; what the line does not take now is lost.
  if (!lost_ && Queued() > 0) (void)WriteNow();
  ClearSent();
  lineFull_ = false;
  device_.reset();
  filters_.Clear();
  installed_ = false;
  ClearReceived();  // nothing received is offered once the line is closed
}

void SerialPort::ComSendChar(std::uint8_t byte) {
  const char c = static_cast<char>(byte);
  ComSendText(std::string_view(&c, 1));
}

void SerialPort::ComSendText(std::string_view text) {
  if (!installed_) return;
  const std::int64_t now = clock_.MonotonicMs();
  CheckCarrierAt(now);
  if (lost_) return;
  if (filters_.Empty()) {
    QueueAt(text, now);
    return;
  }
  // The filters write straight into the send buffer.
  if (Queued() == 0) lastProgressMs_ = now;
  filters_.Output(text, out_);
}

void SerialPort::Queue(std::string_view bytes) {
  if (bytes.empty()) return;
  QueueAt(bytes, clock_.MonotonicMs());
}

void SerialPort::QueueAt(std::string_view bytes, std::int64_t nowMs) {
  if (bytes.empty()) return;
  if (Queued() == 0) lastProgressMs_ = nowMs;
  out_.append(bytes);
}

bool SerialPort::WriteNow() {
  std::size_t written = 0;
  const LineDevice::Status status =
      device_->WriteSome(std::string_view(out_).substr(outHead_), written);
  if (written > 0) {
    outHead_ += written;
    if (Queued() == 0) {
      ClearSent();
    } else if (outHead_ >= kSendBufferBytes) {
      out_.erase(0, outHead_);
      outHead_ = 0;
    }
    lastProgressMs_ = clock_.MonotonicMs();
  }
  lineFull_ = Queued() > 0;
  if (status == LineDevice::Status::kHangup) {
    lost_ = true;
    return false;
  }
  return true;
}

void SerialPort::Flush(std::int64_t untilMs, std::size_t keep) {
  if (!installed_) return;
  while (!lost_ && Queued() > keep) {
    if (!WriteNow() || Queued() <= keep) return;
    // The line takes nothing more for now. After SIGHUP it is gone; after SIGTERM the door is
    // wanted gone, and waiting here would only keep it.
    if (HangupSignalled()) {
      lost_ = true;
      return;
    }
    if (TerminateSignalled()) return;
    const std::int64_t now = clock_.MonotonicMs();
    const std::int64_t stallAt = lastProgressMs_ + kStallMs;
    if (now >= stallAt) {
      lost_ = true;
      return;
    }
    if (now >= untilMs) return;
    // The signal pipe wakes the wait for a signal that came just before it began.
    const int signalFd = SignalFd();
    const std::int64_t waitMs = std::min(untilMs, stallAt) - now;
    clock_.Wait(std::span<const int>(&signalFd, signalFd >= 0 ? 1 : 0), device_->OutputFd(),
                static_cast<int>(std::min<std::int64_t>(waitMs, INT_MAX)));
  }
}

void SerialPort::DiscardOutput() {
  ClearSent();
  lineFull_ = false;
  if (installed_ && !lost_) device_->DiscardOutput();
}

std::int16_t SerialPort::ComReceive() {
  if (!installed_) return -1;
  const std::int64_t now = clock_.MonotonicMs();
  CheckCarrierAt(now);
  if (lost_) return -1;
  DrainAt(now);
  if (Unread() == 0) return -1;
  return static_cast<std::uint8_t>(rx_[rxHead_++]);
}

std::size_t SerialPort::ComReceiveSome(std::string& out, std::size_t max) {
  const std::string_view taken = ComReceiveView(max);
  out.append(taken);
  return taken.size();
}

std::string_view SerialPort::ComReceiveView(std::size_t max) {
  if (!installed_ || lost_) return {};
  const std::int64_t now = clock_.MonotonicMs();
  // A reader between the lines of a long text asks often: with nothing in the ring and no look
  // at the line or its carrier due, there is nothing to do but see that no SIGHUP came.
  if (Unread() == 0 && !inputDue_ && !carrierDue_ && now - lastLookMs_ < kQuietLookMs &&
      now - lastCarrierLookMs_ < kCarrierLookMs) {
    if (HangupSignalled()) lost_ = true;
    return {};
  }
  CheckCarrierAt(now);
  if (lost_) return {};
  DrainAt(now);
  const std::size_t taken = std::min(max, Unread());
  const std::string_view bytes = std::string_view(rx_).substr(rxHead_, taken);
  rxHead_ += taken;
  return bytes;
}

std::int16_t SerialPort::ComRxEmpty() {
  Drain();
  return Unread() == 0 ? 1 : 0;
}

std::int16_t SerialPort::PeekRing() {
  Drain();
  return Unread() == 0 ? -1 : static_cast<std::uint8_t>(rx_[rxHead_]);
}

void SerialPort::CheckCarrier() {
  if (!installed_ || lost_) return;
  CheckCarrierAt(clock_.MonotonicMs());
}

void SerialPort::CheckCarrierAt(std::int64_t now) {
  if (!installed_ || lost_) return;
  if (HangupSignalled()) {
    lost_ = true;
    return;
  }
  // A look at the input first: a line's read also tells whether its peer is there.
  if (carrierDue_ || now - lastCarrierLookMs_ >= kCarrierLookMs) DrainAt(now);
  if (lost_) return;
  if (!carrierDue_ && now - lastCarrierLookMs_ < kCarrierLookMs) return;
  carrierDue_ = false;
  lastCarrierLookMs_ = now;
  if (!device_->Carrier()) lost_ = true;
}

int SerialPort::InputFd() const {
  return installed_ ? device_->InputFd() : -1;
}

int SerialPort::OutputFd() const {
  return installed_ ? device_->OutputFd() : -1;
}

void SerialPort::Drain() {
  if (!installed_ || lost_) return;
  DrainAt(clock_.MonotonicMs());
}

void SerialPort::DrainAt(std::int64_t now) {
  if (!installed_ || lost_) return;
  if (!inputDue_ && now - lastLookMs_ < kQuietLookMs) return;
  if (Unread() == 0) {
    ClearReceived();
  } else if (rxHead_ >= static_cast<std::size_t>(kRingSize)) {
    rx_.erase(0, rxHead_);
    rxHead_ = 0;
  }
  const std::size_t from = rx_.size();
  if (device_->ReadAvailable(rx_) == LineDevice::Status::kHangup) lost_ = true;
  const std::size_t fresh = rx_.size() - from;
  // A look that brought a large batch is followed by another at once: the caller is pouring
  // bytes in, and more are likely waiting.
  inputDue_ = fresh >= kFloodBytes;
  lastLookMs_ = now;
  if (fresh == 0) return;
  if (!filters_.Empty()) {
    encoded_.clear();
    filters_.InputInPlace(rx_, from, encoded_);
    if (!lost_) QueueAt(encoded_, now);
  }
  // A full ring drops its oldest unread bytes, so it never holds more than kRingSize - 1.
  constexpr auto kMostUnread = static_cast<std::size_t>(kRingSize - 1);
  if (Unread() > kMostUnread) rxHead_ = rx_.size() - kMostUnread;
}

void SerialPort::ClearSent() {
  out_.clear();
  outHead_ = 0;
}

void SerialPort::ClearReceived() {
  rx_.clear();
  rxHead_ = 0;
}

}  // namespace tavrin
