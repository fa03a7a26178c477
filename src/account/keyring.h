#pragma once
// The one keyring entry that keeps the refresh token. The session sees only
// this interface, so tests run without a keyring daemon.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"

namespace account {

class Keyring {
public:
    virtual ~Keyring() = default;
    // Nothing when the entry does not exist.
    virtual base::Result<std::optional<std::string>> get() = 0;
    virtual base::Status set(std::string const& secret) = 0;
    // Removing a missing entry is not an error.
    virtual base::Status remove() = 0;
};

// The desktop's Secret Service entry of `service` and `user`.
std::shared_ptr<Keyring> secret_service_keyring(std::string service, std::string user);

// Kept in memory only, for tests and for a session that must not persist.
class MemoryKeyring final : public Keyring {
public:
    base::Result<std::optional<std::string>> get() override;
    base::Status set(std::string const& secret) override;
    base::Status remove() override;

    // A keyring that fails every call, as when no daemon runs.
    void set_broken(bool broken);
    std::optional<std::string> secret() const;

private:
    mutable std::mutex m_mutex;
    std::optional<std::string> m_secret;
    bool m_broken { false };
};

}
