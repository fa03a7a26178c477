#include "app/stubs/account.h"

namespace hub {

Hub::Hub(std::filesystem::path account_path)
    : m_path(std::move(account_path))
{
}

}

namespace ranks {

Ranks::Ranks(gui::Entity<hub::Hub> hub)
    : m_hub(std::move(hub))
{
}

void Ranks::set_shown(bool shown, gui::Context<Ranks>& cx)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    cx.notify();
}

}
