#include "account/keyring.h"

#include <libsecret/secret.h>

namespace account {

namespace {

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
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error,
            "service", m_service.c_str(), "username", m_user.c_str(), nullptr);
        if (error)
            return base::err("cannot read the keyring: {}", take_error(error));
        if (!secret)
            return std::optional<std::string> {};
        std::optional<std::string> out { secret };
        secret_password_free(secret);
        return out;
    }

    base::Status set(std::string const& secret) override
    {
        GError* error = nullptr;
        auto label = "TarvelCode sign-in (" + m_service + ")";
        bool stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &error,
            "service", m_service.c_str(), "username", m_user.c_str(), nullptr);
        if (!stored)
            return base::err("cannot write the keyring: {}", take_error(error));
        return base::ok();
    }

    base::Status remove() override
    {
        GError* error = nullptr;
        secret_password_clear_sync(schema(), nullptr, &error,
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

void MemoryKeyring::set_broken(bool broken)
{
    std::lock_guard lock(m_mutex);
    m_broken = broken;
}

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
