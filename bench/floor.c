/* The floor of the whole-process benchmark: a static program that makes only
   the system calls a run needs, one write of the prompt, one read and one
   write of the result, with no conversion at all. */
#include <unistd.h>

int main(void) {
  static const char prompt[] = "\n\nEnter the value of centimetre=";
  static const char result[] = "\nMetre(s)=1.5";
  char input[64];
  if (write(1, prompt, sizeof prompt - 1) < 0) return 2;
  const ssize_t count = read(0, input, sizeof input);
  if (write(1, result, sizeof result - 1) < 0) return 2;
  return count > 0 ? 0 : 1;
}
