#include "check/check_child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

check_child_result run_check_child(const check_child_spec& job) {
  check_child_result result;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(job.program.c_str()));
  for (const std::string& a : job.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : job.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0,
                                   job.stdin_path.empty() ? "/dev/null" : job.stdin_path.c_str(),
                                   O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, job.capture_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (!job.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, job.cwd.c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A session of its own: no controlling terminal to prompt on, and the
  // whole group can be stopped at the limit.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, job.program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    result.error = std::strerror(rc);
    return result;
  }
  result.started = true;

  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  int status = 0;
  for (;;) {
    pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) break;
    if (got < 0 && errno != EINTR) break;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec >= job.timeout_seconds) {
      kill(-pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      result.timed_out = true;
      break;
    }
    struct timespec pause = {0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  // Whatever the program left running in its group goes with it.
  kill(-pid, SIGKILL);
  if (!result.timed_out) {
    if (WIFEXITED(status)) {
      result.exited = true;
      result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      result.signal = WTERMSIG(status);
    }
  }
  std::ifstream in(job.capture_path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  result.output = text.str();
  return result;
}

std::vector<std::string> split_tail(const std::string& tail) {
  std::vector<std::string> words;
  std::string word;
  for (char c : tail) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

std::vector<std::string> environment_with(const std::string& name, const std::string& value) {
  std::vector<std::string> env;
  std::string lead = name + "=";
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, lead.c_str(), lead.size()) != 0) env.push_back(*e);
  env.push_back(lead + value);
  return env;
}

std::string output_gist(const std::string& output, int count) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : output + "\n") {
    if (c == '\n' || c == '\r') {
      size_t end = line.find_last_not_of(" \t");
      if (end != std::string::npos) lines.push_back(line.substr(0, end + 1));
      line.clear();
    } else if (static_cast<unsigned char>(c) >= 32 || c == '\t') {
      line.push_back(c);
    }
  }
  std::string gist;
  size_t first = lines.size() > static_cast<size_t>(count) ? lines.size() - count : 0;
  for (size_t i = first; i < lines.size(); ++i) {
    if (!gist.empty()) gist += " / ";
    gist += lines[i];
  }
  if (gist.size() > 200) gist = gist.substr(0, 197) + "...";
  return gist;
}

std::string describe_end(const check_child_result& result, int timeout_seconds) {
  if (!result.started) return "could not be started: " + result.error;
  if (result.timed_out) return "did not end within " + std::to_string(timeout_seconds) + " seconds";
  if (!result.exited) return "killed by signal " + std::to_string(result.signal);
  return "exit " + std::to_string(result.exit_code);
}
