// What the host and its reader process say to each other on their socket.
// Both ends are built from the same sources: nothing here is versioned.
//
// Every message is a frame, the same both ways:
//
//   tag   1 byte     what the frame is (below)
//   head  8 bytes    a number whose meaning the tag gives
//   a     8 + n      a byte string: its length, then its bytes
//   b     8 + n      a second byte string
//
// Numbers are in the machine's own byte order (both ends run on it).
//
// Host to reader: one request, then nothing until its answer. The tag is the
// Request; head is 0.
//
//   tag  request              a                        b
//   'S'  read_step_file       the file's path          the name the host gave it
//                                                     (empty: the path)
//   'I'  read_iges_file       as 'S'                   as 'S'
//   'B'  read_step_buffer     the name given           the file's text
//   'N'  read_native_buffer   the name given           the shape's binary form
//   'F'  fillet               the operand's binary     round_params: radius and
//                             form (operand_bytes)     edge indices
//   'V'  fillet_of_valid      as 'F', of an operand the host knows valid: the
//                             result is checked where it differs from it
//   'C'  corner_round         as 'F', of a face        radius and vertex indices
//
//   Only the test build's reader (nimbal-reader-testing) knows these; the
//   production reader answers them as an unknown request:
//   'Z'  sleep                seconds, as text         -
//        answers a null shape once they have passed
//   'A'  sent_ahead           "checked", "unchecked",  -
//                             "error" or "crash"
//        sends a 1 x 2 x 3 box ahead, then answers as the verdict says
//        (a crash ends the process by SIGSEGV)
//
// Reader to host, for each request: any number of 'L' frames, at most one
// 'P' frame, then the 'R' frame that ends the request. Anything else (a
// second 'P', an unknown tag) is out of step: the host stops the process
// and the request fails.
//
//   tag  frame                head                     a              b
//   'L'  log record           log::Level               the logger     the message
//        (the host keeps the first kMaxRecords of a request and replays
//        them on its own loggers after the answer)
//   'P'  shape sent ahead     0                        binary form    -
//        the result, sent before the verdict on it is known; it counts
//        only with an 'R' whose head has kSentAhead
//   'R'  answer               answer_head(kind, flags) see below      -
//
//   answer kind              a
//   shape (0)                the shape's binary form; empty when kSentAhead
//                            is set: the answer is the shape of the 'P'
//                            frame before it
//   null_shape (1)           -     the kernel gave no shape
//   refused (2)              -     the input is not of its format
//   error (3)                the error's text
//
//   flags (shape answers only)
//   kChecked                 the kernel's checker passed the shape in the
//                            reader process: the host need not check it
//   kSentAhead               the shape went ahead in a 'P' frame
//
// The process ends (the host reads the end of the socket) on a crash, on its
// time limit (SIGALRM: a kernel call that did not finish) and when the host
// kills it. It learns that the host ended from the same end of the socket:
// when every descriptor of the host's side is closed, as the host's end
// closes them.
#pragma once

#include <cstdint>
#include <string>

namespace nimbal::services::reader {

enum class Request : char {
  read_step_file = 'S',
  read_iges_file = 'I',
  read_step_buffer = 'B',
  read_native_buffer = 'N',
  fillet = 'F',
  fillet_of_valid = 'V',
  corner_round = 'C',
  sleep = 'Z',       // test build only
  sent_ahead = 'A',  // test build only
};

namespace frame_tag {
constexpr char log_record = 'L';
constexpr char sent_ahead = 'P';
constexpr char answer = 'R';
}  // namespace frame_tag

// The answer's head: its kind (Outcome::Kind's value) and its flags.
constexpr std::uint64_t kChecked = 1u << 8;
constexpr std::uint64_t kSentAhead = 1u << 9;
constexpr std::uint64_t kKindMask = 0xff;

// A flood of messages from a broken file is cut: records beyond these are
// neither sent nor kept.
constexpr std::size_t kMaxRecords = 1000;

struct Frame {
  char tag = 0;
  std::uint64_t head = 0;
  std::string a, b;
};

std::string frame(char tag, std::uint64_t head, const std::string& a, const std::string& b);
// Writes all of `buf`; false where the other end is gone.
bool send_all(int fd, const std::string& buf);
// The next whole frame at the front of `buf`, taken off it; false while
// incomplete.
bool take_frame(std::string& buf, Frame& f);
// Reads one whole frame from `fd`; false at its end.
bool read_frame(int fd, Frame& f);

}  // namespace nimbal::services::reader
