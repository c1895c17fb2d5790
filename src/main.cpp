// cm2m: converts a length in centimetres to metres.
//
// One run, top to bottom: clear the screen, ask for centimetres, read one
// number, divide it by 100 in single precision, show the metres and wait for
// a key. Command-line arguments are ignored.
//
// Exit status: 0 when a number was read and its conversion written; 1 when
// standard input held no number, or the number was beyond the float range and
// was limited to it; 2 when standard output could not be written.
#include <iostream>

#include "console.hpp"
#include "length_reader.hpp"
#include "length_writer.hpp"

int main() {
  cm2m::open_standard_streams();
  cm2m::clrscr();

  std::cout << "\n\nEnter the value of centimetre=";
  float cm = 0;  // what a failed read leaves: the conversion shows 0
  bool limited = false;
  const bool read = static_cast<bool>(cm2m::read_length(std::cin, cm, limited));

  const float m = cm / 100.0f;
  std::cout << "\nMetre(s)=";
  cm2m::write_length(std::cout, m);

  cm2m::getch();

  if (const std::error_code error = cm2m::close_standard_streams()) {
    std::cerr << "cm2m: write error: " << error.message() << '\n';
    return 2;
  }
  return read && !limited ? 0 : 1;
}
