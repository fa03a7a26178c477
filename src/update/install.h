#pragma once
// Carries out a found update when the user asks: replaces the AppImage and
// starts it, starts a setup program, or opens the download page.

#include "base/result.h"
#include "update/updater.h"

namespace update {

// True: keep running (only a browser was opened); false: the caller quits.
base::Result<bool> apply_and_restart(Ready const& ready);

}
