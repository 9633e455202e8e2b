#pragma once
#include <windows.h>

#include <utility>

namespace pelunar::win32 {

// One owner per Windows resource, released exactly once on every path, so that a port,
// a registry key or a loaded driver library is never leaked by an early return or an
// exception.
template <typename Traits>
class Unique {
public:
    using Value = typename Traits::Value;

    Unique() = default;
    explicit Unique(Value value) : value_(value) {}
    ~Unique() { reset(); }

    Unique(Unique&& other) noexcept : value_(other.release()) {}
    Unique& operator=(Unique&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Unique(const Unique&) = delete;
    Unique& operator=(const Unique&) = delete;

    Value get() const { return value_; }
    bool valid() const { return value_ != Traits::none(); }
    explicit operator bool() const { return valid(); }

    Value release() { return std::exchange(value_, Traits::none()); }
    void reset(Value value = Traits::none()) {
        if (valid()) Traits::free(value_);
        value_ = value;
    }

private:
    Value value_ = Traits::none();
};

struct HandleTraits {
    using Value = HANDLE;
    static Value none() { return INVALID_HANDLE_VALUE; }
    static void free(Value value) { ::CloseHandle(value); }
};

struct KeyTraits {
    using Value = HKEY;
    static Value none() { return nullptr; }
    static void free(Value value) { ::RegCloseKey(value); }
};

struct ModuleTraits {
    using Value = HMODULE;
    static Value none() { return nullptr; }
    static void free(Value value) { ::FreeLibrary(value); }
};

// A file or device handle; CreateFile reports failure as INVALID_HANDLE_VALUE.
using UniqueHandle = Unique<HandleTraits>;
using UniqueKey = Unique<KeyTraits>;
using UniqueModule = Unique<ModuleTraits>;

} // namespace pelunar::win32
