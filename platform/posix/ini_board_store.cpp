#include "platform/posix/ini_board_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "text/cp1251.h"
#include "text/cp1251_literal.h"
#include "text/encoding.h"
#include "platform/posix/atomic_file.h"
#include "platform/posix/unique_fd.h"

namespace pelunar {

namespace {

using Line = IniBoardStore::Line;
using Document = IniBoardStore::Document;

// ---- Escaping -----------------------------------------------------------------------
//
// A value must come back byte for byte, whatever it holds: the core stores Windows-1251
// texts, which may carry line ends, zero bytes or blanks at either end. On disk:
//   \\  a backslash        \n \r \0  line feed, carriage return, zero byte
//   \xHH  any other byte: other control characters, a blank at either end (a reader
//         trims blanks around names and values), the characters that would change a
//         line's meaning in a name (= [ ] ; #), and any byte that the code page could
//         not bring back from UTF-8.
// A backslash followed by anything else is read as a plain backslash, so most
// hand-written backslashes ("C:\temp\") survive.

// Bytes whose round trip through UTF-8 gives them back. The codec is built so that all
// of them do; a byte that ever did not would be escaped instead of lost.
const std::array<bool, 256>& survivesUtf8() {
    static const auto table = [] {
        std::array<bool, 256> survives{};
        for (int b = 0; b < 256; ++b) {
            const std::string one(1, static_cast<char>(b));
            survives[b] = cp1251::fromUtf8(cp1251::toUtf8(one)) == one;
        }
        return survives;
    }();
    return table;
}

constexpr std::string_view kNameSpecials = "=[];#";
constexpr std::string_view kSectionSpecials = "[]";

void appendHex(std::string& out, unsigned char byte) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

std::string escape(std::string_view text, std::string_view specials) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        const bool atEnd = i == 0 || i + 1 == text.size();
        switch (c) {
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\0': out += "\\0"; continue;
        default: break;
        }
        if (byte < 0x20 || byte == 0x7F || (c == ' ' && atEnd) ||
            specials.find(c) != std::string_view::npos || !survivesUtf8()[byte])
            appendHex(out, byte);
        else
            out += c;
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[i + 1];
        switch (next) {
        case '\\': out += '\\'; ++i; continue;
        case 'n': out += '\n'; ++i; continue;
        case 'r': out += '\r'; ++i; continue;
        case '0': out += '\0'; ++i; continue;
        default: break;
        }
        if (next == 'x' && i + 3 < text.size() && hexValue(text[i + 2]) >= 0 &&
            hexValue(text[i + 3]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 2]) * 16 + hexValue(text[i + 3]));
            i += 3;
            continue;
        }
        out += '\\';
    }
    return out;
}

// ---- Lines --------------------------------------------------------------------------

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool sameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

Line classify(std::string raw) {
    Line line;
    // Decoded to Windows-1251 first, then unescaped: the escapes are ASCII, and a \xHH
    // byte must not go through the decoder.
    const std::string text = cp1251::fromUtf8(raw);
    const auto body = trimmed(text);
    line.raw = std::move(raw);
    if (body.empty() || body.front() == ';' || body.front() == '#') return line;
    if (body.front() == '[') {
        if (body.size() >= 2 && body.back() == ']') {
            line.kind = Line::Section;
            line.name = unescape(trimmed(body.substr(1, body.size() - 2)));
        }
        return line;
    }
    const auto equals = body.find('=');
    if (equals == std::string_view::npos) return line;
    line.kind = Line::Entry;
    line.name = unescape(trimmed(body.substr(0, equals)));
    line.value = unescape(trimmed(body.substr(equals + 1)));
    return line;
}

// Anything goes in: a file cut short, binary garbage, a file someone saved in
// Windows-1251. What cannot be read as a section or an entry is kept as an Other line.
Document parse(std::string_view bytes) {
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (bytes.substr(0, kBom.size()) == kBom) bytes.remove_prefix(kBom.size());
    // A hand-edited file in the old code page is taken as that, and saved as UTF-8 from
    // then on, so the file never mixes the two.
    const bool utf8 = looksLikeUtf8(bytes);

    Document document;
    while (!bytes.empty()) {
        const auto end = bytes.find('\n');
        auto raw = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        // Every CR before the line feed belongs to the line end ("\r\r\n" comes from
        // editors that convert twice): a saved value never ends in a raw CR, it is
        // escaped, and one kept here would be lost by the next save's line end.
        while (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        document.push_back(classify(utf8 ? std::string(raw) : cp1251::toUtf8(raw)));
    }
    return document;
}

std::string serialize(const Document& document) {
    std::string out;
    for (const auto& line : document) {
        out += line.raw;
        out += '\n';
    }
    return out;
}

Line makeSection(const std::string& name) {
    return classify(cp1251::toUtf8("[" + escape(name, kSectionSpecials) + "]"));
}

Line makeEntry(const std::string& name, const std::string& value) {
    return classify(cp1251::toUtf8(escape(name, kNameSpecials) + "=" + escape(value, {})));
}

// The lines of the first section of that name: [first, last).
struct Range {
    std::size_t first = 0;
    std::size_t last = 0;
};

std::optional<Range> findSection(const Document& document, const std::string& section) {
    for (std::size_t i = 0; i < document.size(); ++i) {
        if (document[i].kind != Line::Section || !sameName(document[i].name, section)) continue;
        std::size_t end = i + 1;
        while (end < document.size() && document[end].kind != Line::Section) ++end;
        return Range{i + 1, end};
    }
    return std::nullopt;
}

const Line* findEntry(const Document& document, const std::string& section,
                      const std::string& name) {
    const auto range = findSection(document, section);
    if (!range) return nullptr;
    for (std::size_t i = range->first; i < range->last; ++i)
        if (document[i].kind == Line::Entry && sameName(document[i].name, name))
            return &document[i];
    return nullptr;
}

void setEntry(Document& document, const std::string& section, const std::string& name,
              const std::string& value) {
    const auto range = findSection(document, section);
    if (!range) {
        if (!document.empty() && !trimmed(document.back().raw).empty())
            document.push_back(classify(""));
        document.push_back(makeSection(section));
        document.push_back(makeEntry(name, value));
        return;
    }
    for (std::size_t i = range->first; i < range->last; ++i) {
        if (document[i].kind == Line::Entry && sameName(document[i].name, name)) {
            document[i] = makeEntry(name, value);
            return;
        }
    }
    // After the section's last line that says something, so that the blank line
    // before the next section stays where it was.
    std::size_t at = range->last;
    while (at > range->first && trimmed(document[at - 1].raw).empty()) --at;
    document.insert(document.begin() + static_cast<std::ptrdiff_t>(at), makeEntry(name, value));
}

std::string reason(int error) { return std::strerror(error); }

// The folders above the file, as far as they are missing; 0 or the errno.
int createFolders(const std::string& path) {
    const auto folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) return 0;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return error.value();
}

// The file itself cannot carry the lock: every save replaces it with a new file, and
// a lock on the old one would guard nothing. Hence a lock file beside it, which stays
// (removing it would let two programs lock two different files).
std::string lockPathOf(const std::string& path) { return path + ".lock"; }

// How long a program waits for another one's lock. A program stopped while holding
// it (a debugger, Ctrl+Z) must give an error, not a window that hangs.
constexpr long kLockWaitMs = 3000;
constexpr long kLockPollMs = 1;

long elapsedMs(const timespec& since) {
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - since.tv_sec) * 1000 + (now.tv_nsec - since.tv_nsec) / 1000000;
}

// Takes the store's lock (LOCK_SH to read, LOCK_EX to save). The result is not valid
// when the lock file cannot be opened at all: for reading that is a folder the user
// may not write to, and the read goes on without the lock (a save's rename keeps
// every read whole anyway); a save reports it. Throws StoreError when the lock stays
// taken.
posix::UniqueFd lockStore(const std::string& path, int operation) {
    const std::string lockPath = lockPathOf(path);
    // O_NONBLOCK: a FIFO put in the lock file's place must not stall the open.
    constexpr int kFlags = O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;
    posix::UniqueFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | kFlags, 0666));
    if (!lock && operation == LOCK_SH) lock.reset(::open(lockPath.c_str(), O_RDONLY | kFlags));
    if (!lock) return lock;
    timespec start {};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    while (::flock(lock.get(), operation | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK)
            throw StoreError("Cannot lock " + lockPath + ": " + reason(errno));
        if (elapsedMs(start) >= kLockWaitMs)
            throw StoreError(std::string("настройки заняты другой программой"_cp1251));
        const timespec pause{0, kLockPollMs * 1000000};
        ::nanosleep(&pause, nullptr);
    }
    return lock;
}

std::optional<std::string> findText(const Document& document, const std::string& section,
                                    const std::string& name) {
    const Line* entry = findEntry(document, section, name);
    if (entry == nullptr) return std::nullopt;
    return entry->value;
}

} // namespace

// ---- The store ------------------------------------------------------------------------

std::string defaultBoardStorePath() {
    std::string base;
    // The XDG rules ignore a relative XDG_CONFIG_HOME.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
        base = config;
    } else {
        std::string home;
        if (const char* env = std::getenv("HOME"); env && env[0] != '\0') home = env;
        if (home.empty()) {
            passwd entry{};
            passwd* found = nullptr;
            std::array<char, 4096> buffer{};
            if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
                found != nullptr && found->pw_dir != nullptr)
                home = found->pw_dir;
        }
        base = home + "/.config";
    }
    return base + "/ORVENTA/ZUNDRAL.ini";
}

IniBoardStore::IniBoardStore(std::string path) : path_(std::move(path)) {}

// The lock of holdForUpdate. openKey and commit see it through heldLock_ and do not
// lock again: a second flock on another descriptor of this process would wait for
// this one, and one on the same descriptor would change its mode.
class IniBoardStore::Hold : public StoreHold {
public:
    Hold(IniBoardStore& store, posix::UniqueFd lock) : store_(store), lock_(std::move(lock)) {
        store_.heldLock_ = lock_.get();
    }
    ~Hold() override {
        if (lock_) store_.heldLock_ = -1;
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    IniBoardStore& store_;
    posix::UniqueFd lock_;
};

std::unique_ptr<StoreHold> IniBoardStore::holdForUpdate() {
    // A hold within a hold changes nothing: the outer one has the lock.
    if (heldLock_ >= 0) return std::make_unique<Hold>(*this, posix::UniqueFd());
    // The update may be the first save: the lock file goes where the store will be.
    createFolders(path_);
    return std::make_unique<Hold>(*this, lockStore(path_, LOCK_EX));
}

std::string IniBoardStore::cannotCreate(int error) const {
    return "Cannot create the board settings file " + path_ + ": " + reason(error);
}

bool IniBoardStore::openKey(bool create) {
    closeKey();
    notCreated_.clear();
    if (create) createFolders(path_);
    struct stat info {};
    if (!create && ::stat(path_.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return false; // nothing stored yet; and no lock file made for nothing

    std::string bytes;
    int error = 0;
    {
        const posix::UniqueFd lock = heldLock_ >= 0 ? posix::UniqueFd() : lockStore(path_, LOCK_SH);
        error = posix::readFile(path_, bytes);
        if (error == ENOENT && create) {
            // An empty file; an existing file is opened, never truncated, in case
            // another program has just saved it.
            posix::UniqueFd made(::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
            if (!made) {
                notCreated_ = cannotCreate(errno);
                return false;
            }
            error = posix::readFile(path_, bytes);
        }
    }
    if (error == ENOENT || error == ENOTDIR) {
        if (create) notCreated_ = cannotCreate(error);
        return false;
    }
    // A store that is there but cannot be read must not pass for "no settings": the
    // link would then send one board's rates to another board's address.
    if (error != 0)
        throw StoreError("Cannot read the board settings file " + path_ + ": " + reason(error));
    opened_ = parse(bytes);
    return true;
}

void IniBoardStore::closeKey() {
    opened_.reset();
    pending_.clear();
}

IniBoardStore::Document IniBoardStore::load() const {
    std::string bytes;
    const int error = posix::readFile(path_, bytes);
    if (error == ENOENT) return {};
    if (error != 0)
        throw StoreError("Cannot read the board settings file " + path_ + ": " + reason(error));
    return parse(bytes);
}

std::optional<std::string> IniBoardStore::readText(const std::string& section,
                                                   const std::string& name) {
    // Values are always text here: nothing to raise about a value's type.
    if (!opened_) {
        const posix::UniqueFd lock = heldLock_ >= 0 ? posix::UniqueFd() : lockStore(path_, LOCK_SH);
        return findText(load(), section, name);
    }
    // This store's own writes first, the latest of them.
    for (auto it = pending_.rbegin(); it != pending_.rend(); ++it)
        if (sameName(it->section, section) && sameName(it->name, name)) return it->value;
    return findText(*opened_, section, name);
}

void IniBoardStore::writeText(const std::string& section, const std::string& name,
                              const std::string& value) {
    pending_.push_back({section, name, value});
    if (!opened_) commit();
}

void IniBoardStore::commit() {
    if (pending_.empty()) return;
    const auto writes = std::exchange(pending_, {});
    const auto fail = [this](const std::string& what, int error) {
        throw StoreError("Cannot save the board settings to " + path_ + ": " + what + ": " +
                         reason(error));
    };

    if (const int error = createFolders(path_); error != 0) fail("cannot create the folder", error);
    posix::UniqueFd lock;
    if (heldLock_ < 0) {
        lock = lockStore(path_, LOCK_EX);
        if (!lock) fail("cannot open " + lockPathOf(path_), errno);
    }

    // Read again under the lock: another program may have saved another board since
    // this one opened the key, and its values must be kept.
    Document document = load();
    for (const auto& write : writes) setEntry(document, write.section, write.name, write.value);
    if (const int error = posix::replaceFile(path_, serialize(document)); error != 0)
        fail("cannot write the file", error);
    if (opened_) opened_ = std::move(document);
}

} // namespace pelunar
