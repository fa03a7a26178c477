/*
 * Keeps one sign-in consistent across memory, the keyring and profile.json, and uploads the user's
 * pending usage days. A sign-in and a token refresh both end in `adopt_grant`, which stores the
 * tokens and the profile; `load_session` restores them at a later start, without an access token.
 * A refused refresh and `sign_out` both clear the credentials and then call `forget_credentials`.
 * Helpers that run under the credentials lock do not take it themselves, as the mutex is not
 * recursive.
 */
#include "account/session.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "account/api.h"
#include "account/auth.h"
#include "account/usage.h"
#include "base/fs.h"
#include "base/utf8.h"

namespace account {

namespace fs = std::filesystem;

namespace {

constexpr auto REFRESH_MARGIN = std::chrono::seconds(60);

fs::path profile_path(Session const& session) { return session.dir() / "profile.json"; }

// `@@ann` becomes `ann`; text that is empty or only at signs gives nothing.
std::optional<std::string> strip_at_signs(std::optional<std::string> text)
{
    if (!text)
        return std::nullopt;
    auto start = text->find_first_not_of('@');
    if (start == std::string::npos)
        return std::nullopt;
    return text->substr(start);
}

}

Session::Session(fs::path dir, Config config, std::shared_ptr<Keyring> keyring)
    : m_dir(std::move(dir))
    , m_config(std::move(config))
    , m_keyring(std::move(keyring))
{
    // Reads `m_config`, since the `config` parameter has already been moved from.
    if (!m_keyring)
        m_keyring = secret_service_keyring(m_config.keyring_service, m_config.keyring_user);
}

std::optional<Profile> Session::profile() const
{
    std::lock_guard lock(m_profile_mutex);
    return m_profile;
}

// The session is changed only after the file and the secret have both been read. The stored
// credentials have no access token, so the first `access_token` call refreshes.
std::optional<Profile> load_session(Session& session)
{
    auto text = base::read_file(profile_path(session));
    if (text.is_error())
        return std::nullopt;
    auto profile = read_profile(*text);
    if (profile.is_error())
        return std::nullopt;
    auto secret = session.keyring().get();
    if (secret.is_error() || !*secret || (*secret)->empty())
        return std::nullopt;
    {
        std::lock_guard lock(session.m_credentials_mutex);
        session.m_credentials = Credentials { std::move(**secret), std::nullopt, {} };
    }
    std::lock_guard lock(session.m_profile_mutex);
    session.m_profile = *profile;
    return std::move(profile).value();
}

Outcome<std::string> access_token(Session& session)
{
    std::lock_guard lock(session.m_credentials_mutex);
    auto& slot = session.m_credentials;
    if (!slot)
        return AccountError::signed_out();
    if (slot->access_token && base::clock().now() + REFRESH_MARGIN < slot->expires_at)
        return *slot->access_token;

    Value body = Value::object();
    // Copied, not moved: the slot must keep its refresh token if the exchange fails.
    body["refresh_token"] = slot->refresh_token;
    auto grant = exchange_grant(session.config(), "refresh_token", std::move(body));
    if (grant.is_error()) {
        // Only this kind of error ends the sign-in. `sign_out` cannot be called here because it
        // would lock the credentials mutex again.
        if (grant.error().kind == AccountError::Kind::SignedOut) {
            slot.reset();
            forget_credentials(session);
        }
        return grant.error();
    }
    adopt_grant(session, std::move(grant).value(), slot);
    return *slot->access_token;
}

void invalidate_access_token(Session& session)
{
    std::lock_guard lock(session.m_credentials_mutex);
    if (session.m_credentials)
        session.m_credentials->access_token.reset();
}

Profile profile_of(User const& user)
{
    // The latest identity: greatest sign-in time, a missing time counting as
    // the least; among equals the later one in the list.
    Identity const* latest = nullptr;
    for (auto const& identity : user.identities) {
        // An empty optional compares less than a string; the negated test lets an equal later
        // identity win.
        if (!latest || !(identity.last_sign_in_at < latest->last_sign_in_at))
            latest = &identity;
    }
    Identity const* x = nullptr;
    for (auto const& identity : user.identities) {
        if (identity.provider == "x") {
            x = &identity;
            break;
        }
    }
    Value const null_value;
    // Without identities this is a null value, for which `first_text` finds nothing, so the
    // metadata is tried next.
    auto const& latest_data = latest ? latest->identity_data : null_value;

    // The first non-blank key is chosen before the at signs go.
    auto handle = x ? strip_at_signs(first_text(x->identity_data, { "user_name", "preferred_username" })) : std::nullopt;

    auto email = first_text(latest_data, { "email" });
    if (!email)
        email = first_text(user.user_metadata, { "email" });
    if (!email)
        email = user.email;
    std::optional<std::string> local_part;
    if (email) {
        // `ann@host` gives `ann`; without an at sign the whole text is used.
        auto part = base::trim(std::string_view(*email).substr(0, email->find('@')));
        if (!part.empty())
            local_part = std::string(part);
    }

    auto name = first_text(latest_data, { "name", "full_name", "user_name", "preferred_username" });
    if (!name)
        name = first_text(user.user_metadata, { "name", "full_name", "user_name", "preferred_username" });
    if (!name)
        name = handle;
    if (!name)
        name = local_part;

    auto avatar = first_text(latest_data, { "avatar_url", "picture" });
    if (!avatar)
        avatar = first_text(user.user_metadata, { "avatar_url", "picture" });

    return Profile { user.id, name.value_or("Signed in"), std::move(handle), std::move(avatar) };
}

Profile adopt_grant(Session& session, Grant grant, std::optional<Credentials>& slot)
{
    auto profile = profile_of(grant.user);
    (void)session.keyring().set(grant.refresh_token);
    // The cap keeps the signed cast in range, and the floor is the refresh margin. A lifetime of
    // 3600 s is reused for just under 3540 s; one of 30 s is raised to 60 s, and the next
    // `access_token` call refreshes.
    auto lifetime = std::max(std::chrono::seconds(static_cast<std::int64_t>(std::min<std::uint64_t>(grant.expires_in, 1ull << 40))), REFRESH_MARGIN);
    // Moves the refresh token out of the grant, so the keyring must be written before this.
    slot = Credentials { std::move(grant.refresh_token), std::move(grant.access_token), base::clock().now() + lifetime };
    (void)base::make_private_dirs(session.dir());
    // Written whole through a temporary file: a torn profile.json would sign
    // the user out at the next start.
    (void)base::write_file_atomic(profile_path(session), write_profile(profile));
    std::lock_guard lock(session.m_profile_mutex);
    session.m_profile = profile;
    return profile;
}

Outcome<Profile> install_grant(Session& session, Grant grant)
{
    std::lock_guard lock(session.m_credentials_mutex);
    return adopt_grant(session, std::move(grant), session.m_credentials);
}

// Leaves `m_credentials` alone, so callers clear it first. Taking only the profile lock, it can
// run with the credentials lock held, as in `access_token`.
void forget_credentials(Session& session)
{
    {
        std::lock_guard lock(session.m_profile_mutex);
        session.m_profile.reset();
    }
    (void)session.keyring().remove();
    std::error_code ec;
    fs::remove(profile_path(session), ec);
}

void sign_out(Session& session)
{
    {
        // Waits for a refresh in progress, so whatever that refresh stores is cleared afterwards.
        std::lock_guard lock(session.m_credentials_mutex);
        session.m_credentials.reset();
    }
    forget_credentials(session);
}

Outcome<std::uint64_t> sync_usage(Session& session, UsageStore& store)
{
    auto profile = session.profile();
    if (!profile)
        return AccountError::signed_out();
    auto days = days_to_upload(store, profile->user_id);
    if (days.empty())
        return std::uint64_t { 0 };
    auto device_id = read_or_create_device_id(store);
    auto uploaded = upload_usage(session, device_id, days);
    if (uploaded.is_error())
        return uploaded.error();
    // Reached only after a successful upload, so days from a failed one stay pending for the next
    // call.
    mark_days_sent(store, profile->user_id, days);
    return static_cast<std::uint64_t>(days.size());
}

}
