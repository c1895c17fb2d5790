/* The whole-process benchmark's baseline: the same read, divide and print as
   cm2m, as a minimal C program, linked statically. */
#include <stdio.h>

int main(void) {
  float cm = 0;
  fputs("\n\nEnter the value of centimetre=", stdout);
  fflush(stdout);
  const int read = scanf("%f", &cm) == 1;
  printf("\nMetre(s)=%g", (double)(cm / 100.0f));
  return read ? 0 : 1;
}
