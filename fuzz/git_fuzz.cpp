// The readers of git's output; the first byte picks which one.
#include "git/branch.h"
#include "git/detail.h"
#include "git/diff.h"
#include "git/graph.h"
#include "git/people.h"
#include "git/status.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    fuzz::Input input(data, size);
    auto which = input.byte();
    std::string_view text = input.rest();
    switch (which % 8) {
    case 0:
        (void)git::parse_status(text);
        break;
    case 1:
        (void)git::parse_numstat(text);
        break;
    case 2:
        (void)git::layout_graph(git::graph::parse_log(text));
        break;
    case 3:
        (void)git::people::fold_log(text);
        break;
    case 4:
        (void)git::diff::parse_unified(text);
        break;
    case 5:
        (void)git::parse_commit_detail(text);
        break;
    case 6: {
        git::Records records(text);
        while (git::parse_branch(records)) { }
        git::Records stashes(text);
        while (git::parse_stash(stashes)) { }
        break;
    }
    default:
        (void)git::diff::untracked_rows(text, text.size());
        (void)git::without_user_info(text);
        break;
    }
    return 0;
}
