#pragma once

#include <stdexcept>

namespace orvia {

/// A file a reader will not use, refused before anything of it is read: its
/// text names the file and why.
class RefusedFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace orvia
