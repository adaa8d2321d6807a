#include "Child.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace {

[[noreturn]] void Fault(const std::string& what)
{
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

void Check(int rc, const char* what)
{
  if (rc != 0) {
    errno = rc;
    Fault(what);
  }
}

// A pseudo-terminal in raw mode, so that what the child writes arrives
// unchanged ("\n" stays "\n"): the master's end and the slave's.
void OpenTerminal(int ends[2])
{
  ends[0] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (ends[0] < 0 || grantpt(ends[0]) != 0 || unlockpt(ends[0]) != 0) Fault("pseudo-terminal");
  ends[1] = open(ptsname(ends[0]), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (ends[1] < 0) Fault("pseudo-terminal");
  termios mode{};
  if (tcgetattr(ends[1], &mode) != 0) Fault("tcgetattr");
  cfmakeraw(&mode);
  if (tcsetattr(ends[1], TCSANOW, &mode) != 0) Fault("tcsetattr");
}

}  // namespace

Child::Child(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& folder,
             Stderr to)
{
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0) Fault("pipe");
  if (to == Stderr::Terminal) OpenTerminal(err);
  else if (pipe2(err, O_CLOEXEC) != 0) Fault("pipe");

  posix_spawn_file_actions_t actions;
  Check(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
  Check(posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0), "addopen");
  Check(posix_spawn_file_actions_adddup2(&actions, out[1], 1), "adddup2");
  Check(posix_spawn_file_actions_adddup2(&actions, err[1], 2), "adddup2");
  Check(posix_spawn_file_actions_addchdir_np(&actions, folder.c_str()), "addchdir");
  // Whoever runs the tests may ignore or block these; the child must not.
  posix_spawnattr_t attr;
  Check(posix_spawnattr_init(&attr), "posix_spawnattr_init");
  sigset_t signals;
  sigemptyset(&signals);
  Check(posix_spawnattr_setsigmask(&attr, &signals), "setsigmask");
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&signals, sig);
  Check(posix_spawnattr_setsigdefault(&attr, &signals), "setsigdefault");
  Check(posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF), "setflags");

  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int rc = posix_spawnp(&pid_, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // Only the child holds the writing ends now, so that they read as closed
  // when it ends.
  close(out[1]);
  close(err[1]);
  out_ = out[0];
  err_ = err[0];
  Check(rc, program.c_str());
}

Child::~Child()
{
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
  if (err_ >= 0) close(err_);
}

Ended Child::Wait()
{
  Ended ended;
  // Both at once, so that a child that fills one pipe never waits on us. A
  // terminal whose other end is closed reads as an error (EIO), not 0.
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  std::string* texts[2] = {&ended.out, &ended.err};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      Fault("poll");
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        texts[i]->append(buf, size_t(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0)
    if (errno != EINTR) Fault("waitpid");
  pid_ = -1;
  ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return ended;
}

Ended RunCli(const std::vector<std::string>& args, const std::filesystem::path& folder, Stderr err)
{
  return Child(PARVEX_CLI, args, folder, err).Wait();
}
