/*
 * Keeps one secret under a service and user name, either in the desktop's Secret Service or in
 * memory. SecretServiceKeyring fetches the libsecret functions in each call, identifies the entry
 * by the schema and two attributes, and turns a GError into an error text. MemoryKeyring offers
 * the same interface over a mutex-guarded optional, with a switch that makes its calls fail.
 */
#include "account/keyring.h"

#include <libsecret/secret.h>

#include "base/library.h"

namespace account {

namespace {

// libsecret, opened at the first use of the keyring: linked, it and GIO, GObject and libgcrypt
// behind it would be loaded and relocated at every start, before the first frame.
struct Secret {
    // Taking the types from the header keeps these pointers in step with libsecret's declarations.
    decltype(&secret_password_lookup_sync) lookup_sync;
    decltype(&secret_password_store_sync) store_sync;
    decltype(&secret_password_clear_sync) clear_sync;
    decltype(&secret_password_free) password_free;
};

// The binder succeeds only when all four symbols are found. Callers must test for null, which they
// report as libsecret not being installed.
Secret const* secret_library()
{
    return base::open_library<Secret>("libsecret-1.so.0", [](void* lib, Secret& f) {
        bool ok = base::bind_symbol(lib, "secret_password_lookup_sync", f.lookup_sync)
            && base::bind_symbol(lib, "secret_password_store_sync", f.store_sync)
            && base::bind_symbol(lib, "secret_password_clear_sync", f.clear_sync) && base::bind_symbol(lib, "secret_password_free", f.password_free);
        return ok;
    });
}

// The attribute names must match those passed to lookup, store and clear. The schema name is part
// of the match too, so changing it would hide entries already stored. The null entry ends the
// attribute list.
SecretSchema const* schema()
{
    static SecretSchema const s = {
        "dev.tarvel.TarvelCode.Credentials",
        SECRET_SCHEMA_NONE,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "username", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &s;
}

// Takes ownership of `error` and frees it, so the caller must not use it afterwards. The message
// is copied first; a null error or message yields the fixed text.
std::string take_error(GError* error)
{
    std::string text = error && error->message ? error->message : "the keyring failed";
    if (error)
        g_error_free(error);
    return text;
}

class SecretServiceKeyring final : public Keyring {
public:
    SecretServiceKeyring(std::string service, std::string user)
        : m_service(std::move(service))
        , m_user(std::move(user))
    {
    }

    base::Result<std::optional<std::string>> get() override
    {
        Secret const* lib = secret_library();
        if (!lib)
            return base::err("cannot read the keyring: libsecret is not installed");
        GError* error = nullptr;
        gchar* secret = lib->lookup_sync(schema(), nullptr, &error,
            "service", m_service.c_str(), "username", m_user.c_str(), nullptr);
        // A null secret alone does not mean failure, so the error is tested first; null without an
        // error means there is no such entry.
        if (error)
            return base::err("cannot read the keyring: {}", take_error(error));
        if (!secret)
            return std::optional<std::string> {};
        // The text is copied before libsecret's own buffer is released with the matching free
        // function.
        std::optional<std::string> out { secret };
        lib->password_free(secret);
        return out;
    }

    base::Status set(std::string const& secret) override
    {
        Secret const* lib = secret_library();
        if (!lib)
            return base::err("cannot write the keyring: libsecret is not installed");
        GError* error = nullptr;
        auto label = "TarvelCode sign-in (" + m_service + ")";
        // Storing under the same attributes replaces the earlier secret. The label is only what
        // keyring tools display and plays no part in lookups.
        bool stored = lib->store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &error,
            "service", m_service.c_str(), "username", m_user.c_str(), nullptr);
        if (!stored)
            return base::err("cannot write the keyring: {}", take_error(error));
        return base::ok();
    }

    base::Status remove() override
    {
        Secret const* lib = secret_library();
        if (!lib)
            return base::err("cannot clear the keyring: libsecret is not installed");
        GError* error = nullptr;
        // The returned flag is ignored because it is also false when nothing matched; only `error`
        // marks a real failure.
        lib->clear_sync(schema(), nullptr, &error,
            "service", m_service.c_str(), "username", m_user.c_str(), nullptr);
        if (error)
            return base::err("cannot clear the keyring: {}", take_error(error));
        return base::ok();
    }

private:
    std::string m_service;
    std::string m_user;
};

}

std::shared_ptr<Keyring> secret_service_keyring(std::string service, std::string user)
{
    return std::make_shared<SecretServiceKeyring>(std::move(service), std::move(user));
}

// The stored secret is left alone, so it can be read again once the keyring is no longer broken.
void MemoryKeyring::set_broken(bool broken)
{
    std::lock_guard lock(m_mutex);
    m_broken = broken;
}

// Answers even while the keyring is broken, unlike get().
std::optional<std::string> MemoryKeyring::secret() const
{
    std::lock_guard lock(m_mutex);
    return m_secret;
}

base::Result<std::optional<std::string>> MemoryKeyring::get()
{
    std::lock_guard lock(m_mutex);
    if (m_broken)
        return base::err("no keyring");
    return m_secret;
}

base::Status MemoryKeyring::set(std::string const& secret)
{
    std::lock_guard lock(m_mutex);
    if (m_broken)
        return base::err("no keyring");
    m_secret = secret;
    return base::ok();
}

base::Status MemoryKeyring::remove()
{
    std::lock_guard lock(m_mutex);
    if (m_broken)
        return base::err("no keyring");
    m_secret.reset();
    return base::ok();
}

}
