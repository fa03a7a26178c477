// Closing a terminal and quitting: both ask first while a terminal runs a
// program other than its shell, so nothing running is ended without a word.

#include <fmt/format.h>

#include "app/shell/actions.h"
#include "app/workspace/workspace.h"
#include "texts/i18n.h"
#include "texts/messages.h"

namespace workspace {

namespace {

using Cx = gui::Context<Workspace>;

constexpr i18n::Message CLOSE_TITLE { "Close this terminal?", "关闭这个终端？", "このターミナルを閉じますか？" };
constexpr i18n::Message CLOSE_DETAIL { "Still running: {}. Closing the terminal ends it.", "仍在运行：{}。关闭终端会结束它。",
    "実行中：{}。ターミナルを閉じると終了します。" };
constexpr i18n::Message QUIT_TITLE { "Quit TarvelCode?", "退出 TarvelCode？", "TarvelCode を終了しますか？" };
constexpr i18n::Message QUIT_DETAIL_ONE { "Still running: {}. Quitting ends it.", "仍在运行：{}。退出会结束它。", "実行中：{}。終了すると止まります。" };
constexpr i18n::Message QUIT_DETAIL_MANY { "Still running: {}. Quitting ends them.", "仍在运行：{}。退出会结束它们。", "実行中：{}。終了するとすべて止まります。" };
constexpr i18n::Message CANCEL { "Cancel", "取消", "キャンセル" };
constexpr i18n::Message LIST_SEPARATOR { ", ", "、", "、" };

std::string fill(i18n::Message const& m, std::string const& value) { return fmt::format(fmt::runtime(i18n::pick(m)), value); }

std::string listed(std::vector<std::string> const& names)
{
    std::string out;
    for (auto const& name : names) {
        if (!out.empty())
            out += i18n::pick(LIST_SEPARATOR);
        out += name;
    }
    return out;
}

}

std::vector<std::string> Workspace::running_programs(gui::App& app) const
{
    std::vector<std::string> out;
    for (auto const& project : m_projects)
        for (auto const& record : project.read(app).terminals())
            if (auto program = record.terminal.read(app).running_program())
                out.push_back(std::move(*program));
    return out;
}

void Workspace::close_terminal_at(size_t i, size_t j, gui::Window& window, Cx& cx)
{
    if (i >= m_projects.size() || j >= m_projects[i].read(cx).terminals().size()) {
        close_terminal_now(i, j, window, cx);
        return;
    }
    auto const& record = m_projects[i].read(cx).terminals()[j];
    auto program = record.terminal.read(cx).running_program();
    if (!program) {
        close_terminal_now(i, j, window, cx);
        return;
    }
    // The rows may move while the question is up: the answer finds the terminal again.
    auto id = record.terminal.id();
    window.prompt(std::string(i18n::pick(CLOSE_TITLE)), fill(CLOSE_DETAIL, *program), { std::string(i18n::close_terminal()), std::string(i18n::pick(CANCEL)) },
        [weak = cx.weak_entity(), id](size_t answer, gui::Window& window, gui::App& app) {
            if (answer != 0)
                return;
            weak.update(app, [&](Workspace& self, Cx& cx) {
                for (size_t p = 0; p < self.m_projects.size(); ++p) {
                    auto const& terminals = self.m_projects[p].read(cx).terminals();
                    for (size_t t = 0; t < terminals.size(); ++t)
                        if (terminals[t].terminal.id() == id) {
                            self.close_terminal_now(p, t, window, cx);
                            return;
                        }
                }
            });
        });
}

bool Workspace::ask_before_quit(gui::Window& window, Cx& cx)
{
    auto running = running_programs(cx.app());
    if (running.empty())
        return false;
    // One question at a time: the prompt holds the keys until it is answered.
    if (window.has_prompt())
        return true;
    auto const& detail = running.size() == 1 ? QUIT_DETAIL_ONE : QUIT_DETAIL_MANY;
    window.prompt(std::string(i18n::pick(QUIT_TITLE)), fill(detail, listed(running)), { std::string(i18n::quit()), std::string(i18n::pick(CANCEL)) },
        [weak = cx.weak_entity()](size_t answer, gui::Window& window, gui::App& app) {
            if (answer != 0)
                return;
            weak.update(app, [](Workspace& self, Cx&) { self.m_quit_confirmed = true; });
            window.dispatch_action(quorbs::Quit {});
        });
    return true;
}

void Workspace::quit(gui::Window& window, Cx& cx)
{
    if (m_quit_confirmed || !ask_before_quit(window, cx))
        cx.propagate();
}

}
