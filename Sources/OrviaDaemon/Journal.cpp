#include "OrviaDaemon/Journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <string>
#include <string_view>

#include "OrviaDaemon/JournalLine.hpp"
#include "OrviaDaemon/Log.hpp"
#include "OrviaFiles/FileAppend.hpp"
#include "OrviaFiles/FileDescriptor.hpp"

namespace orvia {

Journal::Journal(std::filesystem::path url) : url_(std::move(url)) {}

std::filesystem::path Journal::olderURL() const {
    auto older = url_;
    older += ".1";
    return older;
}

void Journal::append(const JournalEntry& entry) {
    std::lock_guard guard(lock_);
    std::string bytes;
    try {
        bytes = OrviaJSON::encode(toJSON(entry), false);
    } catch (const std::exception&) {
        return;
    }
    bytes += '\n';
    if (rotateIfNeeded()) endsMidLine_ = false;
    try {
        if (!endsMidLine_) endsMidLine_ = FileAppend::endsMidLine(url_);
        if (*endsMidLine_) bytes.insert(bytes.begin(), '\n');
        endsMidLine_.reset();
        FileAppend::append(url_, bytes, 0600);
        endsMidLine_ = false;
    } catch (const std::exception& error) {
        Log::info(std::string("journal entry dropped: ") + error.what());
    }
}

bool Journal::rotateIfNeeded() {
    std::error_code error;
    auto size = std::filesystem::file_size(url_, error);
    if (error || size <= rotationBound) return false;
    std::filesystem::remove(olderURL(), error);
    std::filesystem::rename(url_, olderURL(), error);
    return !error;
}

namespace {

/// One journal file opened for reading with its length now: only a regular
/// file counts (a FIFO in its place is never waited on), and a missing or
/// unreadable one reads as empty.
struct OpenedFile {
    FileDescriptor fd;
    off_t length = 0;
};

OpenedFile openForReading(const std::filesystem::path& file) {
    FileDescriptor fd;
    do fd = FileDescriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    while (fd.get() < 0 && errno == EINTR);
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    return OpenedFile{std::move(fd), info.st_size};
}

/// Hands every complete line of the file's first `length` bytes to `line`,
/// reading a piece at a time so a long journal is never held whole. A last
/// line without its line feed was cut short (or is still being written) and
/// is left out.
void forEachLine(const OpenedFile& file, const std::function<void(std::string_view)>& line) {
    std::string pending;
    char buffer[65536];
    for (off_t left = file.length; left > 0 && file.fd.get() >= 0;) {
        ssize_t count = ::read(file.fd.get(), buffer, static_cast<std::size_t>(std::min<off_t>(left, sizeof buffer)));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        left -= count;
        std::string_view piece(buffer, static_cast<std::size_t>(count));
        for (auto end = piece.find('\n'); end != std::string_view::npos; end = piece.find('\n')) {
            if (pending.empty()) {
                line(piece.substr(0, end));
            } else {
                pending.append(piece.substr(0, end));
                line(pending);
                pending.clear();
            }
            piece.remove_prefix(end + 1);
        }
        pending.append(piece);
    }
}

} // namespace

void Journal::forEachEntry(Date since, const std::function<void(const JournalEntry&)>& visit) const {
    OpenedFile older, current;
    {
        // Both files are opened, and their lengths taken, under the lock: a
        // rotation afterwards renames what is already open, and what appends
        // add afterwards is not read, so every line read is whole and the
        // decoding never holds up an append.
        std::lock_guard guard(lock_);
        older = openForReading(olderURL());
        current = openForReading(url_);
    }
    // One entry read into again and again, so its texts are allocated once.
    JournalEntry entry;
    auto decode = [&](std::string_view line) {
        if (line.empty()) return;
        try {
            JournalLine::read(line, entry);
        } catch (const std::exception&) {
            // A line cut short, or written by another version.
            return;
        }
        if (entry.date >= since) visit(entry);
    };
    forEachLine(older, decode);
    forEachLine(current, decode);
}

std::vector<JournalEntry> Journal::entries(Date since) const {
    std::vector<JournalEntry> kept;
    forEachEntry(since, [&](const JournalEntry& entry) { kept.push_back(entry); });
    return kept;
}

} // namespace orvia
