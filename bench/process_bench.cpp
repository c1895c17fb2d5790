// Whole-process wall time: a program started with a number on standard
// input, no terminal and output to /dev/null, timed from spawn to exit.
// Runs the two programs in pairs, alternating which goes first, and prints
// their median times and the median of the pairs' ratios.
//
// Usage: process_bench RUNS INPUT_FILE BASELINE PROGRAM
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double run_once(const char* program, const char* input) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input, O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A session of its own: no controlling terminal, as in a pipeline under cron.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

  char* const arguments[] = {const_cast<char*>(program), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, program, &actions, &attributes, arguments, environ) != 0) {
    std::perror(program);
    std::exit(2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return std::chrono::duration<double, std::micro>(end - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: process_bench RUNS INPUT_FILE BASELINE PROGRAM\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  const char* input = argv[2];
  const char* baseline = argv[3];
  const char* program = argv[4];
  for (int i = 0; i < 20; ++i) run_once(i % 2 != 0 ? baseline : program, input);  // warm caches

  std::vector<double> baseline_times;
  std::vector<double> program_times;
  std::vector<double> ratios;
  for (int i = 0; i < runs; ++i) {
    double baseline_time = 0;
    double program_time = 0;
    if (i % 2 == 0) {
      baseline_time = run_once(baseline, input);
      program_time = run_once(program, input);
    } else {
      program_time = run_once(program, input);
      baseline_time = run_once(baseline, input);
    }
    baseline_times.push_back(baseline_time);
    program_times.push_back(program_time);
    ratios.push_back(program_time / baseline_time);
  }
  std::printf("baseline %.0f us  program %.0f us  ratio %.3f  (medians of %d pairs)\n",
              median(baseline_times), median(program_times), median(ratios), runs);
}
