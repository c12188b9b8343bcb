#pragma once

#include <algorithm>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drivers/clock.h"
#include "drivers/keyboard.h"
#include "drivers/line_device.h"
#include "drivers/local_console.h"
#include "drivers/program_runner.h"

namespace tavrin::test {

// A clock whose time moves only when the door waits (or the test advances it).
// Its wall clock is UTC-based local time starting at startEpoch.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::time_t startEpoch = 1'700'000'000) : startEpoch_(startEpoch) {}
  std::int64_t MonotonicMs() override { return ms; }
  LocalTime Now() override {
    std::time_t t = startEpoch_ + static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  }
  // A wait that includes room to write moves at most kOutputStepMs, as room may come any
  // moment (onWait is where a test's slow reader makes it).
  void Wait(std::span<const int>, int writable, int maxMs) override {
    ++waits;
    int step = maxMs > 0 ? maxMs : 0;
    if (writable >= 0) {
      ++outputWaits;
      step = std::min(step, kOutputStepMs);
    }
    ms += step;
    if (onWait) onWait();
  }
  static constexpr int kOutputStepMs = 10;
  void Advance(std::int64_t deltaMs) { ms += deltaMs; }
  void AdvanceSeconds(std::int64_t s) { ms += s * 1000; }

  std::int64_t ms = 0;
  long waits = 0;
  long outputWaits = 0;  // waits that included room to write on a line
  // Runs after every wait: a test's script of events over time.
  std::function<void()> onWait;

 private:
  std::time_t startEpoch_;
};

// The sysop's keyboard with keys queued by the test.
class FakeKeyboard final : public Keyboard {
 public:
  KeyWord Peek() override { return keys.empty() ? 0 : keys.front(); }
  KeyWord Take() override {
    if (keys.empty()) return 0;
    KeyWord k = keys.front();
    keys.pop_front();
    return k;
  }
  int InputFd() const override { return -1; }
  int MsUntilPendingKey() override { return -1; }
  // Queues the characters of text as local keys.
  void Type(std::string_view text) {
    for (unsigned char c : text) keys.push_back(static_cast<KeyWord>(c));
  }
  void Press(std::uint8_t scan) { keys.push_back(MakeKeyWord(scan, 0)); }
  std::deque<KeyWord> keys;
};

// A caller's line under the test's control: bytes the caller sends, bytes it received, carrier.
class FakeLine final : public LineDevice {
 public:
  bool IsTerminal() const override { return terminal; }
  bool Configure(long speed, int dataBits, bool evenParity) override {
    configured.push_back({speed, dataBits, evenParity});
    return acceptConfigure;
  }
  Status ReadAvailable(std::string& out) override {
    out += incoming;
    incoming.clear();
    return carrier ? Status::kOk : Status::kHangup;
  }
  // Takes at most room bytes (when room is not unlimited), like a line whose reader is slow.
  Status WriteSome(std::string_view bytes, std::size_t& written) override {
    if (!carrier) return Status::kHangup;
    const std::size_t n = std::min(bytes.size(), room);
    sent.append(bytes.substr(0, n));
    written += n;
    if (room != kUnlimited) room -= n;
    if (n > 0 && onWrite) onWrite();
    return Status::kOk;
  }
  bool Carrier() override { return carrier; }
  int InputFd() const override { return -1; }
  // A descriptor that is never ready, so a wait for room is a plain sleep on the fake clock.
  int OutputFd() const override { return outputFd; }
  void DiscardOutput() override { ++discards; }

  static constexpr std::size_t kUnlimited = static_cast<std::size_t>(-1);

  struct Setting {
    long speed;
    int dataBits;
    bool evenParity;
  };
  std::string incoming;  // what the caller has typed and the door has not drained yet
  std::string sent;      // everything the door sent to the caller
  bool carrier = true;
  bool terminal = true;
  bool acceptConfigure = true;
  bool closed = false;            // the port has let go of the line
  std::size_t room = kUnlimited;  // bytes the line takes before it is full
  int outputFd = 1000;
  int discards = 0;
  std::vector<Setting> configured;
  std::function<void()> onWrite;
};

// Hands out a FakeLine (kept by the test through line) for any port, or none. The opener owns
// the lines and gives the port a handle, so a test can still read what was sent after the door
// removed the port; closed tells that the port let go of it.
class FakeLineOpener final : public LineOpener {
 public:
  std::unique_ptr<LineDevice> Open(int portIndex) override {
    opened.push_back(portIndex);
    return NewLine();
  }
  std::unique_ptr<LineDevice> OpenHanded(const HandedLine& handedLine) override {
    handed.push_back(handedLine);
    return NewLine();
  }
  bool available = true;
  bool acceptConfigure = true;  // given to every line opened from now on
  FakeLine* line = nullptr;
  std::vector<int> opened;
  std::vector<HandedLine> handed;
  std::vector<std::unique_ptr<FakeLine>> lines;

 private:
  std::unique_ptr<LineDevice> NewLine() {
    if (!available) return nullptr;
    lines.push_back(std::make_unique<FakeLine>());
    line = lines.back().get();
    line->acceptConfigure = acceptConfigure;
    return std::make_unique<Handle>(*line);
  }

  class Handle final : public LineDevice {
   public:
    explicit Handle(FakeLine& l) : l_(l) {}
    ~Handle() override { l_.closed = true; }
    bool IsTerminal() const override { return l_.IsTerminal(); }
    bool Configure(long speed, int dataBits, bool evenParity) override {
      return l_.Configure(speed, dataBits, evenParity);
    }
    Status ReadAvailable(std::string& out) override { return l_.ReadAvailable(out); }
    Status WriteSome(std::string_view bytes, std::size_t& written) override {
      return l_.WriteSome(bytes, written);
    }
    bool Carrier() override { return l_.Carrier(); }
    int InputFd() const override { return l_.InputFd(); }
    int OutputFd() const override { return l_.OutputFd(); }
    void DiscardOutput() override { l_.DiscardOutput(); }

   private:
    FakeLine& l_;
  };
};

// Records the programs the door runs.
class FakeRunner final : public ProgramRunner {
 public:
  int Run(const std::vector<std::string>& argv, Mode mode, const StopCheck& stop,
          const std::string& workingDir) override {
    runs.push_back({argv, mode, static_cast<bool>(stop), workingDir});
    stopCheck = stop;
    const int result = onRun ? onRun(argv, mode) : status;
    stopCheck = nullptr;
    return result;
  }
  bool Exists(const std::string& program) override {
    for (const auto& p : installed)
      if (p == program) return true;
    return false;
  }
  struct RunRecord {
    std::vector<std::string> argv;
    Mode mode;
    bool stoppable;  // a stop check came with the run
    std::string workingDir;
  };
  // The stop check of the run in progress, for onRun to ask.
  StopCheck stopCheck;
  std::vector<RunRecord> runs;
  std::vector<std::string> installed;
  int status = 0;
  std::function<int(const std::vector<std::string>&, Mode)> onRun;
};

// A screen view that only counts what happened to it.
class FakeView final : public ScreenView {
 public:
  void Render(const ScreenGrid& grid) override {
    ++renders;
    if (onRender) onRender(grid);
  }
  void Suspend() override { ++suspends; }
  void Resume() override { ++resumes; }
  bool IsTerminal() const override { return isTerminal; }
  void Idle(const ScreenGrid&) override { ++idles; }
  void NoteForExit(std::string_view text) override { exitNote.append(text); }
  bool isTerminal = false;
  int idles = 0;
  std::string exitNote;
  // Runs at every render: a test's look at the local screen as the sysop sees it.
  std::function<void(const ScreenGrid&)> onRender;
  int renders = 0;
  int suspends = 0;
  int resumes = 0;
};

}  // namespace tavrin::test
