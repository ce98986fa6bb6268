/*
 * Decodes the kernel's POSIX access ACL attribute: a 4-byte little-endian version, then 8-byte
 * entries made of a 16-bit tag, 16-bit permissions and a 32-bit id. `read` fetches the attribute
 * with getxattr or lgetxattr, grows its buffer when the attribute is larger, and hands the bytes
 * to `parse`.
 */
#include "OrviaKit/AccessControlList.hpp"

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace orvia {

namespace {

constexpr const char* attribute = "system.posix_acl_access";
constexpr std::uint32_t version = 2;
constexpr std::size_t headerSize = 4;
constexpr std::size_t entrySize = 8;

/// The attribute is little-endian whatever the machine.
std::uint32_t littleEndian(std::string_view bytes, std::size_t at, std::size_t size) {
    std::uint32_t value = 0;
    // Bytes are combined from the highest address down, so the bytes 02 00 00 00 read as 2.
    for (std::size_t i = size; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

ssize_t readAttribute(const std::filesystem::path& path, bool followLinks, char* buffer, std::size_t size) {
    return followLinks ? ::getxattr(path.c_str(), attribute, buffer, size) : ::lgetxattr(path.c_str(), attribute, buffer, size);
}

} // namespace

std::optional<AccessControlList> AccessControlList::parse(std::string_view bytes) {
    // The size must be 4 + n×8: 20 bytes is a header and two entries, 21 is rejected, and a header
    // alone gives an empty list.
    if (bytes.size() < headerSize || (bytes.size() - headerSize) % entrySize != 0) return std::nullopt;
    if (littleEndian(bytes, 0, 4) != version) return std::nullopt;
    AccessControlList list;
    for (std::size_t at = headerSize; at < bytes.size(); at += entrySize)
        list.entries.push_back({static_cast<std::uint16_t>(littleEndian(bytes, at, 2)),
                                static_cast<std::uint16_t>(littleEndian(bytes, at + 2, 2)), littleEndian(bytes, at + 4, 4)});
    return list;
}

Expected<std::optional<AccessControlList>, int> AccessControlList::read(const std::filesystem::path& path, bool followLinks) {
    // Starts with room for 32 entries: 4 + 256 = 260 bytes.
    std::string bytes(headerSize + 32 * entrySize, '\0');
    for (;;) {
        const ssize_t size = readAttribute(path, followLinks, bytes.data(), bytes.size());
        if (size >= 0) {
            bytes.resize(static_cast<std::size_t>(size));
            break;
        }
        // No ACL (ENODATA), or a file system without ACLs (ENOTSUP), gives an empty optional
        // rather than an error.
        if (errno == ENODATA || errno == ENOTSUP) return std::optional<AccessControlList>();
        if (errno != ERANGE) return Unexpected(errno);
        // Grown since: ask its size.
        const ssize_t needed = readAttribute(path, followLinks, nullptr, 0);
        if (needed < 0) return Unexpected(errno);
        // The size is asked for again, plus one entry of room in case the attribute grows before
        // the next attempt; the loop then retries.
        bytes.assign(static_cast<std::size_t>(needed) + entrySize, '\0');
    }
    auto list = parse(bytes);
    if (!list) return Unexpected(EINVAL);
    return std::optional<AccessControlList>(std::move(*list));
}

std::uint16_t AccessControlList::maskPermissions() const {
    for (const auto& entry : entries)
        if (entry.tag == mask) return entry.permissions;
    // Without a mask entry the result is 7 (read, write, execute), so the mask takes nothing away.
    return 7;
}

} // namespace orvia
