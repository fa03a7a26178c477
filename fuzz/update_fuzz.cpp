// The release manifest and the minisign key and signature readers.
#include "support.h"
#include "update/minisign.h"
#include "update/updater.h"
#include "update/version.h"

// Lets one input byte choose a reader and gives it the rest of the input, with a fourth case that
// compares two versions taken from the halves of the text.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    fuzz::Input input(data, size);
    auto which = input.byte();
    std::string_view text = input.rest();
    switch (which % 4) {
    case 0:
        (void)update::read_manifest(text);
        break;
    case 1:
        (void)update::parse_public_key(text);
        break;
    case 2:
        (void)update::parse_signature(text);
        break;
    default: {
        // The text "1.21.3" has 6 characters and splits into "1.2" and "1.3".
        auto a = update::parse_version(text.substr(0, text.size() / 2));
        auto b = update::parse_version(text.substr(text.size() / 2));
        if (a.is_ok() && b.is_ok())
            (void)update::compare(*a, *b);
        break;
    }
    }
    return 0;
}
