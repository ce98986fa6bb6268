#pragma once

#include "OrviaFiles/RefusedFileError.hpp"

namespace orvia {

/// A file of the user's own folders that the `TrustRule` refuses: its text
/// names the file, why, and what to run.
class UntrustedFileError : public RefusedFileError {
public:
    using RefusedFileError::RefusedFileError;
};

} // namespace orvia
