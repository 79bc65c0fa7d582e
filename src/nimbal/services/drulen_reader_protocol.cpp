// The frames of drulen_reader_protocol.hpp, and the forms shapes and
// parameters travel in; used by both ends.
#include "nimbal/services/drulen_reader_protocol.hpp"

#include <cerrno>
#include <cstring>
#include <sstream>

#include <sys/socket.h>
#include <unistd.h>

#include <BinTools.hxx>
#include <Standard_Failure.hxx>

#include "nimbal/services/drulen_reader.hpp"

namespace nimbal::services::reader {

namespace {

// Widens `v` to 64 bits and appends it in the machine's byte order, so every number in a frame
// takes 8 bytes whatever its type.
template <class T>
void put(std::string& buf, T v) {
  std::uint64_t u = static_cast<std::uint64_t>(v);
  buf.append(reinterpret_cast<const char*>(&u), sizeof u);
}

// A read may return fewer bytes than asked, so it loops; EINTR is retried, while an error or end
// of stream (0) before `n` bytes gives false.
bool read_exact(int fd, char* p, std::size_t n) {
  while (n > 0) {
    ssize_t got = ::read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool read_u64(int fd, std::uint64_t& v) { return read_exact(fd, reinterpret_cast<char*>(&v), sizeof v); }

// The length comes first and the string is sized to it; for zero the read is skipped.
bool read_string(int fd, std::string& s) {
  std::uint64_t n = 0;
  if (!read_u64(fd, n)) return false;
  s.resize(n);
  return n == 0 || read_exact(fd, &s[0], n);
}

// The bytes read in place: a string stream would copy them first.
class BytesBuf : public std::streambuf {
 public:
  // The get area spans the string's own bytes, so `bytes` must outlive this buffer, as it does in
  // shape_from_bytes.
  explicit BytesBuf(const std::string& bytes) {
    char* begin = const_cast<char*>(bytes.data());  // only ever read
    setg(begin, begin, begin + bytes.size());
  }

 protected:
  // Turns the offset into one from the start: with 100 bytes and the get pointer at 40, a seek of
  // +10 from `cur` becomes 50, which seekpos checks.
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
    if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
    const off_type base = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? gptr() - eback() : egptr() - eback();
    return seekpos(pos_type(base + off), which);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    const off_type at = off_type(pos);
    // Positions run from 0 to the size inclusive; the end itself is a valid place to stand.
    if (!(which & std::ios_base::in) || at < 0 || at > egptr() - eback()) return pos_type(off_type(-1));
    setg(eback(), eback() + at, egptr());
    return pos;
  }
};

}  // namespace

// With `a` "ab" and `b` empty this gives 1 + 8 + 8 + 2 + 8 = 27 bytes.
std::string frame(char tag, std::uint64_t head, const std::string& a, const std::string& b) {
  std::string buf(1, tag);
  put(buf, head);
  put(buf, a.size());
  buf += a;
  put(buf, b.size());
  buf += b;
  return buf;
}

bool send_all(int fd, const std::string& buf) {
  for (std::size_t done = 0; done < buf.size();) {
    // MSG_NOSIGNAL makes a closed peer an EPIPE error, so this returns false instead of the
    // process ending by SIGPIPE.
    ssize_t n = ::send(fd, buf.data() + done, buf.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool take_frame(std::string& buf, Frame& f) {
  auto get = [&](std::size_t& p, std::uint64_t& v) {
    if (buf.size() < p + sizeof v) return false;
    std::memcpy(&v, buf.data() + p, sizeof v);
    p += sizeof v;
    return true;
  };
  std::size_t p = 1;
  std::uint64_t na = 0, nb = 0;
  // Lengths are compared against what is left (size minus p) rather than adding them to `p`, so a
  // huge length cannot wrap around.
  if (buf.empty() || !get(p, f.head) || !get(p, na) || buf.size() - p < na) return false;
  std::size_t pa = p;
  p += na;
  if (!get(p, nb) || buf.size() - p < nb) return false;
  f.tag = buf[0];
  f.a.assign(buf, pa, na);
  f.b.assign(buf, p, nb);
  // Only the taken frame is erased; bytes of a following frame stay for the next call.
  buf.erase(0, p + nb);
  return true;
}

bool read_frame(int fd, Frame& f) {
  return read_exact(fd, &f.tag, 1) && read_u64(fd, f.head) && read_string(fd, f.a) && read_string(fd, f.b);
}

Outcome failed(std::string text) {
  Outcome o;
  o.error = std::move(text);
  return o;
}

std::string shape_bytes(const TopoDS_Shape& shape) {
  std::ostringstream out(std::ios::binary);
  BinTools::Write(shape, out);
  // The rvalue `str()` moves the stream's buffer out rather than copying it.
  return std::move(out).str();
}

// Kernel and standard failures alike become no bytes.
std::optional<std::string> written_bytes(const TopoDS_Shape& shape) {
  try {
    return shape_bytes(shape);
  } catch (const Standard_Failure&) {
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

TopoDS_Shape shape_from_bytes(const std::string& bytes) {
  TopoDS_Shape shape;
  BytesBuf buffer(bytes);
  std::istream in(&buffer);
  BinTools::Read(shape, in);
  return shape;
}

// For radius 2.0 and indices {3, 7} this gives 8 + 2 × 8 = 24 bytes.
std::string round_params(double radius, const std::vector<long long>& indices) {
  std::string out(reinterpret_cast<const char*>(&radius), sizeof radius);
  for (long long i : indices) out.append(reinterpret_cast<const char*>(&i), sizeof i);
  return out;
}

bool read_round_params(const std::string& bytes, double& radius, std::vector<long long>& indices) {
  // 24 bytes give two indices; 20 bytes fail, since the 12 after the radius are not whole indices.
  if (bytes.size() < sizeof radius || (bytes.size() - sizeof radius) % sizeof(long long) != 0) return false;
  std::memcpy(&radius, bytes.data(), sizeof radius);
  indices.resize((bytes.size() - sizeof radius) / sizeof(long long));
  if (!indices.empty()) std::memcpy(indices.data(), bytes.data() + sizeof radius, bytes.size() - sizeof radius);
  return true;
}

}  // namespace nimbal::services::reader
