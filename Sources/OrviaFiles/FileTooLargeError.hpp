#pragma once

#include <stdexcept>

namespace orvia {

/// A file larger than its reader allows, refused before it is read: its text
/// names the file, its size and the bound.
class FileTooLargeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace orvia
