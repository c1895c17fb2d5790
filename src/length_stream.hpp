// The reader and the formatter on standard streams, for callers that have
// them: thin adapters over the byte cores in length_reader.hpp and
// length_writer.hpp.
#pragma once

#include <istream>
#include <ostream>

namespace cm2m {

// Reads a length from the stream's buffer. On success the value is stored
// and the stream stays good, even when the input ended right after the
// number (the next read then fails at the end). On failure failbit is set,
// and eofbit as well when the input ended; the destination is untouched. A
// stream that is not good is left as it is. The tied stream is flushed
// before anything is read, and the byte that ended the number stays unread.
std::istream& read_length(std::istream& in, float& value);

// As above; `limited` tells whether the value read was beyond the float range
// and was limited to it. It is false after a failed read.
std::istream& read_length(std::istream& in, float& value, bool& limited);

// Writes the length's text in one piece.
std::ostream& write_length(std::ostream& out, float value);

}  // namespace cm2m
