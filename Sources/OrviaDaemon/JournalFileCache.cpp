#include "OrviaDaemon/JournalFileCache.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "OrviaDaemon/JournalLine.hpp"

namespace orvia {

FileIdentity FileIdentity::of(const struct stat& info) {
    return FileIdentity{.device = info.st_dev,
                        .inode = info.st_ino,
                        .size = info.st_size,
                        .modifiedSeconds = info.st_mtim.tv_sec,
                        .modifiedNanoseconds = info.st_mtim.tv_nsec};
}

namespace {

/// Where the data at or after `at` begins, a hole (a run of zero bytes the
/// file system never stored) passed over; `to` when none is left before it.
/// Without the file system's help, `at` itself.
off_t nextDataAt(int fd, off_t at, off_t to) {
    const off_t data = ::lseek(fd, at, SEEK_DATA);
    if (data >= 0) return std::min(data, to);
    return errno == ENXIO ? to : at;
}

bool endsLine(char c) { return c == '\n' || c == '\0'; }

/// The start of the first line that begins at or after `at`, in a file of
/// `size` bytes: `at` itself when a line ends just before it.
off_t firstLineStartFrom(int fd, off_t at, off_t size) {
    if (at == 0) return 0;
    char buffer[4096];
    for (off_t from = at - 1; from < size;) {
        const ssize_t count = ::pread(fd, buffer, sizeof buffer, from);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        const char* end = std::find_if(buffer, buffer + count, endsLine);
        if (end != buffer + count) return from + (end - buffer) + 1;
        from += count;
    }
    return size;
}

} // namespace

off_t JournalFileCache::forEachLine(int fd, off_t from, off_t to, const std::function<void(std::string_view)>& line) {
    std::string pending;
    char buffer[65536];
    off_t at = from, lineEnd = from;
    // Ends the line in `pending`, if any, as a line feed at `end` would.
    auto endPending = [&](off_t end) {
        if (!pending.empty()) line(pending);
        pending.clear();
        lineEnd = end;
    };
    while (at < to && fd >= 0) {
        // A hole reads as zero bytes, each of which ends a line: passed over at once.
        if (const off_t data = nextDataAt(fd, at, to); data > at) {
            endPending(data);
            at = data;
            continue;
        }
        ssize_t count = ::pread(fd, buffer, static_cast<std::size_t>(std::min<off_t>(to - at, sizeof buffer)), at);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        std::string_view piece(buffer, static_cast<std::size_t>(count));
        const off_t pieceStart = at;
        at += count;
        for (auto end = std::find_if(piece.begin(), piece.end(), endsLine); end != piece.end();
             end = std::find_if(piece.begin(), piece.end(), endsLine)) {
            const auto length = static_cast<std::size_t>(end - piece.begin());
            const off_t after = pieceStart + static_cast<off_t>(piece.data() - buffer) + static_cast<off_t>(length) + 1;
            if (pending.empty()) {
                if (length > 0) line(piece.substr(0, length));
                lineEnd = after;
            } else {
                pending.append(piece.substr(0, length));
                endPending(after);
            }
            piece.remove_prefix(length + 1);
        }
        pending.append(piece);
    }
    return lineEnd;
}

off_t JournalFileCache::newestLinesFrom(int fd, off_t size, off_t bound) {
    // The data regions, first to last; one for a file without holes.
    std::vector<std::pair<off_t, off_t>> regions;
    for (off_t at = 0; at < size;) {
        const off_t data = nextDataAt(fd, at, size);
        if (data >= size) break;
        off_t hole = ::lseek(fd, data, SEEK_HOLE);
        if (hole < 0 || hole > size) hole = size;
        regions.emplace_back(data, hole);
        if (hole <= data) break;
        at = hole;
    }
    off_t left = bound;
    for (auto region = regions.rbegin(); region != regions.rend(); ++region) {
        const off_t length = region->second - region->first;
        if (length >= left) return firstLineStartFrom(fd, region->second - left, size);
        left -= length;
    }
    return 0;
}

void JournalFileCache::clear() {
    identity_.reset();
    readUpTo_ = 0;
    entries_.clear();
    entries_.shrink_to_fit();
    texts_.clear();
    indexOf_.clear();
}

std::uint32_t JournalFileCache::intern(const std::string& text) {
    if (texts_.empty()) texts_.push_back(nullptr);
    auto [found, inserted] = indexOf_.try_emplace(text, static_cast<std::uint32_t>(texts_.size()));
    if (inserted) texts_.push_back(&found->first);
    return found->second;
}

void JournalFileCache::keep(const JournalEntry& entry) {
    Entry kept{.date = entry.date,
               .workingSeconds = entry.workingSeconds.value_or(0),
               .cwd = internIfAny(entry.cwd),
               .reason = internIfAny(entry.reason),
               .detail = internIfAny(entry.detail),
               .kind = entry.kind,
               .hasRun = entry.run.has_value(),
               .hasWorkingSeconds = entry.workingSeconds.has_value()};
    if (entry.run) {
        kept.agent = intern(entry.run->agent.rawValue);
        kept.session = intern(entry.run->session);
    }
    entries_.push_back(kept);
}

void JournalFileCache::readOn(int fd, const FileIdentity& now) {
    // One entry read into again and again, so its texts are allocated once.
    JournalEntry entry;
    readUpTo_ = forEachLine(fd, readUpTo_, now.size, [&](std::string_view line) {
        try {
            JournalLine::read(line, entry);
        } catch (const std::exception&) {
            // A line cut short, or written by another version.
            return;
        }
        keep(entry);
    });
    identity_ = now;
}

void JournalFileCache::forEachEntry(Date since, const std::function<void(const JournalEntry&)>& visit) const {
    // One entry filled in again and again, its texts copied only when they
    // differ from the entry before's (a run's entries mostly come together).
    JournalEntry entry;
    Entry previous;
    previous.agent = previous.session = previous.cwd = previous.reason = previous.detail = ~absent;
    auto text = [&](std::optional<std::string>& field, std::uint32_t index, std::uint32_t before) {
        if (index == before) return;
        if (index == absent) field.reset();
        else field = *texts_[index];
    };
    for (const auto& kept : entries_) {
        if (kept.date < since) continue;
        entry.date = kept.date;
        entry.kind = kept.kind;
        if (!kept.hasRun) {
            entry.run.reset();
        } else {
            if (!entry.run) {
                entry.run.emplace();
                previous.agent = previous.session = ~absent;
            }
            if (kept.agent != previous.agent) entry.run->agent.rawValue = *texts_[kept.agent];
            if (kept.session != previous.session) entry.run->session = *texts_[kept.session];
        }
        text(entry.cwd, kept.cwd, previous.cwd);
        text(entry.reason, kept.reason, previous.reason);
        text(entry.detail, kept.detail, previous.detail);
        if (kept.hasWorkingSeconds) entry.workingSeconds = kept.workingSeconds;
        else entry.workingSeconds.reset();
        previous = kept;
        visit(entry);
    }
}

} // namespace orvia
