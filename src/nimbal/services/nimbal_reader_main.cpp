// nimbal-reader: the process the core spawns to read files and run kernel
// operations that may crash or spin (see drulen_reader.hpp). Requests arrive
// on descriptor 3; it ends when the host's end of it closes.
#include "nimbal/services/drulen_reader.hpp"

int main() { return nimbal::services::reader::serve(3); }
