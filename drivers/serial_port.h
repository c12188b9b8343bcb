#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "drivers/line_device.h"

namespace tavrin {

// The caller's serial line with the operations of a UART driver: a 1200-byte receive ring,
// paced sending and a carrier check before every send and receive. Bytes are drained from the
// device into the ring whenever the door looks at input.
class SerialPort {
 public:
  static constexpr int kRingSize = 1200;   // holds at most 1199 unread bytes
  static constexpr int kStallMs = 60'000;  // a line that accepts nothing this long has lost carrier
  // Sent text is gathered and handed to the kernel in large writes: when this much is waiting,
  // and whenever the door is about to wait (Flush), so the caller never waits on a buffer.
  static constexpr std::size_t kSendBufferBytes = 16 * 1024;

  explicit SerialPort(LineOpener& opener);
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Called when a send or receive finds the carrier gone; expected not to return.
  void SetCarrierLostHandler(std::function<void()> handler);

  // 0 success, 1 failure (bad port number or IRQ, or no device answers).
  [[nodiscard]] std::int16_t ComInstall(std::int16_t port, std::uint16_t speed, std::int16_t irq,
                                        std::int16_t base);
  // 0 success, 1 no device, 2 bad argument (port above 4, parity above 1, bits above 8, speed).
  [[nodiscard]] std::int16_t ComSetLine(std::int16_t parity, std::int16_t dataBits);
  void ComRemove();
  void ComSendChar(std::uint8_t byte);
  // An empty text checks the carrier at once.
  void ComSendText(std::string_view text);
  // Hands everything buffered to the device after a carrier check.
  void Flush();
  // The next received byte, or -1 when none (or not installed).
  std::int16_t ComReceive();
  // 1 when nothing is waiting in the ring.
  std::int16_t ComRxEmpty();
  // The byte at the ring's tail without taking it, or -1 when empty.
  std::int16_t PeekRing();
  void CheckCarrier();
  // True when CheckCarrier would find the carrier gone; calls no handler. Received bytes are
  // taken into the ring on the way.
  bool CarrierGone();

  bool Installed() const { return installed_; }
  // Descriptor to poll for received bytes, or -1.
  int InputFd() const;

  // Values the last ComSetLine chose, kept for inspection: the divisor and the line control byte.
  std::uint16_t Divisor() const { return divisor_; }
  std::uint8_t LineControl() const { return lineControl_; }

 private:
  void Drain();
  void PushReceived(std::uint8_t byte);

  LineOpener& opener_;
  std::unique_ptr<LineDevice> device_;
  std::function<void()> carrierLost_;
  bool installed_ = false;
  bool hangupSeen_ = false;
  std::int16_t port_ = 0;
  std::uint16_t speed_ = 0;
  std::uint16_t divisor_ = 0;
  std::uint8_t lineControl_ = 0;
  std::string out_;
  std::uint8_t ring_[kRingSize] = {};
  int head_ = 0;
  int tail_ = 0;
};

}  // namespace tavrin
