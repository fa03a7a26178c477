#pragma once
// The stand-in tool as built beside the program.

#include <string>

inline std::string const QUORBS = TARVEL_BIN_DIR "/quorbs";
