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

// Every input and local flag of the platform: raw mode clears each one
// but those it keeps on purpose, named here with the reason, from
// settings that have them all set.
struct flag {
  tcflag_t value;
  const char* name;
  const char* kept_because;  // nullptr: cleared
};

#define FLAG(name) name, #name

const flag input_flags[] = {
    {FLAG(IGNBRK), "a break is no key: ignored, it cannot end the wait"},
    {FLAG(BRKINT), nullptr},  // a break would send SIGINT
    {FLAG(IGNPAR), "parity is the line's, not the key's"},
    {FLAG(PARMRK), "parity is the line's, not the key's"},
    {FLAG(INPCK), "parity is the line's, not the key's"},
    {FLAG(ISTRIP), nullptr},  // a non-ASCII key's first byte would lose its top bit
    {FLAG(INLCR), nullptr},   // Ctrl-J would arrive as another byte
    {FLAG(IGNCR), nullptr},   // Enter would be dropped and end no wait
    {FLAG(ICRNL), nullptr},   // Enter would arrive as another byte
#ifdef IUCLC
    {FLAG(IUCLC), "any key ends the wait, whatever letter it becomes"},
#endif
    {FLAG(IXON), nullptr},  // Ctrl-S and Ctrl-Q would be flow control, not keys
    {FLAG(IXANY), "only acts with IXON, which is cleared"},
    {FLAG(IXOFF), "the terminal's own flow control of its input"},
#ifdef IMAXBEL
    {FLAG(IMAXBEL), "only acts on a full line, of which raw mode has none"},
#endif
#ifdef IUTF8
    {FLAG(IUTF8), "only the line editing's erase reads it"},
#endif
};

const flag local_flags[] = {
    {FLAG(ISIG), nullptr},    // Ctrl-C, Ctrl-Z, Ctrl-\ would send signals
    {FLAG(ICANON), nullptr},  // the key would wait for Enter
    {FLAG(ECHO), nullptr},    // the key would be shown
    {FLAG(ECHOE), "only acts with ICANON"},
    {FLAG(ECHOK), "only acts with ICANON"},
    {FLAG(ECHONL), "only acts with ICANON"},
    {FLAG(NOFLSH), "the shell's choice for the signals ISIG sends"},
    {FLAG(TOSTOP), "job control of the output is the shell's"},
#ifdef ECHOCTL
    {FLAG(ECHOCTL), "only acts with ECHO"},
#endif
#ifdef ECHOPRT
    {FLAG(ECHOPRT), "only acts with ICANON"},
#endif
#ifdef ECHOKE
    {FLAG(ECHOKE), "only acts with ICANON"},
#endif
#ifdef FLUSHO
    {FLAG(FLUSHO), "output state, toggled by Ctrl-O only with IEXTEN"},
#endif
#ifdef PENDIN
    {FLAG(PENDIN), "only acts with ICANON"},
#endif
    {FLAG(IEXTEN), nullptr},  // Ctrl-V and Ctrl-O would edit, not be keys
#ifdef EXTPROC
    {FLAG(EXTPROC), "the terminal's own packet mode"},
#endif
};

#undef FLAG

TEST(RawMode, ClearsEachFlagButThoseKeptOnPurpose) {
  termios all_set{};
  for (const flag& each : input_flags) all_set.c_iflag |= each.value;
  for (const flag& each : local_flags) all_set.c_lflag |= each.value;
  const termios raw = cm2m::raw_mode_of(all_set);
  for (const flag& each : input_flags) {
    EXPECT_EQ((raw.c_iflag & each.value) != 0, each.kept_because != nullptr) << each.name;
  }
  for (const flag& each : local_flags) {
    EXPECT_EQ((raw.c_lflag & each.value) != 0, each.kept_because != nullptr) << each.name;
  }
  EXPECT_EQ(raw.c_cc[VMIN], 1) << "a read that does not wait for a byte";
  EXPECT_EQ(raw.c_cc[VTIME], 0) << "a read that ends without a byte";
}

}  // namespace
