#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "drivers/clock.h"
#include "drivers/line_device.h"
#include "drivers/line_filter.h"

namespace tavrin {

// The caller's serial line with the operations of a UART driver: a bounded receive ring,
// buffered sending and a carrier check before every send and receive. Bytes are drained from
// the device into the ring whenever the door looks at input.
//
// A line may carry a chain of filters (telnet on a raw socket, UTF-8 for the caller's terminal)
// between the device and the ring: received bytes pass them before the ring, sent text before
// the send buffer, which so holds the bytes as the device must write them. A received byte is
// written once in the drivers: the device's read puts it in the ring, the filters decode it
// where it stands, and it is copied out only when the door takes it.
//
// The port never ends the door itself: what it finds (a hang-up, carrier down, SIGHUP, a line
// that took nothing for kStallMs) is recorded as Lost() and the call returns; the door looks
// after every send and receive and decides. All waiting and all time go through the clock.
class SerialPort {
 public:
  // The ring bounds what a caller can type ahead of the door: it holds at most 1023 unread
  // bytes, room for every answer of the add form typed at once (some 280 keys: the fields, three
  // description lines and the Enters) even when each comes as three bytes of UTF-8. On a
  // flood past that the newest bytes are kept.
  static constexpr int kRingSize = 1024;
  static constexpr std::int64_t kStallMs = 60'000;  // a line that takes nothing this long is lost
  // Sent text is gathered and handed to the line in large writes; the door flushes when this
  // much is waiting (BufferFull) and whenever it is about to wait.
  static constexpr std::size_t kSendBufferBytes = 16 * 1024;
  // The line is read again no sooner than this, unless the door has slept since (or the last
  // read brought kFloodBytes or more): the file display's look for Ctrl-K between every two
  // lines then costs no system call.
  static constexpr std::int64_t kQuietLookMs = 5;
  static constexpr std::size_t kFloodBytes = 4096;
  // The carrier (modem lines, or the peer's presence) is read at most this often.
  static constexpr std::int64_t kCarrierLookMs = 10;

  SerialPort(LineOpener& opener, Clock& clock);
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // 0 success, 1 failure (bad port number or IRQ, or no device answers). The speed is the
  // drop file's, in bits per second.
  [[nodiscard]] std::int16_t ComInstall(std::int16_t port, std::int32_t speed, std::int16_t irq,
                                        std::int16_t base);
  // The same for a line the host handed over (its standard streams, an inherited socket or
  // serial descriptor): 0 success, 1 when it cannot carry a caller.
  [[nodiscard]] std::int16_t InstallHanded(const HandedLine& line, std::int32_t speed);
  // 0 success, 1 no device (or the device refuses the settings, such as a serial line that
  // cannot run at the speed), 2 bad argument (port above 4, parity above 1, bits outside 5 to
  // 8, a negative speed). Lines without a speed (a pty, a socket, pipes) take any speed.
  [[nodiscard]] std::int16_t ComSetLine(std::int16_t parity, std::int16_t dataBits);
  // Adds a filter on the door's side of those added before (so telnet goes first, and a
  // character-set stage after it); its opening is queued to be sent. Filters belong to the
  // installed line and go with it.
  void AddFilter(std::unique_ptr<LineFilter> filter);
  // Hands over what the line takes at once of the buffered bytes, drops the rest and closes.
  void ComRemove();
  void ComSendChar(std::uint8_t byte);
  // Checks the carrier, then queues the text; never waits. Nothing is queued on a lost line.
  void ComSendText(std::string_view text);
  // Hands buffered bytes to the line, waiting for room while it takes them, until the buffer
  // is empty, the line is lost, untilMs (on the clock's monotonic scale) has passed, or SIGTERM
  // is recorded while the line is full. What is not written stays buffered. With keep, the
  // wait ends as soon as no more than keep bytes are buffered: a writer that goes on producing
  // then keeps the line busy while it does.
  void Flush(std::int64_t untilMs, std::size_t keep = 0);
  // Drops the buffered bytes and what the device still holds for the caller.
  void DiscardOutput();
  std::size_t Queued() const { return out_.size() - outHead_; }
  bool BufferFull() const { return Queued() >= kSendBufferBytes; }
  // True while bytes wait that the line refused at the last try: the caller reads slower than
  // the door writes.
  bool Backlogged() const { return Queued() > 0 && lineFull_; }

  // The next received byte, or -1 when none (or not installed, or the line is lost).
  std::int16_t ComReceive();
  // Appends up to max of the received bytes to out, oldest first, and returns how many: what
  // ComReceive would give one at a time, taken in one look at the line.
  std::size_t ComReceiveSome(std::string& out, std::size_t max);
  // The same bytes taken where they stand in the ring: the view is good until the next call on
  // the port, so a reader that copies them at once (the key decoder) needs no buffer between.
  std::string_view ComReceiveView(std::size_t max);
  // 1 when nothing is waiting in the ring.
  std::int16_t ComRxEmpty();
  // The byte at the ring's tail without taking it, or -1 when empty.
  std::int16_t PeekRing();
  // Looks at the carrier (and at SIGHUP); a loss is recorded in Lost().
  void CheckCarrier();
  // Sticky once the line is gone: a hang-up, carrier down, SIGHUP, or a stall.
  bool Lost() const { return lost_; }
  // The door has slept since it last looked: the next look reads the line whatever the time.
  void LookAgain() { inputDue_ = carrierDue_ = true; }

  bool Installed() const { return installed_; }
  // Descriptors to poll for received bytes and for room to write, or -1.
  int InputFd() const;
  int OutputFd() const;

  // Values the last ComSetLine chose, kept for inspection: the divisor and the line control byte.
  // The divisor is the UART's for its clock of 115200 bits per second: 0 for a speed the clock
  // cannot divide down to.
  std::uint16_t Divisor() const { return divisor_; }
  std::uint8_t LineControl() const { return lineControl_; }

 private:
  // Opens the line at port_ and speed_ through open, which gives the device or null.
  template <class OpenLine>
  std::int16_t Install(OpenLine open);
  void Drain();
  // Drain and CheckCarrier for a caller that has read the clock already: one read serves a
  // whole receive or send.
  void DrainAt(std::int64_t nowMs);
  void CheckCarrierAt(std::int64_t nowMs);
  // Appends bytes for the line to the send buffer (starting the stall clock when it was empty).
  void Queue(std::string_view bytes);
  void QueueAt(std::string_view bytes, std::int64_t nowMs);
  std::size_t Unread() const { return rx_.size() - rxHead_; }
  void ClearReceived();
  void ClearSent();
  // Writes what the line takes now; false once the line is lost.
  bool WriteNow();

  LineOpener& opener_;
  Clock& clock_;
  std::unique_ptr<LineDevice> device_;
  bool installed_ = false;
  bool lost_ = false;
  std::int16_t port_ = 0;
  std::int32_t speed_ = 0;
  std::uint16_t divisor_ = 0;
  std::uint8_t lineControl_ = 0;
  // The send buffer: the bytes not yet written are out_[outHead_, out_.size()). What the line
  // took is only moved out when it has grown to a buffer's size, or dropped when all went.
  std::string out_;
  std::size_t outHead_ = 0;
  bool lineFull_ = false;
  // When the line last took a byte, or when bytes began to wait for it.
  std::int64_t lastProgressMs_ = 0;
  bool inputDue_ = true;
  bool carrierDue_ = true;
  std::int64_t lastLookMs_ = 0;
  std::int64_t lastCarrierLookMs_ = 0;
  std::string encoded_;  // sent text after the filters
  LineFilters filters_;
  // The ring: the unread bytes are rx_[rxHead_, rx_.size()), never more than kRingSize - 1.
  // The device appends to it and the filters decode in place there; the bytes taken are only
  // moved out when the front has grown to a ring's size, or dropped when all are taken.
  std::string rx_;
  std::size_t rxHead_ = 0;
};

}  // namespace tavrin
