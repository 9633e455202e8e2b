#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/board_store.h"

namespace pelunar {

// Where the board settings live on a system without a registry:
// $XDG_CONFIG_HOME/ORVENTA/ZUNDRAL.ini, by default ~/.config/ORVENTA/ZUNDRAL.ini.
std::string defaultBoardStorePath();

// The board settings in an INI file: the file is the key, one [ZUNDRAL_<index>]
// section a board, NAME=value lines. The file is UTF-8; the core's Windows-1251 texts
// are converted on the way and escaped where a byte would not come back as it was
// (see the .cpp). Section and value names match regardless of ASCII case, as they do
// in the registry.
class IniBoardStore : public BoardStore {
public:
    explicit IniBoardStore(std::string path = defaultBoardStorePath());

    bool openKey(bool create) override;
    std::optional<std::string> readText(const std::string& section,
                                        const std::string& name) override;
    void writeText(const std::string& section, const std::string& name,
                   const std::string& value) override;
    void commit() override;
    void closeKey() override;
    std::unique_ptr<StoreHold> holdForUpdate() override;

    const std::string& path() const { return path_; }
    std::string location() const override { return path_; }
    std::string notCreatedReason() const override { return notCreated_; }

    // One line of the file as read. Lines the store does not understand are kept as
    // they are, so a save never throws away what someone wrote into the file by hand.
    struct Line {
        enum Kind { Other, Section, Entry };
        std::string raw; // UTF-8, without the line end
        Kind kind = Other;
        std::string name;  // the section's or the value's name
        std::string value; // an entry's text
    };
    using Document = std::vector<Line>;

private:
    struct Write {
        std::string section;
        std::string name;
        std::string value;
    };
    class Hold;

    Document load() const; // throws StoreError unless the file is read or missing
    std::string cannotCreate(int error) const;

    std::string path_;
    std::optional<Document> opened_; // the file as openKey found it
    std::vector<Write> pending_;     // written since openKey, not yet committed
    int heldLock_ = -1;              // the lock of a living holdForUpdate, owned by it
    std::string notCreated_;         // why the last openKey(true) failed
};

} // namespace pelunar
