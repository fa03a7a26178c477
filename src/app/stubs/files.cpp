/*
 * Holds the state of a file tree and a reader, counting listings and loads without reading the
 * disk. Building the tree counts one listing; the reader's count stays at 0 until open or load
 * runs.
 */
#include "app/stubs/files.h"

#include "app/state.h"

namespace file_tree {

FileTree::FileTree(std::filesystem::path root)
    : m_root(std::move(root))
{
    rebuild_rows();
}

void FileTree::set_current_file(std::filesystem::path path, gui::Context<FileTree>& cx)
{
    m_current = std::move(path);
    cx.notify();
}

void FileTree::rebuild_rows() { ++m_listings; }

}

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
