#pragma once

#include "OrviaFiles/RefusedFileError.hpp"

namespace orvia {

/// A file larger than its reader allows, refused before it is read: its text
/// names the file, its size and the bound.
class FileTooLargeError : public RefusedFileError {
public:
    using RefusedFileError::RefusedFileError;
};

} // namespace orvia
