#include "OrviaFiles/FileRemedy.hpp"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace orvia::FileRemedy {

namespace {

std::string errorText(int code) { return std::error_code(code, std::generic_category()).message(); }

/// The first bytes of `file` (up to `count`); empty when it cannot be read.
std::string head(const std::filesystem::path& file, std::size_t count) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return {};
    std::string bytes(count, '\0');
    ssize_t got;
    do got = ::pread(fd, bytes.data(), count, 0);
    while (got < 0 && errno == EINTR);
    ::close(fd);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

/// An ELF file's class and machine ("2:62"), from its header; empty for any other file.
std::string elfKind(const std::string& header) {
    if (header.size() < sizeof(Elf64_Ehdr::e_ident) + 4 || header.compare(0, SELFMAG, ELFMAG) != 0) return {};
    std::uint16_t machine = 0;
    std::memcpy(&machine, header.data() + EI_NIDENT + 2, sizeof machine); // after e_type
    return std::to_string(static_cast<unsigned char>(header[EI_CLASS])) + ":" + std::to_string(machine);
}

std::string machineName(const std::string& kind) {
    const auto machine = std::stoi(kind.substr(kind.find(':') + 1));
    const bool wide = kind.starts_with("2:");
    switch (machine) {
    case EM_X86_64: return "x86-64";
    case EM_386: return "32-bit x86";
    case EM_AARCH64: return "64-bit ARM";
    case EM_ARM: return "32-bit ARM";
    case EM_RISCV: return wide ? "64-bit RISC-V" : "32-bit RISC-V";
    case EM_PPC64: return "64-bit POWER";
    case EM_S390: return "IBM Z";
    default: return "machine " + std::to_string(machine) + (wide ? ", 64-bit" : ", 32-bit");
    }
}

constexpr const char* rebuild = "; put Orvia's own build for this computer in its place";

} // namespace

std::optional<std::string> programCause(const std::filesystem::path& program) {
    const std::string path = program.string();
    struct stat info {};
    if (::stat(program.c_str(), &info) != 0) return errorText(errno);
    if (!S_ISREG(info.st_mode)) return std::string("it is not a regular file") + rebuild;
    if (::access(program.c_str(), X_OK) != 0) {
        struct statvfs place {};
        if (::statvfs(program.c_str(), &place) == 0 && (place.f_flag & ST_NOEXEC))
            return "its disk is mounted noexec, so nothing on it runs; put Orvia on a disk that lets programs run";
        return std::string("it is not executable; run `") + (info.st_uid == ::geteuid() ? "" : "sudo ") + "chmod +x " +
               path + "`";
    }
    if (info.st_size == 0) return std::string("it is empty") + rebuild;
    const std::string header = head(program, 256);
    if (header.starts_with("#!")) {
        std::string interpreter = header.substr(2, header.find('\n') - 2);
        interpreter.erase(0, interpreter.find_first_not_of(" \t"));
        interpreter = interpreter.substr(0, interpreter.find_first_of(" \t"));
        if (!interpreter.empty() && ::access(interpreter.c_str(), X_OK) != 0)
            return "its interpreter " + interpreter + " cannot be run (" + errorText(errno) + ")" + rebuild;
        return std::nullopt;
    }
    const std::string kind = elfKind(header);
    if (kind.empty()) return std::string("it is not a program for this computer (not an ELF executable)") + rebuild;
    const std::string own = elfKind(head("/proc/self/exe", 256));
    if (!own.empty() && kind != own)
        return "it is not a program for this computer (it is built for " + machineName(kind) + ", this computer runs " +
               machineName(own) + ")" + rebuild;
    return std::nullopt;
}

std::optional<std::filesystem::path> nonFolderAbove(const std::filesystem::path& file) {
    for (auto folder = file.parent_path(); folder.has_relative_path(); folder = folder.parent_path()) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) != 0) {
            if (errno == ENOTDIR) continue;
            return std::nullopt;
        }
        if (S_ISDIR(info.st_mode)) return std::nullopt;
        return folder;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> readOnlyPlace(const std::filesystem::path& file) {
    for (auto place = file; !place.empty(); place = place.parent_path()) {
        struct statvfs info {};
        if (::statvfs(place.c_str(), &info) == 0) {
            if (info.f_flag & ST_RDONLY) return place;
            return std::nullopt;
        }
        if (errno != ENOENT || !place.has_relative_path()) return std::nullopt;
    }
    return std::nullopt;
}

std::string cause(const std::filesystem::path& file, int code) {
    const std::string path = file.string();
    struct stat info {};
    if (::lstat(file.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return "a folder is in its place; run `rm -r " + path + "`";
        if (S_ISLNK(info.st_mode)) return "it is a symbolic link; remove the link";
        if (!S_ISREG(info.st_mode)) return "it is not a regular file; run `rm " + path + "`";
        if (code == EACCES || code == EPERM) {
            const std::string denied = errorText(code) + ": ";
            if (info.st_uid != ::geteuid())
                return denied +
                       (info.st_uid == 0 ? "it belongs to root"
                                         : "it belongs to another user (uid " + std::to_string(info.st_uid) + ")") +
                       "; run `sudo chown $USER " + path + "`";
            // The user's own file, which its mode keeps from them; with both
            // bits there, only the folder can be what denies (a replace).
            if ((info.st_mode & (S_IRUSR | S_IWUSR)) != (S_IRUSR | S_IWUSR)) {
                char mode[8];
                std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(info.st_mode & 0777));
                return denied + "its mode is " + mode + "; run `chmod 600 " + path + "`";
            }
        }
    }
    const std::string text = errorText(code);
    if (code == ENOTDIR)
        if (const auto blocker = nonFolderAbove(file))
            return text + ": " + blocker->string() + " is not a folder; run `rm " + blocker->string() + "`";
    // A missing file on a read-only disk is one that could not be made.
    if (code == EROFS || code == ENOENT)
        if (const auto place = readOnlyPlace(file))
            return errorText(EROFS) + ": " + place->string() + " is read-only; make its disk writable";
    switch (code) {
    case EACCES:
    case EPERM:
        return text + ": its folder is closed to the service; run `chmod u+rwx " + file.parent_path().string() + "`";
    case ENOSPC:
    case EDQUOT: return text + "; free some space on its disk";
    default: return text;
    }
}

} // namespace orvia::FileRemedy
