// Figures of the real door on a pty, each beside its goal: idle CPU at a prompt, time from
// hang-up to exit, output throughput against cat on a pty, the echo of a caller's keystroke
// against a raw echo on a pty, and the peak memory of a whole session. Throughput and echo are
// ratios of runs interleaved in the same process, so a machine loaded by other work weighs on
// both sides alike. A goal missed is printed as such; it never fails the build.
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/door_process.h"

namespace fs = std::filesystem;
using tavrin::test::DoorProcess;
using tavrin::test::MakeDoorDir;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void Verdict(bool met, const char* goal) {
  std::printf("    goal: %s -- %s\n", goal, met ? "met" : "MISSED");
}

// Nanoseconds the process has run on a CPU so far (the scheduler's own count, not clock ticks).
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long ns = 0;
  in >> ns;
  return static_cast<double>(ns) / 1e9;
}

long PeakRssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

bool ToMainPrompt(DoorProcess& door) {
  if (!door.Start() || !door.WaitFor("Would you like help now?")) return false;
  door.Send("n\r");
  return door.WaitFor("Minutes Left Command: ");
}

void IdleCpu(double wallSeconds) {
  fs::path dir = MakeDoorDir(true, true);
  DoorProcess door(DoorProcess::For(dir));
  if (!ToMainPrompt(door)) return std::puts("idle: door did not reach its prompt"), void();
  door.Drain(500);  // the prompt's own work is done
  const double cpu0 = CpuSeconds(door.Pid());
  const auto t0 = Clock::now();
  door.Drain(static_cast<int>(wallSeconds * 1000));
  const double cpu = CpuSeconds(door.Pid()) - cpu0;
  const double wall = Seconds(Clock::now() - t0);
  const double percent = 100.0 * cpu / wall;
  std::printf("idle CPU at the main prompt: %.5f s CPU over %.2f s wall = %.4f%% of a core\n", cpu,
              wall, percent);
  Verdict(percent <= 0.01, "0.01% of a core or less");
  door.Send("q\r");
  door.Wait();
  fs::remove_all(dir);
}

void HangUpToExit() {
  std::vector<double> times;
  for (int run = 0; run < 3; ++run) {
    fs::path dir = MakeDoorDir(true, true);
    DoorProcess door(DoorProcess::For(dir));
    if (!ToMainPrompt(door)) return std::puts("hang-up: door did not reach its prompt"), void();
    const auto t0 = Clock::now();
    door.HangUp();
    if (door.Wait(5000) == 0) times.push_back(Seconds(Clock::now() - t0));
    fs::remove_all(dir);
  }
  const double t = Median(times);
  std::printf("hang-up to exit: %.3f s, median of %zu (the one-second goodbye pause included)\n",
              t, times.size());
  Verdict(times.size() == 3 && t <= 1.2, "1.2 s or less");
}

// A pty whose slave is raw, as the caller's line is once the door has set it.
bool RawPty(int& master, int& slave) {
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
  termios tio{};
  tcgetattr(slave, &tio);
  cfmakeraw(&tio);
  tcsetattr(slave, TCSANOW, &tio);
  return true;
}

// Seconds `cat` takes to put a file through a raw pty whose master is read as fast as it can.
double CatSeconds(const fs::path& file, size_t& bytes) {
  int master = -1, slave = -1;
  if (!RawPty(master, slave)) return -1;
  const auto t0 = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(slave, 1);
    close(master);
    execlp("cat", "cat", file.c_str(), nullptr);
    _exit(127);
  }
  close(slave);
  bytes = 0;
  char buf[65536];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once cat has closed the slave
    bytes += static_cast<size_t>(n);
  }
  const double t = Seconds(Clock::now() - t0);
  waitpid(pid, nullptr, 0);
  close(master);
  return t;
}

// The door showing a 2 MB help file that never pauses, against cat of the same file: runs of
// the two taken in turn, the ratio of their medians.
void Throughput() {
  constexpr int kRuns = 11;
  fs::path dir = MakeDoorDir(true, false);
  std::string body = "{";
  while (body.size() < 2'000'000) body += "The quick brown fox jumps over the lazy BBS door.\r\n";
  std::ofstream(dir / "tavrin.hlp", std::ios::binary) << body;

  DoorProcess door(DoorProcess::For(dir));
  if (!ToMainPrompt(door)) return std::puts("throughput: door did not reach its prompt"), void();
  std::vector<double> doorTimes;
  std::vector<double> catTimes;
  size_t doorBytes = 0;
  size_t catBytes = 0;
  for (int run = 0; run < kRuns; ++run) {
    const size_t from = door.caller.size();
    const auto t0 = Clock::now();
    door.Send("h\r");
    if (!door.WaitFor("Press [Any Key] To Continue ", 60000, from)) break;
    doorTimes.push_back(Seconds(Clock::now() - t0));
    doorBytes = door.caller.size() - from;
    door.Send("\r");
    door.WaitFor("Minutes Left Command: ", 5000, door.caller.size() - 1);
    catTimes.push_back(CatSeconds(dir / "tavrin.hlp", catBytes));
  }
  door.Send("q\r");
  door.Wait();
  if (doorTimes.empty()) return std::puts("throughput: the help file did not finish"), void();
  const double td = Median(doorTimes), tc = Median(catTimes);
  const double rd = static_cast<double>(doorBytes) / td, rc = static_cast<double>(catBytes) / tc;
  std::printf("door output: %zu bytes in %.4f s = %.1f MB/s (median of %zu)\n", doorBytes, td,
              rd / 1e6, doorTimes.size());
  std::printf("cat output:  %zu bytes in %.4f s = %.1f MB/s (median of %zu)\n", catBytes, tc,
              rc / 1e6, catTimes.size());
  std::printf("door throughput / cat throughput = %.2f\n", rd / rc);
  Verdict(rd / rc >= 0.95, "at least 0.95");
  fs::remove_all(dir);
}

// Seconds from writing one byte on fd until `echo` has been read back from it in full.
double RoundTrip(int fd, std::string_view key, std::string_view echo) {
  const auto t0 = Clock::now();
  if (write(fd, key.data(), key.size()) != static_cast<ssize_t>(key.size())) return -1;
  std::string got;
  while (got.find(echo) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) return -1;
    char buf[256];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return -1;
    got.append(buf, static_cast<size_t>(n));
  }
  return Seconds(Clock::now() - t0);
}

// A caller's keystroke at the main prompt (a letter, then Backspace, in turn) against `cat`
// echoing on a raw pty, samples taken in turn, the ratio of the medians.
void EchoLatency() {
  constexpr int kSamples = 200;
  fs::path dir = MakeDoorDir(true, false);
  DoorProcess door(DoorProcess::For(dir));
  if (!ToMainPrompt(door)) return std::puts("echo: door did not reach its prompt"), void();
  door.Drain(200);
  int master = -1, slave = -1;
  if (!RawPty(master, slave)) return std::puts("echo: no pty"), void();
  const pid_t cat = fork();
  if (cat == 0) {
    dup2(slave, 0);
    dup2(slave, 1);
    close(master);
    execlp("cat", "cat", nullptr);
    _exit(127);
  }
  std::vector<double> doorTimes;
  std::vector<double> rawTimes;
  for (int i = 0; i < kSamples; ++i) {
    const bool letter = i % 2 == 0;
    const double d = RoundTrip(door.CallerFd(), letter ? "x" : "\b", letter ? "X" : "\b \b");
    const double r = RoundTrip(master, "x", "x");
    if (d > 0) doorTimes.push_back(d);
    if (r > 0) rawTimes.push_back(r);
  }
  kill(cat, SIGTERM);
  waitpid(cat, nullptr, 0);
  close(master);
  close(slave);
  door.Send("q\r");
  door.Wait();
  const double td = Median(doorTimes), tr = Median(rawTimes);
  std::printf("keystroke echo: door %.1f us, raw echo (cat) %.1f us, medians of %zu and %zu\n",
              td * 1e6, tr * 1e6, doorTimes.size(), rawTimes.size());
  std::printf("door echo / raw echo = %.2f\n", td / tr);
  Verdict(doorTimes.size() == kSamples && td / tr <= 1.15, "1.15 or less");
  fs::remove_all(dir);
}

void PeakMemory() {
  fs::path dir = MakeDoorDir(true, true);
  DoorProcess door(DoorProcess::For(dir));
  if (!ToMainPrompt(door)) return std::puts("memory: door did not reach its prompt"), void();
  // A whole session: list every entry, search, view one, then quit.
  door.Send("v\r");
  door.WaitFor("Total Records Found", 5000);
  door.Send("\r\r");
  door.WaitFor("Minutes Left Command: ", 5000, door.caller.size() - 1);
  const long rss = PeakRssKb(door.Pid());
  door.Send("q\r");
  door.Wait();
  std::printf("peak RSS of a session: %ld kB (%.2f MB)\n", rss, static_cast<double>(rss) / 1024);
  Verdict(rss > 0 && rss < 3584, "under 3.5 MB");
  fs::remove_all(dir);
}

}  // namespace

// With arguments, only the figures named: idle, hangup, throughput, echo, memory.
int main(int argc, char** argv) {
  const auto wanted = [&](std::string_view name) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
      if (name == argv[i]) return true;
    return false;
  };
  if (wanted("idle")) IdleCpu(10.0);
  if (wanted("hangup")) HangUpToExit();
  if (wanted("throughput")) Throughput();
  if (wanted("echo")) EchoLatency();
  if (wanted("memory")) PeakMemory();
  return 0;
}
