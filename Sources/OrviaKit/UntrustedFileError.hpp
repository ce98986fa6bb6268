#pragma once

#include <stdexcept>

namespace orvia {

/// A file of the user's own folders that the `TrustRule` refuses: its text
/// names the file, why, and what to run.
class UntrustedFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace orvia
