#pragma once
// Carries out a found update when the user asks: replaces the AppImage (the
// old one stays as a rollback) and starts it, starts a setup program, or opens the download page.

#include <filesystem>

#include "base/result.h"
#include "update/updater.h"

namespace update {

// Where the replaced AppImage is kept: "<name>.previous" beside it.
std::filesystem::path rollback_path(std::filesystem::path const& target);

// True: keep running (only a browser was opened); false: the caller quits.
base::Result<bool> apply_and_restart(Ready const& ready);

}
