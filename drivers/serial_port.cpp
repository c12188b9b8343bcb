#include "drivers/serial_port.h"

#include <array>
#include <utility>

#include "drivers/signals.h"

namespace tavrin {

namespace {

constexpr std::int16_t kOk = 0;
constexpr std::int16_t kNoDevice = 1;
constexpr std::int16_t kBadArgument = 2;

constexpr std::uint32_t kBaseClock = 115200;  // the UART's divisor clock in bits per second
constexpr std::array<std::uint16_t, 7> kSpeeds = {300, 1200, 2400, 4800, 9600, 19200, 38400};
constexpr std::uint8_t kEvenParityBits = 0x18;  // parity enable + even parity in line control

}  // namespace

SerialPort::SerialPort(LineOpener& opener) : opener_(opener) {}

SerialPort::~SerialPort() {
  // Every ending of the door removes the port itself after its last words went out; what a
  // destroyed port still holds belongs to no one any more.
  out_.clear();
  ComRemove();
}

void SerialPort::SetCarrierLostHandler(std::function<void()> handler) {
  carrierLost_ = std::move(handler);
}

// The base address picks a UART's registers; a Linux device is named by the opener instead.
std::int16_t SerialPort::ComInstall(std::int16_t port, std::uint16_t speed, std::int16_t irq,
                                    [[maybe_unused]] std::int16_t base) {
  ComRemove();
  port_ = port;
  speed_ = speed;
  head_ = tail_ = 0;
  if (port < 0 || port > 3) return kNoDevice;
  // Ports 2 and 3 take their IRQ from the caller; on Linux it only has to be a valid one.
  if (port >= 2 && (irq < 2 || irq > 7)) return kNoDevice;
  std::unique_ptr<LineDevice> device = opener_.Open(port);
  if (!device) return kNoDevice;
  device_ = std::move(device);
  hangupSeen_ = false;
  installed_ = true;
  return kOk;
}

std::int16_t SerialPort::ComSetLine(std::int16_t parity, std::int16_t dataBits) {
  // Fewer than 5 data bits would give a negative line-control value, so they are refused too.
  if (port_ > 4 || parity > 1 || dataBits > 8 || dataBits < 5) return kBadArgument;
  if (!installed_) return kNoDevice;
  bool known = false;
  for (std::uint16_t s : kSpeeds) known = known || s == speed_;
  if (!known) return kBadArgument;
  const bool evenParity = parity == 1;
  divisor_ = static_cast<std::uint16_t>(kBaseClock / speed_);
  lineControl_ = static_cast<std::uint8_t>((dataBits - 5) + (evenParity ? kEvenParityBits : 0));
  if (!device_->Configure(speed_, dataBits, evenParity)) return kNoDevice;
  return kOk;
}

void SerialPort::ComRemove() {
  if (!installed_) return;
  // What is still buffered goes out before the line closes; a dead line just drops it.
  if (!hangupSeen_ && !out_.empty()) (void)device_->WriteAll(out_, kStallMs);
  out_.clear();
  device_.reset();
  installed_ = false;
  head_ = tail_ = 0;  // nothing received is offered once the line is closed
}

void SerialPort::ComSendChar(std::uint8_t byte) {
  const char c = static_cast<char>(byte);
  ComSendText(std::string_view(&c, 1));
}

void SerialPort::ComSendText(std::string_view text) {
  if (!installed_) return;
  CheckCarrier();
  if (!installed_) return;  // a handler that returned may have removed the driver
  out_.append(text);
  if (out_.size() >= kSendBufferBytes || text.empty()) Flush();
}

void SerialPort::Flush() {
  if (!installed_ || out_.empty()) return;
  const std::string bytes = std::move(out_);
  out_.clear();
  if (device_->WriteAll(bytes, kStallMs) == LineDevice::Status::kHangup) {
    hangupSeen_ = true;
    if (carrierLost_) carrierLost_();
  }
}

std::int16_t SerialPort::ComReceive() {
  if (!installed_) return -1;
  CheckCarrier();
  Drain();
  if (head_ == tail_) return -1;
  const std::uint8_t byte = ring_[tail_];
  tail_ = (tail_ + 1) % kRingSize;
  return byte;
}

std::int16_t SerialPort::ComRxEmpty() {
  Drain();
  return head_ == tail_ ? 1 : 0;
}

std::int16_t SerialPort::PeekRing() {
  Drain();
  return head_ == tail_ ? -1 : ring_[tail_];
}

void SerialPort::CheckCarrier() {
  if (!installed_) return;
  if (hangupSeen_ || !device_->Carrier() || HangupSignalled()) {
    hangupSeen_ = true;
    if (carrierLost_) carrierLost_();
  }
}

bool SerialPort::CarrierGone() {
  if (!installed_) return false;
  Drain();
  if (hangupSeen_ || !device_->Carrier() || HangupSignalled()) hangupSeen_ = true;
  return hangupSeen_;
}

int SerialPort::InputFd() const {
  return installed_ ? device_->InputFd() : -1;
}

void SerialPort::Drain() {
  if (!installed_) return;
  std::string received;
  if (device_->ReadAvailable(received) == LineDevice::Status::kHangup) hangupSeen_ = true;
  for (char c : received) PushReceived(static_cast<std::uint8_t>(c));
}

void SerialPort::PushReceived(std::uint8_t byte) {
  ring_[head_] = byte;
  head_ = (head_ + 1) % kRingSize;
  // A full ring drops its oldest unread byte, so it never holds more than kRingSize - 1.
  if (head_ == tail_) tail_ = (tail_ + 1) % kRingSize;
}

}  // namespace tavrin
