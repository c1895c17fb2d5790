// Raw mode asked of a terminal that takes all, part or none of the request.
#include "console/raw_mode.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// A terminal played by the test: what set does to the request before the
// terminal keeps it, and which calls fail.
termios kept;
tcflag_t local_flags_kept_on = 0;   // flags the terminal will not turn off
tcflag_t control_flags_forced = 0;  // flags it turns on, as a pty does CS8
bool set_fails = false;
bool get_fails = false;

int played_get(int, termios* settings) {
  if (get_fails) return errno = EIO, -1;
  *settings = kept;
  return 0;
}

int played_set(int, const termios* settings) {
  if (set_fails) return errno = EIO, -1;
  const tcflag_t before = kept.c_lflag;
  kept = *settings;
  kept.c_lflag |= before & local_flags_kept_on;
  kept.c_cflag |= control_flags_forced;
  return 0;
}

const cm2m::settings_calls played{played_get, played_set};

termios cooked() {
  termios settings{};
  settings.c_lflag = ECHO | ICANON | ISIG | IEXTEN | ECHOE;
  settings.c_iflag = ICRNL | IXON;
  settings.c_cflag = CS7 | CREAD;
  return settings;
}

// Whether raw mode is taken, and what the program then holds as the
// settings it set: what the terminal has, as read back, so that putting
// the originals back compares with what is there.
TEST(RawMode, TakenWhollyInPartOrNotAtAll) {
  const struct {
    const char* what;
    tcflag_t kept_on;
    tcflag_t forced;
    bool set_fails;
    bool get_fails;
    bool taken;
  } cases[] = {
      {"taken whole", 0, 0, false, false, true},
      {"taken with a flag of its own", 0, CS8, false, false, true},
      {"taken but for IEXTEN", IEXTEN, 0, false, false, true},
      {"still echoing", ECHO, 0, false, false, false},
      {"still waiting for Enter", ICANON, 0, false, false, false},
      {"refused", 0, 0, true, false, false},
      {"taken, but not read back", 0, 0, false, true, false},
  };
  for (const auto& c : cases) {
    kept = cooked();
    local_flags_kept_on = c.kept_on;
    control_flags_forced = c.forced;
    set_fails = c.set_fails;
    get_fails = c.get_fails;
    const termios requested = cm2m::raw_mode_of(cooked());
    termios taken = cooked();
    EXPECT_EQ(cm2m::set_raw_mode(3, requested, taken, played), c.taken) << c.what;
    if (c.set_fails) {
      EXPECT_TRUE(cm2m::same_settings(taken, cooked())) << c.what << ": nothing was taken";
    } else if (c.get_fails) {
      EXPECT_TRUE(cm2m::same_settings(taken, requested)) << c.what << ": the request stands";
    } else {
      EXPECT_TRUE(cm2m::same_settings(taken, kept)) << c.what << ": not what the terminal has";
    }
  }
}

}  // namespace
