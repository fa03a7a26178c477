/*
 * Loads and saves the usage ledger along with the set of keys for replies already counted.
 * ledger.json is replaced whole at each save, while seen.bin only grows by the new keys, eight
 * bytes each with the lowest byte first. The two belong together: load_ledger drops the counts
 * when it ends up with no keys.
 */
#include "account/usage.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "base/fs.h"
#include "base/sha256.h"

namespace account {

namespace fs = std::filesystem;

// Packs the first eight digest bytes into a number, byte 0 lowest. Changing the text or the byte
// order would make stored keys stop matching.
SeenKey seen_key(std::string_view message_id, std::string_view request_id)
{
    std::string text;
    text.reserve(message_id.size() + 1 + request_id.size());
    text.append(message_id).append(":").append(request_id);
    auto digest = base::sha256(text);
    SeenKey key = 0;
    for (int i = 7; i >= 0; --i)
        key = (key << 8) | digest[static_cast<size_t>(i)];
    return key;
}

UsageStore load_ledger(fs::path const& dir)
{
    UsageStore store;
    store.dir = dir;
    if (auto text = base::read_file(dir / "ledger.json"); text.is_ok()) {
        if (auto ledger = read_ledger(*text); ledger.is_ok())
            store.ledger = std::move(ledger).value();
    }
    // Without counts the stored keys are not read, so the block below deletes them; kept, they
    // would mark replies as counted that are in no total.
    if (!store.ledger.files.empty() || !store.ledger.days.empty()) {
        if (auto bytes = base::read_file(dir / "seen.bin"); bytes.is_ok()) {
            // Rounds down, so an incomplete key at the end is ignored: 20 bytes give 2 keys.
            auto count = bytes->size() / 8;
            store.seen.reserve(count);
            for (size_t i = 0; i < count; ++i) {
                SeenKey key = 0;
                for (int b = 7; b >= 0; --b)
                    key = (key << 8) | static_cast<unsigned char>((*bytes)[i * 8 + static_cast<size_t>(b)]);
                store.seen.insert(key);
            }
        }
    }
    // Counts without the keys that guard them would count replies again:
    // start over from the logs instead.
    if (store.seen.empty()) {
        store.ledger = Ledger {};
        std::error_code ec;
        fs::remove(dir / "seen.bin", ec);
    }
    return store;
}

void save_ledger(UsageStore const& store, std::span<SeenKey const> new_keys)
{
    (void)base::make_private_dirs(store.dir);
    // Keys are written before the ledger, so a process stopped in between leaves keys without
    // counts, not counts without keys.
    if (!new_keys.empty()) {
        std::string bytes;
        bytes.reserve(new_keys.size() * 8);
        for (auto key : new_keys) {
            for (int b = 0; b < 8; ++b)
                bytes += static_cast<char>((key >> (8 * b)) & 0xff);
        }
        int fd = ::open((store.dir / "seen.bin").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            size_t done = 0;
            while (done < bytes.size()) {
                // write may take only part of the bytes, so the loop goes on from `done`; an
                // interrupted call is repeated and any other failure ends it.
                auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                done += static_cast<size_t>(n);
            }
            ::close(fd);
        }
    }
    (void)base::write_file_atomic(store.dir / "ledger.json", write_ledger(store.ledger));
}

}
