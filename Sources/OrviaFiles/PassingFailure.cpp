#include "OrviaFiles/PassingFailure.hpp"

#include <cerrno>
#include <system_error>

namespace orvia::PassingFailure {

bool isPassing(int code) {
    switch (code) {
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case ENOBUFS:
    case EINTR:
    case EAGAIN:
        return true;
    default:
        return false;
    }
}

bool isPassing(const std::exception& error) {
    const auto* failure = dynamic_cast<const std::system_error*>(&error);
    // Both categories carry errno values here.
    return failure && isPassing(failure->code().value());
}

} // namespace orvia::PassingFailure
