// Figures of the real door on a pty: idle CPU at a prompt, time from hang-up to exit, output
// throughput against cat on a pty, and the peak memory of a whole session.
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/door_process.h"

namespace fs = std::filesystem;
using tavrin::test::DoorProcess;
using tavrin::test::MakeDoorDir;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// CPU seconds (user + system) the process has used so far.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string field;
  unsigned long utime = 0, stime = 0;
  for (int i = 1; in >> field; ++i) {
    if (i == 14) utime = std::stoul(field);
    if (i == 15) {
      stime = std::stoul(field);
      break;
    }
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long PeakRssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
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
  const double cpu0 = CpuSeconds(door.Pid());
  const auto t0 = Clock::now();
  door.Drain(static_cast<int>(wallSeconds * 1000));
  const double cpu = CpuSeconds(door.Pid()) - cpu0;
  const double wall = Seconds(Clock::now() - t0);
  std::printf("idle CPU at the main prompt: %.4f s CPU over %.2f s wall = %.3f%% of a core\n", cpu,
              wall, 100.0 * cpu / wall);
  door.Send("q\r");
  door.Wait();
  fs::remove_all(dir);
}

void HangUpToExit() {
  fs::path dir = MakeDoorDir(true, true);
  DoorProcess door(DoorProcess::For(dir));
  if (!ToMainPrompt(door)) return std::puts("hang-up: door did not reach its prompt"), void();
  const auto t0 = Clock::now();
  door.HangUp();
  const int code = door.Wait(5000);
  std::printf("hang-up to exit: %.3f s (exit code %d; includes the one-second goodbye pause)\n",
              Seconds(Clock::now() - t0), code);
  fs::remove_all(dir);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Seconds `cat` takes to put a file through a raw pty whose master is read as fast as it can.
double CatSeconds(const fs::path& file, size_t& bytes) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return -1;
  termios tio{};
  tcgetattr(slave, &tio);
  cfmakeraw(&tio);
  tcsetattr(slave, TCSANOW, &tio);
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

// The door showing a 2 MB help file that never pauses, against cat of the same file, each
// the median of five runs.
void Throughput() {
  fs::path dir = MakeDoorDir(true, false);
  std::string body = "{";
  while (body.size() < 2'000'000) body += "The quick brown fox jumps over the lazy BBS door.\r\n";
  std::ofstream(dir / "tavrin.hlp", std::ios::binary) << body;

  DoorProcess door(DoorProcess::For(dir));
  if (!ToMainPrompt(door)) return std::puts("throughput: door did not reach its prompt"), void();
  std::vector<double> doorTimes;
  size_t doorBytes = 0;
  for (int run = 0; run < 5; ++run) {
    const size_t from = door.caller.size();
    const auto t0 = Clock::now();
    door.Send("h\r");
    if (!door.WaitFor("Press [Any Key] To Continue ", 60000, from)) break;
    doorTimes.push_back(Seconds(Clock::now() - t0));
    doorBytes = door.caller.size() - from;
    door.Send("\r");
    door.WaitFor("Minutes Left Command: ", 5000, door.caller.size() - 1);
  }
  door.Send("q\r");
  door.Wait();
  std::vector<double> catTimes;
  size_t catBytes = 0;
  for (int run = 0; run < 5; ++run) catTimes.push_back(CatSeconds(dir / "tavrin.hlp", catBytes));
  if (doorTimes.empty()) return std::puts("throughput: the help file did not finish"), void();
  const double td = Median(doorTimes), tc = Median(catTimes);
  const double rd = static_cast<double>(doorBytes) / td, rc = static_cast<double>(catBytes) / tc;
  std::printf("door output: %zu bytes in %.3f s = %.1f MB/s (median of %zu)\n", doorBytes, td,
              rd / 1e6, doorTimes.size());
  std::printf("cat output:  %zu bytes in %.3f s = %.1f MB/s (median of 5)\n", catBytes, tc,
              rc / 1e6);
  std::printf("door throughput / cat throughput = %.2f\n", rd / rc);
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
  fs::remove_all(dir);
}

}  // namespace

int main() {
  IdleCpu(10.0);
  HangUpToExit();
  Throughput();
  PeakMemory();
  return 0;
}
