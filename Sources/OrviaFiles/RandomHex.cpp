#include "OrviaFiles/RandomHex.hpp"

#include "OrviaFiles/RandomBytes.hpp"

namespace orvia {

std::string randomHex(std::size_t digits) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(digits + 1);
    for (unsigned char byte : randomBytes((digits + 1) / 2)) {
        text += hex[byte >> 4];
        text += hex[byte & 0x0f];
    }
    text.resize(digits);
    return text;
}

} // namespace orvia
