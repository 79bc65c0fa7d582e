// nimbal-reader-testing: the reader process with the requests only tests
// send (drulen_reader_protocol.hpp names them); spawned for those requests
// alone, never installed.
#include <chrono>
#include <csignal>
#include <thread>

#include <BRepPrimAPI_MakeBox.hxx>
#include <Standard_Failure.hxx>

#include "nimbal/services/drulen_reader.hpp"

namespace reader = nimbal::services::reader;

namespace {

bool test_requests(reader::Request kind, const std::string& a, const std::string&, reader::Outcome& o) {
  switch (kind) {
    case reader::Request::sleep:
      // A read that takes its time.
      std::this_thread::sleep_for(std::chrono::duration<double>(std::stod(a)));
      o = reader::Outcome();
      o.kind = reader::Outcome::Kind::null_shape;
      return true;
    case reader::Request::sent_ahead:
      // A box sent ahead of the verdict `a` names.
      o = reader::Outcome();
      o.kind = reader::Outcome::Kind::shape;
      o.shape = BRepPrimAPI_MakeBox(1.0, 2.0, 3.0).Shape();
      o.sent_ahead = reader::send_ahead(o.shape);
      if (a == "crash") ::raise(SIGSEGV);
      if (a == "error") throw Standard_Failure("the verdict could not be given");
      o.checked = a == "checked";
      return true;
    default: return false;
  }
}

}  // namespace

int main() { return reader::serve(3, &test_requests); }
