#include "OrviaFiles/RandomBytes.hpp"

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include <sys/random.h>

namespace orvia {

std::vector<unsigned char> randomBytes(std::size_t count) {
    std::vector<unsigned char> bytes(count);
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(got);
    }
    return bytes;
}

std::string randomCharacters(std::size_t count, std::string_view alphabet) {
    if (alphabet.empty() || alphabet.size() > 256) throw std::invalid_argument("alphabet of 1 to 256 characters");
    // The largest multiple of the alphabet's size that a byte can reach:
    // bytes at or above it are rejected so every character is equally likely.
    const unsigned limit = 256 - 256 % static_cast<unsigned>(alphabet.size());
    std::string text;
    text.reserve(count);
    while (text.size() < count) {
        for (unsigned char byte : randomBytes(count - text.size())) {
            if (byte >= limit) continue;
            text += alphabet[byte % alphabet.size()];
        }
    }
    return text;
}

} // namespace orvia
