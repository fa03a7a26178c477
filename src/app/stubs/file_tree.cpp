/*
 * Holds a tree's root and current file, and counts listings without reading the disk; construction
 * counts as the first.
 */
#include "app/stubs/file_tree.h"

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
