/*
 * Draws the placeholder page of a tab: the tab's number picks a message, which is then chosen by
 * language, and an icon. Both tables are indexed by the same number, so their entries must stay in
 * the order of the tab enum.
 */
#include "app/stubs/chrome_stubs.h"

#include "app/kit/theme.h"
#include "app/kit/widgets.h"
#include "texts/i18n.h"

namespace chrome_stubs {

gui::AnyElement tab_page(state::Tab tab)
{
    static constexpr i18n::Message MESSAGES[5] = {
        { "Open a file from the search to read it here.", "从搜索中打开文件即可在此阅读。", "検索からファイルを開くとここで読めます。" },
        { "Agent tool calls will play here.", "智能体的工具调用会在这里上演。", "エージェントのツール呼び出しがここで再生されます。" },
        { "Quorbs launched from this terminal fly here.", "从此终端派出的 Quorb 会在这里飞翔。", "このターミナルから出た Quorb がここを飛びます。" },
        { "Changes and history of the project show here.", "项目的改动与历史显示在这里。", "プロジェクトの変更と履歴がここに表示されます。" },
        { "Sign in to see the leaderboard.", "登录后查看排行榜。", "ログインするとランキングが見られます。" },
    };
    static constexpr ui::Icon ICONS[5] = { ui::Icon::FileText, ui::Icon::Gauge, ui::Icon::Bot, ui::Icon::Code, ui::Icon::Trophy };
    // The modulo keeps the index inside the five entries: a value of 5 would show entry 0.
    auto i = static_cast<size_t>(tab) % 5;
    // On the page colour: a stand-in should not look like a panel of its own.
    return ui::empty_state(ICONS[i], std::string(i18n::pick(MESSAGES[i]))).id({ "tab-page", i }).bg(theme::pair(0x0F0E0C, 0xFCFAF6));
}

}
