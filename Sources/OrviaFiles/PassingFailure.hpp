#pragma once

#include <exception>

namespace orvia::PassingFailure {

/// Whether a use of a file that failed with the error number `code` may
/// succeed when tried again: out of descriptors (EMFILE, ENFILE) or memory
/// (ENOMEM, ENOBUFS), interrupted (EINTR) or told to try again (EAGAIN).
/// Such a failure says nothing of the file: what was judged of it before
/// stands.
bool isPassing(int code);

/// The same for what a use of a file threw: a `std::system_error` with such
/// a code.
bool isPassing(const std::exception& error);

} // namespace orvia::PassingFailure
