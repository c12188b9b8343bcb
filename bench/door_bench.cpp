// Figures of the real door on a pty: idle CPU at a prompt, time from hang-up to exit, output
// throughput against cat on a pty, and the peak memory of a whole session.
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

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

// Reads the master of a pty until `until` arrives or the slave side closes.
double ReadAll(int fd, const std::string& until, size_t& bytes) {
  const auto t0 = Clock::now();
  std::string tail;
  char buf[65536];
  bytes = 0;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    bytes += static_cast<size_t>(n);
    tail.append(buf, static_cast<size_t>(n));
    if (!until.empty() && tail.find(until) != std::string::npos) break;
    if (tail.size() > 4096) tail.erase(0, tail.size() - 4096);
  }
  return Seconds(Clock::now() - t0);
}

void Throughput() {
  fs::path dir = MakeDoorDir(true, false);
  // A help file of about 2 MB that never pauses (first byte "{").
  std::string body = "{";
  while (body.size() < 2'000'000) body += "The quick brown fox jumps over the lazy BBS door.\r\n";
  std::ofstream(dir / "tavrin.hlp", std::ios::binary) << body;
  std::ofstream(dir / "tavrin.hlpG", std::ios::binary) << body;

  DoorProcess door(DoorProcess::For(dir));
  if (!ToMainPrompt(door)) return std::puts("throughput: door did not reach its prompt"), void();
  door.Send("h\r");
  // The door's own echo of "H" comes first; the file follows.
  size_t doorBytes = 0;
  int fd = -1;
  {
    // DoorProcess keeps its caller descriptor; read it through WaitFor's buffer instead.
    const auto t0 = Clock::now();
    door.WaitFor("Press [Any Key] To Continue ", 60000);
    doorBytes = door.caller.size();
    const double t = Seconds(Clock::now() - t0);
    door.Send("\rq\r");
    door.Wait();
    std::printf("door output: %zu bytes in %.3f s = %.1f MB/s\n", doorBytes, t,
                static_cast<double>(doorBytes) / t / 1e6);

    int master = -1, slave = -1;
    openpty(&master, &slave, nullptr, nullptr, nullptr);
    termios tio{};
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(slave, 1);
      close(master);
      execlp("cat", "cat", (dir / "tavrin.hlp").c_str(), nullptr);
      _exit(127);
    }
    close(slave);
    size_t catBytes = 0;
    const double tc = ReadAll(master, "", catBytes);
    waitpid(pid, nullptr, 0);
    close(master);
    std::printf("cat output:  %zu bytes in %.3f s = %.1f MB/s\n", catBytes, tc,
                static_cast<double>(catBytes) / tc / 1e6);
    std::printf("door throughput / cat throughput = %.2f\n",
                (static_cast<double>(doorBytes) / t) / (static_cast<double>(catBytes) / tc));
  }
  (void)fd;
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
