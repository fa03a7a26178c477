/*
 * Remembers the file opened last and counts loads; opening the same path again counts another.
 */
#include "app/stubs/reader.h"

namespace reader {

FileReader::FileReader(std::filesystem::path root)
    : m_root(std::move(root))
{
}

void FileReader::open(std::filesystem::path path, gui::Context<FileReader>& cx)
{
    m_current = std::move(path);
    load(cx);
}

void FileReader::load(gui::Context<FileReader>& cx)
{
    ++m_loads;
    cx.notify();
}

}
