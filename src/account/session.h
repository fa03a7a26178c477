#pragma once
// The signed-in state: who is signed in and the tokens that prove it. One per
// application, shared by reference counting with the account hub; every
// operation may block (keyring, files, network) and runs on a background task.
//
// Two locks: the profile lock and the credentials lock. When both are held
// the credentials lock is taken first. A token refresh keeps the credentials
// lock across its request, so concurrent callers wait and share the new token.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "account/config.h"
#include "account/error.h"
#include "account/keyring.h"
#include "account/records.h"
#include "base/clock.h"

namespace account {

struct UsageStore;

struct Credentials {
    std::string refresh_token;
    std::optional<std::string> access_token; // none until the first refresh
    base::Instant expires_at {};             // meaningful with an access token
};

class Session {
public:
    // `dir` is the account directory ("account" in the data directory). Without
    // a keyring the desktop's Secret Service entry named by the config is used.
    explicit Session(std::filesystem::path dir, Config config = {}, std::shared_ptr<Keyring> keyring = nullptr);

    std::filesystem::path const& dir() const { return m_dir; }
    Config const& config() const { return m_config; }
    Keyring& keyring() const { return *m_keyring; }

    // A copy of the signed-in profile; takes only the profile lock.
    std::optional<Profile> profile() const;

private:
    friend std::optional<Profile> load_session(Session&);
    friend Outcome<std::string> access_token(Session&);
    friend void invalidate_access_token(Session&);
    friend Profile adopt_grant(Session&, Grant, std::optional<Credentials>&);
    friend void sign_out(Session&);
    friend void forget_credentials(Session&);
    friend Outcome<Profile> install_grant(Session&, Grant);

    std::filesystem::path m_dir;
    Config m_config;
    std::shared_ptr<Keyring> m_keyring;
    mutable std::mutex m_profile_mutex;
    std::optional<Profile> m_profile;
    std::mutex m_credentials_mutex;
    std::optional<Credentials> m_credentials;
};

// Restores a saved sign-in from profile.json and the keyring; nothing when
// either is missing. Nothing is deleted on the way.
std::optional<Profile> load_session(Session& session);

// A usable access token, refreshed first when missing or within 60 s of its
// expiry. A refused refresh signs out everywhere and gives SignedOut; other
// failures keep everything for a later try.
Outcome<std::string> access_token(Session& session);

// Drops the cached access token so that the next `access_token` refreshes.
void invalidate_access_token(Session& session);

// Installs a fresh grant: keyring, credentials slot (guarded by the
// credentials lock the caller holds), profile.json and the profile.
Profile adopt_grant(Session& session, Grant grant, std::optional<Credentials>& slot);

// `adopt_grant` under the session's credentials lock, for the sign-in.
Outcome<Profile> install_grant(Session& session, Grant grant);

// Signs out locally; the tokens are not revoked.
void sign_out(Session& session);

// Clears the profile, the keyring entry and profile.json; failures ignored.
void forget_credentials(Session& session);

// The profile a grant's user stands for: name, handle and picture from the
// latest identity, the X identity and the user's metadata.
Profile profile_of(User const& user);

// Uploads the signed-in user's pending usage days; the number of days sent.
// The caller holds the usage store's lock.
Outcome<std::uint64_t> sync_usage(Session& session, UsageStore& store);

}
